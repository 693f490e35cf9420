#include "util/control_escape.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vesk::util {
namespace {

TEST(ControlEscape, C0AndC1ButNotTabOrLineFeed) {
  EXPECT_EQ(escape_control_characters("a\x1b[31mb"), "a\\u{1b}[31mb");
  EXPECT_EQ(escape_control_characters(std::string("\0\x07\r\t\n\x7f", 6)),
            "\\u{0}\\u{7}\\u{d}\t\n\x7f");
  // C1 controls (here CSI, U+009B) escaped; their neighbours in that block are not.
  EXPECT_EQ(escape_control_characters("\xc2\x9b"
                                      "2J \xc2\xa0 \xc2\x9f \xc2\x80"),
            "\\u{9b}2J \xc2\xa0 \\u{9f} \\u{80}");
  EXPECT_EQ(escape_control_characters("é ✖ 𝄞"), "é ✖ 𝄞");
  // Ill-formed UTF-8 never passes through as raw bytes.
  EXPECT_EQ(escape_control_characters("a\x9b"
                                      "b"),
            "a\xef\xbf\xbd"
            "b");
}

// What each kind of text keeps of tab, line feed and carriage return.
TEST(ControlEscape, LayoutKeptByKindOfText) {
  const std::string text = "a\tb\nc\rd\x1b";
  EXPECT_EQ(escape_control_characters(text, KeepLayout::TabAndLineFeed), "a\tb\nc\\u{d}d\\u{1b}");
  EXPECT_EQ(escape_control_characters(text, KeepLayout::TabAndLineBreaks), "a\tb\nc\rd\\u{1b}");
  EXPECT_EQ(escape_control_characters(text, KeepLayout::Nothing), "a\\u{9}b\\u{a}c\\u{d}d\\u{1b}");
  EXPECT_EQ(escape_line(text), escape_control_characters(text, KeepLayout::Nothing));
  EXPECT_EQ(escape_line(text, KeepLayout::LineBreaks), "a\\u{9}b\nc\rd\\u{1b}");
}

// Every kind of text escapes each Bidi_Control character, which would reorder the line around
// it; their look-alikes pass.
TEST(ControlEscape, BidirectionalControls) {
  const std::string text = "\u202e\u2066\u2069\u061c\u200e\u200f\u202a";
  const std::string escaped = "\\u{202e}\\u{2066}\\u{2069}\\u{61c}\\u{200e}\\u{200f}\\u{202a}";
  EXPECT_EQ(escape_line(text), escaped);
  for (const KeepLayout keep : {KeepLayout::TabAndLineFeed, KeepLayout::TabAndLineBreaks}) {
    EXPECT_EQ(escape_control_characters("a\tb\n" + text, keep), "a\tb\n" + escaped);
  }
  // Joiners, the word joiner and the byte-order mark are no bidirectional controls.
  const std::string kept = "a\u200db\u200cc\u2060d\ufeff";
  EXPECT_EQ(escape_line(kept), kept);
  EXPECT_EQ(escape_control_characters(kept), kept);
}

}  // namespace
}  // namespace vesk::util
