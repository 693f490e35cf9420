/*
 * Turns one option's text into a typed value or an error message. The enum parsers share one name
 * lookup and quote the rejected text, while a resolution passes each side through parse_u32. The
 * parsers keep no state, so they can be called in any order.
 */
#include "application/value_parsers.hpp"

#include <fmt/core.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "util/number_text.hpp"
#include "util/unicode.hpp"

namespace vesk::application {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  // Drops one plus sign at most: "+5" gives 5, "++5" fails at the second sign, and "+" alone is
  // caught as empty below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after every digit, so the 64-bit value cannot wrap however long the text is:
    // 4294967295 passes, 4294967296 gives none.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

Result<reporting::OutputFormat, std::string> parse_output_format(std::string_view value) {
  if (auto f = util::enum_from_name_ignoring_ascii_case<reporting::OutputFormat>(value)) return *f;
  return make_err(
      fmt::format("unknown format: {} (expected concise|rich|full|json|sarif|github)", value));
}

Result<ColorMode, std::string> parse_color_mode(std::string_view value) {
  if (auto m = util::enum_from_name_ignoring_ascii_case<ColorMode>(value)) return *m;
  return make_err(fmt::format("unknown color mode: {} (expected auto|always|never)", value));
}

Result<CoverageFormat, std::string> parse_coverage_format(std::string_view value) {
  if (auto f = util::enum_from_name_ignoring_ascii_case<CoverageFormat>(value)) return *f;
  return make_err(fmt::format("unknown format: {} (expected text|json)", value));
}

Result<Resolution, std::string> parse_resolution(std::string_view value) {
  auto fail = [&] {
    return make_err(
        fmt::format("invalid resolution: {} (expected WIDTHxHEIGHT, e.g. 1920x1080)", value));
  };
  // Later separators stay in the height: "1x2x3" leaves "2x3", which parse_u32 refuses.
  const std::size_t split = value.find_first_of("xX");
  if (split == std::string_view::npos) return fail();
  auto width = parse_u32(util::trim_white_space(value.substr(0, split)));
  auto height = parse_u32(util::trim_white_space(value.substr(split + 1)));
  // Zero is a value here, not a failure, so "0x0" passes.
  if (!width || !height) return fail();
  return Resolution{*width, *height};
}

Result<double, std::string> parse_fps(std::string_view value) {
  if (auto number = util::parse_decimal_float(value)) return *number;
  return make_err(std::string("invalid float literal"));
}

}  // namespace vesk::application
