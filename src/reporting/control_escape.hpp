#pragma once

// Text from analysed files (messages, paths, source lines) can hold terminal control characters.
// The human-readable reports write every C0 and C1 control character other than tab and line
// feed as "\u{hex}" (lower-case, no leading zeros; ESC is "\u{1b}"), so a checked-out repository
// cannot move the cursor, recolour or retitle the terminal or a CI log.

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk::reporting {

// U+0000..U+001F and U+0080..U+009F, except tab and line feed.
constexpr bool needs_control_escape(char32_t c) {
  return (c < 0x20 && c != U'\t' && c != U'\n') || (c >= 0x80 && c <= 0x9F);
}

// Number of characters of the escape of `c` ("\u{" + hex digits + "}").
std::size_t control_escape_length(char32_t c);

// Appends `text` with its control characters escaped. Ill-formed UTF-8 is written as U+FFFD.
void append_control_escaped(std::string& out, std::string_view text);
std::string escape_control_characters(std::string_view text);

}  // namespace vesk::reporting
