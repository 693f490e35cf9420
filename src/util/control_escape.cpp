/*
 * All four text functions run the same loop, which copies ASCII in runs and decodes the rest one
 * character at a time; they differ only in their default `keep` and in appending or returning a
 * new string.
 */
#include "util/control_escape.hpp"

#include <fmt/format.h>

#include "util/unicode.hpp"

namespace vesk::util {

std::size_t control_escape_length(char32_t c) {
  std::size_t digits = 1;
  for (auto v = static_cast<std::uint32_t>(c) >> 4; v != 0; v >>= 4) ++digits;
  return 4 + digits;
}

namespace {

void append_escaped(std::string& out, std::string_view text, KeepLayout keep) {
  std::size_t i = 0;
  while (i < text.size()) {
    // ASCII outside the C0 range passes through in runs.
    std::size_t run = i;
    while (run < text.size()) {
      const auto b = static_cast<unsigned char>(text[run]);
      if (b < 0x20 && needs_control_escape(b, keep)) break;
      // Part of a multi-byte sequence: C1 and bidirectional controls show only once it is decoded.
      if (b >= 0x80) break;
      ++run;
    }
    out.append(text, i, run - i);
    i = run;
    if (i >= text.size()) break;
    const Decoded d = decode_utf8(text, i);
    if (needs_control_escape(d.value, keep) || is_bidi_control(d.value)) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(d.value));
    } else {
      append_utf8(out, d.value);
    }
    i += d.length;
  }
}

}  // namespace

void append_control_escaped(std::string& out, std::string_view text, KeepLayout keep) {
  append_escaped(out, text, keep);
}

std::string escape_control_characters(std::string_view text, KeepLayout keep) {
  std::string out;
  // Enough when nothing is escaped; escapes can make it grow.
  out.reserve(text.size());
  append_escaped(out, text, keep);
  return out;
}

void append_line_escaped(std::string& out, std::string_view text, KeepLayout keep) {
  append_escaped(out, text, keep);
}

std::string escape_line(std::string_view text, KeepLayout keep) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, keep);
  return out;
}

}  // namespace vesk::util
