#include "diagnostics/selectors.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vesk::rules {
namespace {

struct Family {
  std::string_view prefix;
  int first;
  int last;
};

// Families in registry order with their number ranges.
constexpr Family kFamilies[] = {
    {"MLC", 101, 129},
    {"MLR", 101, 127},
    {"MLP", 201, 227},
    {"MLD", 301, 307},
};

bool is_family_prefix(std::string_view text) {
  return std::any_of(std::begin(kFamilies), std::end(kFamilies),
                     [&](const Family& f) { return f.prefix == text; });
}

// The family and number of a six-byte ID inside a family range (MLC000/MLC001 excluded).
std::optional<std::pair<std::string_view, int>> ranged_id(std::string_view id) {
  if (id.size() != 6) return std::nullopt;
  int n = 0;
  for (char c : id.substr(3)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  std::string_view prefix = id.substr(0, 3);
  for (const Family& f : kFamilies) {
    if (f.prefix == prefix && n >= f.first && n <= f.last) return std::pair{f.prefix, n};
  }
  return std::nullopt;
}

}  // namespace

bool is_reserved_rule_id(std::string_view id) {
  if (id == "MLC000" || id == "MLC001") return true;
  return ranged_id(id).has_value();
}

std::vector<std::string> reserved_rule_ids() {
  std::vector<std::string> ids{"MLC000", "MLC001"};
  for (const Family& f : kFamilies) {
    for (int n = f.first; n <= f.last; ++n) ids.push_back(fmt::format("{}{}", f.prefix, n));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::optional<std::uint8_t> planned_phase(std::string_view id) {
  if (id == "MLC000" || id == "MLC001") return 0;
  auto ranged = ranged_id(id);
  if (!ranged) return std::nullopt;
  auto [prefix, n] = *ranged;
  if (prefix == "MLC") {
    bool first = (n >= 101 && n <= 106) || n == 109 || n == 122 || n == 126 || n == 127;
    return first ? 1 : 2;
  }
  if (prefix == "MLR") {
    bool fourth = (n >= 107 && n <= 109) || n == 111 || n == 112 || (n >= 118 && n <= 123);
    return fourth ? 4 : 1;
  }
  if (prefix == "MLP") return 3;
  return 4;  // MLD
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
