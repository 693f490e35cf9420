#include "application/value_parsers.hpp"

#include <fmt/core.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "util/ascii.hpp"

namespace vesk::application {

std::string_view text(OutputFormat format) {
  switch (format) {
    case OutputFormat::Concise: return "concise";
    case OutputFormat::Rich: return "rich";
    case OutputFormat::Full: return "full";
    case OutputFormat::Json: return "json";
    case OutputFormat::Sarif: return "sarif";
    case OutputFormat::Github: return "github";
  }
  util::internal_failure("invalid OutputFormat value");
}

std::string_view text(ColorMode mode) {
  switch (mode) {
    case ColorMode::Auto: return "auto";
    case ColorMode::Always: return "always";
    case ColorMode::Never: return "never";
  }
  util::internal_failure("invalid ColorMode value");
}

std::string_view text(CoverageFormat format) {
  switch (format) {
    case CoverageFormat::Text: return "text";
    case CoverageFormat::Json: return "json";
  }
  util::internal_failure("invalid CoverageFormat value");
}

namespace {

template <typename Enum, std::size_t N>
std::optional<Enum> match_folded(std::string_view value, const Enum (&values)[N]) {
  const std::string folded = util::ascii_lower(value);
  for (Enum v : values) {
    if (text(v) == folded) return v;
  }
  return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Removes leading and trailing characters with the Unicode White_Space property. `text` is
// valid UTF-8 (the command line checks text values before parsing them).
std::string_view trim_unicode_space(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t prev = end;
    UChar32 c;
    U8_PREV(s, begin, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool equals_folded(std::string_view text, std::string_view lower_word) {
  return util::ascii_lower(text) == lower_word;
}

// Checks the decimal grammar; on success `digits_exponent` estimates the decimal exponent of
// the leading significant digit (used only to tell overflow from underflow).
bool is_decimal_float(std::string_view text, long long& digits_exponent) {
  std::size_t i = 0;
  std::size_t int_digits = 0;
  std::size_t frac_digits = 0;
  long long lead = 0;
  bool seen_nonzero = false;
  while (i < text.size() && is_digit(text[i])) {
    if (text[i] != '0' && !seen_nonzero) seen_nonzero = true;
    if (seen_nonzero) ++lead;
    ++int_digits;
    ++i;
  }
  long long frac_lead = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) {
      if (!seen_nonzero) {
        --frac_lead;
        if (text[i] != '0') seen_nonzero = true;
      }
      ++frac_digits;
      ++i;
    }
  }
  if (int_digits + frac_digits == 0) return false;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    while (i < text.size() && is_digit(text[i])) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (negative) exponent = -exponent;
  }
  if (i != text.size()) return false;
  digits_exponent = (lead > 0 ? lead - 1 : frac_lead) + exponent;
  return true;
}

}  // namespace

Result<OutputFormat, std::string> parse_output_format(std::string_view value) {
  static constexpr OutputFormat kAll[] = {OutputFormat::Concise, OutputFormat::Rich,
                                          OutputFormat::Full,    OutputFormat::Json,
                                          OutputFormat::Sarif,   OutputFormat::Github};
  if (auto f = match_folded(value, kAll)) return *f;
  return make_err(
      fmt::format("unknown format: {} (expected concise|rich|full|json|sarif|github)", value));
}

Result<ColorMode, std::string> parse_color_mode(std::string_view value) {
  static constexpr ColorMode kAll[] = {ColorMode::Auto, ColorMode::Always, ColorMode::Never};
  if (auto m = match_folded(value, kAll)) return *m;
  return make_err(fmt::format("unknown color mode: {} (expected auto|always|never)", value));
}

Result<CoverageFormat, std::string> parse_coverage_format(std::string_view value) {
  static constexpr CoverageFormat kAll[] = {CoverageFormat::Text, CoverageFormat::Json};
  if (auto f = match_folded(value, kAll)) return *f;
  return make_err(fmt::format("unknown format: {} (expected text|json)", value));
}

Result<Resolution, std::string> parse_resolution(std::string_view value) {
  auto fail = [&] {
    return make_err(
        fmt::format("invalid resolution: {} (expected WIDTHxHEIGHT, e.g. 1920x1080)", value));
  };
  const std::size_t split = value.find_first_of("xX");
  if (split == std::string_view::npos) return fail();
  auto width = parse_u32(trim_unicode_space(value.substr(0, split)));
  auto height = parse_u32(trim_unicode_space(value.substr(split + 1)));
  if (!width || !height) return fail();
  return Resolution{*width, *height};
}

Result<double, std::string> parse_fps(std::string_view value) {
  auto fail = [] { return make_err(std::string("invalid float literal")); };
  std::string_view body = value;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (equals_folded(body, "inf") || equals_folded(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (equals_folded(body, "nan")) {
    return negative ? -std::numeric_limits<double>::quiet_NaN()
                    : std::numeric_limits<double>::quiet_NaN();
  }
  long long digits_exponent = 0;
  if (!is_decimal_float(body, digits_exponent)) return fail();
  double result = 0;
  auto [ptr, ec] =
      std::from_chars(body.data(), body.data() + body.size(), result, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    result = digits_exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc{} || ptr != body.data() + body.size()) {
    return fail();
  }
  return negative ? -result : result;
}

}  // namespace vesk::application
