#pragma once

// Text from analysed files and from the command line, configuration and baseline (messages,
// paths, names, source lines) can hold terminal control characters. Every text written to a
// terminal or a CI log escapes the C0 and C1 control characters as "\u{hex}" (lower-case, no
// leading zeros; ESC is "\u{1b}"), so a checked-out repository cannot move the cursor, recolour
// or retitle the terminal, or forge a line of a report, and its bidirectional controls (U+202E
// and the like) the same way, since they reorder the line shown around them: a file name or a
// rule ID in a comment could make a finding read as another. Multi-line texts keep their tabs
// and line feeds; one-line texts (a path, a name, a value echoed in a message) escape them too.

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk::util {

// Which layout characters a text keeps as they are.
enum class KeepLayout : unsigned char {
  TabAndLineFeed,    // a multi-line text
  Nothing,           // a one-line text
  TabAndLineBreaks,  // tab, line feed and carriage return, for a format that escapes them itself
  LineBreaks,        // line feed and carriage return, for a one-line field that escapes them itself
};

// U+0000..U+001F and U+0080..U+009F, except what `keep` keeps. The bidirectional controls are
// `util::is_bidi_control`.
constexpr bool needs_control_escape(char32_t c, KeepLayout keep = KeepLayout::TabAndLineFeed) {
  if (c >= 0x80) return c <= 0x9F;
  if (c >= 0x20) return false;
  switch (keep) {
    case KeepLayout::Nothing: return true;
    case KeepLayout::TabAndLineFeed: return c != U'\t' && c != U'\n';
    case KeepLayout::TabAndLineBreaks: return c != U'\t' && c != U'\n' && c != U'\r';
    case KeepLayout::LineBreaks: return c != U'\n' && c != U'\r';
  }
  return true;
}

// Number of characters of the escape of `c` ("\u{" + hex digits + "}").
std::size_t control_escape_length(char32_t c);

// Appends `text` with its control characters and bidirectional controls escaped. Ill-formed
// UTF-8 is written as U+FFFD.
void append_control_escaped(std::string& out, std::string_view text,
                            KeepLayout keep = KeepLayout::TabAndLineFeed);
std::string escape_control_characters(std::string_view text,
                                      KeepLayout keep = KeepLayout::TabAndLineFeed);

// A one-line text: every control character escaped, tab and line feed included. `keep` keeps the
// layout characters that a format escapes itself.
void append_line_escaped(std::string& out, std::string_view text,
                         KeepLayout keep = KeepLayout::Nothing);
std::string escape_line(std::string_view text, KeepLayout keep = KeepLayout::Nothing);

}  // namespace vesk::util
