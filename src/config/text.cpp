/*
 * Text helpers for configuration values: trimming Unicode white space with ICU, lowering ASCII
 * letters, and writing floats for messages.
 */
#include "config/text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vesk::config {

namespace {

// ICU's decoding macros give a negative value for ill-formed UTF-8, which counts here as not white
// space, so trimming stops at such bytes.
bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (!is_white_space(c)) break;
    start = next;
  }
  // Scans backwards no further than start, so text made of white space alone gives an empty view.
  // The result points into the caller's text.
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, start, previous, c);
    if (!is_white_space(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace vesk::config

#include <charconv>
#include <cmath>

namespace vesk::config {

std::string display_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Large enough for any finite double in fixed form: the largest has 309 digits, and the tiniest
  // need fewer than 330 characters.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  (void)ec;
  return std::string(buffer, end);
}

}  // namespace vesk::config
