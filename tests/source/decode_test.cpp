/*
 * Checks how the raw bytes of a Python file become UTF-8 text. One table drives decode_source end
 * to end; the later tables take the steps singly: finding the declared name in a line, folding its
 * spelling, and choosing a plan for it. The last two tests cover the byte-by-byte Latin-1 decoder
 * and the map from decoded characters back to byte offsets. The tests share no mutable state, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "source/decode.hpp"

namespace {

using vesk::source::character_starts;
using vesk::source::decode_single_byte;
using vesk::source::decode_source;
using vesk::source::DecodingPlan;
using vesk::source::find_coding_cookie;
using vesk::source::normalize_encoding_name;
using vesk::source::resolve_declared_encoding;
namespace whatwg = vesk::source::whatwg;

const std::string kBom = "\xEF\xBB\xBF";

// One end-to-end row. The encoding pointer decides how text_or_error is read: as the failure
// message when it is null, as the decoded text otherwise.
struct FileCase {
  const char* name;
  std::string bytes;
  // Either the decoded text with its encoding and mark flag, or the failure message.
  std::string text_or_error;
  const char* encoding;  // nullptr: the decode fails
  bool bom = false;
};

TEST(DecodeSource, FilesTable) {
  const FileCase cases[] = {
      {"empty file", "", "", "utf-8"},
      {"plain utf-8", "x = '\xC3\xA9'\n", "x = '\xC3\xA9'\n", "utf-8"},
      {"bom removed", kBom + "x = 1\n", "x = 1\n", "utf-8", true},
      {"two bytes of a bom are no bom", "\xEF\xBB",
       "cannot decode file as utf-8 (invalid byte at offset 0)", nullptr},
      {"invalid byte", "\xFF\n", "cannot decode file as utf-8 (invalid byte at offset 0)", nullptr},
      {"invalid byte after bom", kBom + "x\xFF",
       "cannot decode file as utf-8 (invalid byte at offset 1)", nullptr},
      {"truncated sequence", "ab\xE2\x82", "cannot decode file as utf-8 (invalid byte at offset 2)",
       nullptr},
      {"surrogate", "a\xED\xA0\x80", "cannot decode file as utf-8 (invalid byte at offset 1)",
       nullptr},
      {"invalid line 1 wins over line 2", "x = 1  \xFF\n# coding: latin-1\n",
       "cannot decode file as utf-8 (invalid byte at offset 7)", nullptr},
      {"invalid comment line 1", "# \xFF\n# coding: latin-1\n",
       "cannot decode file as utf-8 (invalid byte at offset 2)", nullptr},
      {"invalid line 2 holds no declaration", "#!python\n# coding: latin-1 \xE9\n",
       "cannot decode file as utf-8 (invalid byte at offset 27)", nullptr},
      {"utf-8 declaration, invalid body", "# coding: utf-8\n\xE9",
       "cannot decode file as utf-8 (invalid byte at offset 16)", nullptr},
      {"bom with utf-8 declaration", kBom + "# coding: utf-8\nx\n", "# coding: utf-8\nx\n", "utf-8",
       true},
      {"bom with utf8 declaration", kBom + "# coding: utf8\n", "# coding: utf8\n", "utf-8", true},
      {"bom with latin-1 declaration", kBom + "# -*- coding: latin-1 -*-\n",
       "declared encoding latin-1 conflicts with the UTF-8 byte order mark; Python rejects this "
       "file "
       "(encoding problem: latin-1 with BOM)",
       nullptr},
      {"bom with unsupported name", kBom + "# coding: klingon\n",
       "source encoding klingon is not supported by vesk; the file is skipped", nullptr},
      {"utf-8-sig refused", "# coding: utf-8-sig\n",
       "source encoding utf-8-sig is not supported by vesk; the file is skipped", nullptr},
      {"latin-1 is not windows-1252", "# -*- coding: Latin-1 -*-\nx = '\xE9\x80'\n",
       "# -*- coding: Latin-1 -*-\nx = '\xC3\xA9\xC2\x80'\n", "latin-1"},
      {"iso-8859-9 keeps C1 bytes", "# coding: iso-8859-9\n\x80\xD0\x9F",
       "# coding: iso-8859-9\n\xC2\x80\xC4\x9E\xC2\x9F", "iso-8859-9"},
      {"windows-1254 is not iso-8859-9", "# coding: windows-1254\n\x80",
       "# coding: windows-1254\n\xE2\x82\xAC", "windows-1254"},
      {"iso-8859-11 keeps C1 bytes", "# coding: iso-8859-11\n\x85\xA1",
       "# coding: iso-8859-11\n\xC2\x85\xE0\xB8\x81", "iso-8859-11"},
      {"iso-8859-11 unmapped byte", "# coding: iso-8859-11\n\x85\xDB",
       "cannot decode file with declared encoding iso-8859-11", nullptr},
      {"ascii reads as windows-1252", "# coding: ascii\n\x80", "# coding: ascii\n\xE2\x82\xAC",
       "windows-1252"},
      {"vim modeline", "# vim: set fileencoding=cp1252 :\n\x80",
       "# vim: set fileencoding=cp1252 :\n\xE2\x82\xAC", "windows-1252"},
      {"cp932 after a shebang", "#!/usr/bin/env python\n# coding: cp932\ns = '\x82\xA0'\n",
       "#!/usr/bin/env python\n# coding: cp932\ns = '\xE3\x81\x82'\n", "shift_jis"},
      {"declaration on line 2 after code is ignored", "x = 1\n# coding: cp932\n\x82\xA0",
       "cannot decode file as utf-8 (invalid byte at offset 22)", nullptr},
      {"declaration after a blank line", "\n# coding: latin-1\n\xE9",
       "\n# coding: latin-1\n\xC3\xA9", "latin-1"},
      {"declaration after a CR line", " \t\f\r\n# coding: latin-1\n\xE9",
       " \t\f\r\n# coding: latin-1\n\xC3\xA9", "latin-1"},
      {"crlf declaration", "# coding: latin-1\r\n\xE9", "# coding: latin-1\r\n\xC3\xA9", "latin-1"},
      {"cr-only declaration", "# coding: latin-1\rs = '\xE9'\r",
       "# coding: latin-1\rs = '\xC3\xA9'\r", "latin-1"},
      {"cr-only declaration on line 2", "#!python\r# coding: latin-1\r\xE9",
       "#!python\r# coding: latin-1\r\xC3\xA9", "latin-1"},
      {"cr-only declaration on line 3 is ignored", "#!python\r\r# coding: latin-1\r\xE9",
       "cannot decode file as utf-8 (invalid byte at offset 28)", nullptr},
      {"no colon, no declaration", "# coding utf-8\n\xFF",
       "cannot decode file as utf-8 (invalid byte at offset 15)", nullptr},
      {"EUC_JP", "# coding: EUC_JP\n\xA4\xA2", "# coding: EUC_JP\n\xE3\x81\x82", "euc-jp"},
      {"euc-kr undecodable", "# coding: euc-kr\n\xC7\x41",
       "cannot decode file with declared encoding euc-kr", nullptr},
      {"euc-kr", "# coding: euc-kr\n\xB0\xA1", "# coding: euc-kr\n\xEA\xB0\x80", "euc-kr"},
      {"python alias to gbk", "# coding: cp936\n\xD6\xD0", "# coding: cp936\n\xE4\xB8\xAD", "gbk"},
      {"koi8_r through hyphens", "# coding=koi8_r\n\xC1", "# coding=koi8_r\n\xD0\xB0", "koi8-r"},
      {"replacement encoding", "# coding: iso-2022-kr\n",
       "cannot decode file with declared encoding iso-2022-kr", nullptr},
      {"x-user-defined", "# coding: x-user-defined\n\x80", "# coding: x-user-defined\n\xEF\x9E\x80",
       "x-user-defined"},
  };
  for (const auto& c : cases) {
    const auto result = decode_source(c.bytes);
    if (c.encoding == nullptr) {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), c.text_or_error) << c.name;
      continue;
    }
    // The message is streamed just when the assertion fails, so error() is not asked of a good
    // result. A failed ASSERT leaves the whole test, and later rows do not run.
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
    // Byte 0x80 tells close encodings apart here: latin-1 and iso-8859-9 give C2 80, while
    // windows-1252 and windows-1254 give the euro sign, E2 82 AC.
    EXPECT_EQ(result->text, c.text_or_error) << c.name;
    // The reported name is that of the decoder used, not the spelling in the file: ascii gives
    // windows-1252, cp932 gives shift_jis and EUC_JP gives euc-jp.
    EXPECT_EQ(result->encoding, c.encoding) << c.name;
    EXPECT_EQ(result->byte_order_mark, c.bom) << c.name;
  }
}

TEST(DecodeSource, CodingCookie) {
  struct Case {
    std::string line;
    const char* name;  // nullptr: none
  };
  // A name is returned as spelled, up to the first character that cannot belong to it, so
  // "EUC_JP.x rest" stops at the space. The word "coding" is case-sensitive and must stand in a
  // comment with no code before it. When no name follows a match, the search goes on: "coding: +x
  // coding: cp932" fails at the plus sign and then yields cp932.
  const Case cases[] = {
      {"# -*- coding: latin-1 -*-", "latin-1"},
      {"#coding=utf8", "utf8"},
      {"# vim: set fileencoding=cp1252 :", "cp1252"},
      {" \t\f# coding:\t  EUC_JP.x rest", "EUC_JP.x"},
      {"# coding utf-8", nullptr},
      {"x = 1  # coding: latin-1", nullptr},
      {"# Coding: latin-1", nullptr},
      {"# coding: ", nullptr},
      {"# coding: +x coding: cp932", "cp932"},
      {"# coding:: x", nullptr},
      {"# codingcoding: x", "x"},
      {"coding: latin-1", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto found = find_coding_cookie(c.line);
    if (c.name == nullptr) {
      EXPECT_FALSE(found.has_value()) << c.line;
    } else {
      // Has to be an ASSERT, because the next line dereferences the optional.
      ASSERT_TRUE(found.has_value()) << c.line;
      EXPECT_EQ(*found, c.name) << c.line;
    }
  }
}

TEST(DecodeSource, NameNormalization) {
  // Letters are lowered, a run of hyphens, dots or underscores becomes one underscore, and runs at
  // either end vanish. So "--a..b--" becomes a_b, and "-_." becomes empty rather than "_".
  const std::pair<const char*, const char*> cases[] = {
      {"UTF-8", "utf_8"},  {"ISO-8859-1", "iso_8859_1"}, {"latin-1", "latin_1"},
      {"--a..b--", "a_b"}, {"EUC_JP", "euc_jp"},         {"", ""},
      {"-_.", ""},         {"Shift-JIS", "shift_jis"},   {"x", "x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_encoding_name(in), out) << in;
}

TEST(DecodeSource, Resolution) {
  using Kind = DecodingPlan::Kind;
  using E = whatwg::Encoding;
  struct Case {
    const char* declared;
    Kind kind;
    // Rows of another kind than Converter leave this default, and the loop does not compare it
    // there.
    E encoding = E::Utf8;
  };
  // Latin-1, ISO-8859-9 and ISO-8859-11 have kinds of their own because the WHATWG labels would
  // send them to windows-1252, windows-1254 and windows-874, which differ in bytes 0x80 to 0x9F. A
  // name can also resolve to a converter and still fail later: Replacement is a valid plan here,
  // yet the files table refuses iso-2022-kr.
  const Case cases[] = {
      {"latin-1", Kind::Latin1},
      {"ISO_8859-1:1987", Kind::Latin1},
      {"iso8859", Kind::Latin1},
      {"cp819", Kind::Latin1},
      {"latin5", Kind::Iso8859_9},
      {"ISO-8859-9", Kind::Iso8859_9},
      {"thai", Kind::Iso8859_11},
      {"iso-8859-11", Kind::Iso8859_11},
      {"utf-8", Kind::Utf8},
      {"UTF8", Kind::Utf8},
      {"u8", Kind::Utf8},
      {"cp65001", Kind::Utf8},
      {"utf_8", Kind::Utf8},
      {"cp1252", Kind::Converter, E::Windows1252},
      {"ascii", Kind::Converter, E::Windows1252},
      {"us-ascii", Kind::Converter, E::Windows1252},
      {"latin2", Kind::Converter, E::Iso8859_2},
      {"koi8-r", Kind::Converter, E::Koi8R},
      {"gb2312", Kind::Converter, E::Gbk},
      {"gb18030", Kind::Converter, E::Gb18030},
      {"cp932", Kind::Converter, E::ShiftJis},
      {"windows-31j", Kind::Converter, E::ShiftJis},
      {"ms_kanji", Kind::Converter, E::ShiftJis},
      {"MS-Kanji", Kind::Converter, E::ShiftJis},
      {"EUC_JP", Kind::Converter, E::EucJp},
      {"ujis", Kind::Converter, E::EucJp},
      {"cp949", Kind::Converter, E::EucKr},
      {"big5-tw", Kind::Converter, E::Big5},
      {"iso2022_jp", Kind::Converter, E::Iso2022Jp},
      {"mac-roman", Kind::Converter, E::Macintosh},
      {"latin9", Kind::Converter, E::Iso8859_15},
      {"iso8859_13", Kind::Converter, E::Iso8859_13},
      {"tis-620", Kind::Converter, E::Windows874},
      {"utf-16", Kind::Converter, E::Utf16Le},
      {"hz-gb-2312", Kind::Converter, E::Replacement},
      {"utf-8-sig", Kind::Unsupported},
      {"utf-32", Kind::Unsupported},
      {"cp437", Kind::Unsupported},
      {"", Kind::Unsupported},
  };
  for (const auto& c : cases) {
    const auto plan = resolve_declared_encoding(c.declared);
    EXPECT_EQ(static_cast<int>(plan.kind), static_cast<int>(c.kind)) << c.declared;
    if (c.kind == Kind::Converter) {
      EXPECT_EQ(plan.encoding, c.encoding) << c.declared;
    }
  }
}

TEST(DecodeSource, Latin1EveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(char(b));
  const std::string text = decode_single_byte(all);
  // Bytes below 0x80 stay single and the other 128 become pairs, 384 bytes in all. A wrong size
  // stops the test before the loop below indexes past the end.
  ASSERT_EQ(text.size(), 128u + 2 * 128u);
  // Every byte comes back as the code point of its value.
  std::size_t i = 0;
  for (int b = 0; b < 256; ++b) {
    unsigned cp = static_cast<unsigned char>(text[i]);
    if (cp >= 0x80) {
      // Joins five bits of the lead byte with six of the next: 0xE9 is stored as C3 A9, and (0x03
      // << 6) | 0x29 gives 0xE9 back.
      cp = ((cp & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
      i += 2;
    } else {
      ++i;
    }
    EXPECT_EQ(cp, unsigned(b));
  }
}

// Where each decoded character starts in the bytes, then the end of the last one.
TEST(DecodeSource, CharacterStarts) {
  using Starts = std::optional<std::vector<std::uint32_t>>;
  struct Case {
    const char* encoding;
    std::string bytes;
    Starts starts;
  };
  // A result for n characters has n + 1 entries. In the gb18030 row, a takes byte 0, the four-byte
  // character bytes 1 to 4 and b byte 5, so the starts are 0, 1 and 5 and the end is 6. A
  // character's start includes the escape before it: in the iso-2022-jp row the second one starts
  // at 1, though its own bytes are 4 and 5. Split literals keep a following a or b out of the hex
  // escape.
  const std::vector<Case> cases = {
      {"latin-1", "a\xE9", Starts({0, 1, 2})},
      {"iso-8859-9", "\x80" "a", Starts({0, 1, 2})},
      {"gb18030", "a\x81\x30\x81\x30" "b", Starts({0, 1, 5, 6})},
      {"shift_jis", "\x87\x90x", Starts({0, 2, 3})},
      // Two characters from one pair of bytes: the second starts where the first ends.
      {"big5", "\x88\x62", Starts({0, 2, 2})},
      // Escapes belong to no character: 亜 ends after its own two bytes, b after the escape back.
      {"iso-2022-jp", "a\x1B$B0!\x1B(Bb", Starts({0, 1, 6, 10})},
      {"utf-8", "\xC3\xA9x", Starts({0, 2, 3})},
      {"shift_jis", "\x81", std::nullopt},  // malformed
      {"klingon", "x", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(character_starts(c.encoding, c.bytes), c.starts) << c.encoding;
  }
}

}  // namespace
