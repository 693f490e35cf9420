#include "diagnostics/selectors.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vesk::rules {
namespace {

// The IDs of a family from `first` to `last`, planned for `phase`.
struct Range {
  std::string_view prefix;
  int first;
  int last;
  std::uint8_t phase;
};

// The two file-level IDs, planned for phase 0.
constexpr std::string_view kFileLevelIds[] = {"MLC000", "MLC001"};

// Families in registry order with their number ranges and the phase most of their IDs are
// planned for. scripts/new-rule reads these two tables.
constexpr Range kFamilies[] = {
    {"MLC", 101, 129, 2},
    {"MLR", 101, 127, 1},
    {"MLP", 201, 227, 3},
    {"MLD", 301, 307, 4},
};

// The IDs planned for another phase than their family's.
constexpr Range kOtherPhases[] = {
    {"MLC", 101, 106, 1}, {"MLC", 109, 109, 1}, {"MLC", 122, 122, 1}, {"MLC", 126, 127, 1},
    {"MLR", 107, 109, 4}, {"MLR", 111, 112, 4}, {"MLR", 118, 123, 4},
};

bool is_file_level(std::string_view id) {
  return std::find(std::begin(kFileLevelIds), std::end(kFileLevelIds), id) !=
         std::end(kFileLevelIds);
}

bool is_family_prefix(std::string_view text) {
  return std::any_of(std::begin(kFamilies), std::end(kFamilies),
                     [&](const Range& f) { return f.prefix == text; });
}

// The family range and number of a six-byte ID inside it (MLC000/MLC001 excluded).
std::optional<std::pair<const Range*, int>> ranged_id(std::string_view id) {
  if (id.size() != 6) return std::nullopt;
  int n = 0;
  for (char c : id.substr(3)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  std::string_view prefix = id.substr(0, 3);
  for (const Range& f : kFamilies) {
    if (f.prefix == prefix && n >= f.first && n <= f.last) return std::pair{&f, n};
  }
  return std::nullopt;
}

}  // namespace

bool is_reserved_rule_id(std::string_view id) {
  return is_file_level(id) || ranged_id(id).has_value();
}

std::vector<std::string> reserved_rule_ids() {
  std::vector<std::string> ids(std::begin(kFileLevelIds), std::end(kFileLevelIds));
  for (const Range& f : kFamilies) {
    for (int n = f.first; n <= f.last; ++n) ids.push_back(fmt::format("{}{}", f.prefix, n));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::optional<std::uint8_t> planned_phase(std::string_view id) {
  if (is_file_level(id)) return 0;
  auto ranged = ranged_id(id);
  if (!ranged) return std::nullopt;
  auto [family, n] = *ranged;
  for (const Range& r : kOtherPhases) {
    if (r.prefix == family->prefix && n >= r.first && n <= r.last) return r.phase;
  }
  return family->phase;
}

bool selector_matches(std::string_view selector, std::string_view rule_id) {
  if (selector == rule_id) return true;
  return is_family_prefix(selector) && rule_id.starts_with(selector);
}

Result<Unit, std::string> validate_selectors(std::span<const std::string> selectors,
                                             std::string_view key) {
  for (const std::string& selector : selectors) {
    if (!is_family_prefix(selector) && !is_reserved_rule_id(selector)) {
      return make_err(fmt::format("unknown rule selector in {}: {}", key, selector));
    }
  }
  return Unit{};
}

}  // namespace vesk::rules
