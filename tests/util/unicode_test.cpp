/*
 * Checks the UTF-8 and Unicode property helpers against fixed expected values. Most inputs are
 * spelled as escaped bytes, so the expectations do not depend on how an editor shows or normalises
 * a character. The tests cover quoting, locating the first malformed sequence, decoding and
 * encoding, character properties, and finally trimming, normalising and lower-casing. They share
 * no state, so each runs alone and in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/unicode.hpp"

namespace u = vesk::util;

namespace {

TEST(Unicode, QuotedForm) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"it's", "\"it's\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("\t\r\n\0", 4), "\"\\t\\r\\n\\0\""},
      {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},            // é printable
      {"e\xcc\x81", "\"e\\u{301}\""},                // combining acute extends
      {"\xc2\xa0", "\"\\u{a0}\""},                   // no-break space (Zs)
      {"\xe2\x80\x8b", "\"\\u{200b}\""},             // zero width space (Cf)
      {"\xe2\x80\xa8", "\"\\u{2028}\""},             // line separator
      {"\xf0\x9f\x8e\xac", "\"\xf0\x9f\x8e\xac\""},  // emoji printable
      {"\xef\xbf\xbf", "\"\\u{ffff}\""},             // noncharacter (Cn)
      {"\xf3\xa0\x80\x81", "\"\\u{e0001}\""},        // language tag (Cf)
      {" ", "\" \""},
  };
  for (const Case& c : cases) EXPECT_EQ(u::quote_text(c.in), c.out) << c.in;
}

TEST(Unicode, Utf8Validation) {
  struct Case {
    std::string bytes;
    // Offset of the first byte of the malformed sequence, not of the byte that breaks it: in the
    // last case E2 at 3 opens a sequence that 28 at 4 breaks, and 3 is expected.
    std::optional<std::size_t> bad;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xac", std::nullopt},
      {"ab\xff", 2},
      {"a\xc3", 1},             // truncated
      {"a\xe2\x82", 1},         // truncated
      {"\xc0\xaf", 0},          // overlong
      {"x\xed\xa0\x80", 1},     // surrogate
      {"\xf4\x90\x80\x80", 0},  // above U+10FFFF
      {"ok\x80", 2},            // lone continuation
      {"\xe2\x82\xac\xe2\x28\xa1", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(u::first_invalid_utf8(c.bytes), c.bad) << c.bytes;
  // ASCII is passed over many bytes at a time: a bad byte at every place after some.
  for (std::size_t at = 0; at < 20; ++at) {
    const std::string text = std::string(at, 'a') + "\xff" + std::string(20, 'b');
    EXPECT_EQ(u::first_invalid_utf8(text), at);
    // A valid two-byte character at the same places must not be reported, even where it straddles
    // the end of a block of ASCII.
    EXPECT_EQ(u::first_invalid_utf8(std::string(at, 'a') + "\xc3\xa9" + std::string(9, 'c')),
              std::nullopt);
  }
}

TEST(Unicode, DecodingAndCounting) {
  std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xac";
  std::vector<char32_t> scalars;
  for (char32_t c : u::Utf8View(text)) scalars.push_back(c);
  EXPECT_EQ(scalars, (std::vector<char32_t>{U'a', 0xE9, 0x20AC, 0x1F3AC}));
  EXPECT_EQ(u::count_scalars(text), 4u);
  // A malformed byte counts as one scalar, giving a, FF, b. The literal is split because b is a
  // hex digit and would be read as part of the escape.
  EXPECT_EQ(u::count_scalars("a\xff"
                             "b"),
            3u);
  EXPECT_EQ(u::decode_utf8("\xff", 0).value, 0xFFFDu);
  std::string out;
  for (char32_t c : scalars) u::append_utf8(out, c);
  EXPECT_EQ(out, text);
  out.clear();
  // A surrogate has no UTF-8 form, so U+FFFD is appended as EF BF BD in its place.
  u::append_utf8(out, 0xD800);
  EXPECT_EQ(out, "\xef\xbf\xbd");
}

TEST(Unicode, Properties) {
  EXPECT_TRUE(u::is_white_space(U' '));
  EXPECT_TRUE(u::is_white_space(0x3000));  // ideographic space
  EXPECT_TRUE(u::is_white_space(0x85));
  EXPECT_FALSE(u::is_white_space(0x200B));  // zero width space is not White_Space
  // The underscore continues an identifier but does not start one under XID_Start, so a caller
  // that accepts a leading underscore has to test for it separately.
  EXPECT_TRUE(u::is_xid_start(U'_') == false);
  EXPECT_TRUE(u::is_xid_start(0x3B1));  // α
  EXPECT_TRUE(u::is_xid_continue(U'_'));
  EXPECT_TRUE(u::is_xid_continue(0x661));  // Arabic-Indic digit one
  EXPECT_FALSE(u::is_xid_start(0x661));
  EXPECT_TRUE(u::is_letter(0x4E2D));
  EXPECT_TRUE(u::is_numeric(0x2167));  // Roman numeral eight (Nl)
  EXPECT_TRUE(u::is_numeric(0xBD));    // ½ (No)
  EXPECT_FALSE(u::is_letter(U'1'));
  EXPECT_TRUE(u::is_alphanumeric(U'1'));
  EXPECT_TRUE(u::is_grapheme_extend(0x301));
}

TEST(Unicode, TrimNormaliseLower) {
  EXPECT_EQ(u::trim_white_space("\xe3\x80\x80 \t0.20\n\xc2\x85"), "0.20");
  EXPECT_EQ(u::trim_white_space("   "), "");
  EXPECT_EQ(u::trim_white_space_start("  a "), "a ");
  EXPECT_EQ(u::trim_white_space_end("  a \xe2\x80\x83"), "  a");
  // U+200B lacks the White_Space property, so trimming stops at it and the text comes back whole.
  EXPECT_EQ(u::trim_white_space("\xe2\x80\x8b"
                                "a"),
            "\xe2\x80\x8b"
            "a");
  EXPECT_EQ(u::nfkc("\xef\xac\x81"), "fi");     // ﬁ ligature
  EXPECT_EQ(u::nfkc("e\xcc\x81"), "\xc3\xa9");  // composed
  EXPECT_EQ(u::nfkc("\xe2\x85\xa8"), "IX");     // Roman numeral nine
  EXPECT_EQ(u::to_lower("ABC\xc3\x89"), "abc\xc3\xa9");
  EXPECT_EQ(u::to_lower("\xc4\xb0"), "i\xcc\x87");  // İ -> i + combining dot
  // The same capital sigma lowers in two ways, to CF 83 at the start and CF 82 at the end of the
  // word, so lowering needs the neighbouring characters.
  EXPECT_EQ(u::to_lower("\xce\xa3\xce\x91\xce\xa3"), "\xcf\x83\xce\xb1\xcf\x82");  // ΣΑΣ -> σας
}

}  // namespace
