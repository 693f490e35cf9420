/*
 * Holds encode() to fixed byte strings, to texts it must refuse, and to the characters that
 * decode() itself produces. The bulk tests decode large sets of byte sequences, drop those flagged
 * as malformed and encode what is left. Single-byte encodings are compared byte by byte; the
 * multi-byte ones share a helper that joins the characters into one text.
 */
#include <gtest/gtest.h>

#include <set>

#include "source/whatwg_encoding.hpp"
#include "util/unicode.hpp"

namespace vesk::source::whatwg {
namespace {

// Takes numbers rather than a literal so that zero bytes, as in the UTF-16 cases, stay in the
// string.
std::string bytes(std::initializer_list<unsigned> values) {
  std::string out;
  for (unsigned v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(WhatwgEncode, KnownForms) {
  struct Case {
    Encoding encoding;
    std::string text;
    std::string encoded;
  };
  // Texts are UTF-8. Related encodings can differ: the euro sign is A2 E3 in Gb18030 but the
  // single byte 80 in Gbk. Iso2022Jp output must end back in ASCII, hence the closing ESC ( B.
  const std::vector<Case> cases = {
      {Encoding::ShiftJis, "\xE3\x81\x82", bytes({0x82, 0xA0})},  // あ
      {Encoding::ShiftJis, "\xEF\xBD\xB1", bytes({0xB1})},        // half-width ｱ
      {Encoding::EucJp, "\xE3\x81\x82", bytes({0xA4, 0xA2})},
      {Encoding::EucJp, "\xEF\xBD\xB1", bytes({0x8E, 0xB1})},
      {Encoding::EucKr, "\xEA\xB0\x80", bytes({0xB0, 0xA1})},     // 가
      {Encoding::Big5, "\xE4\xB8\xAD", bytes({0xA4, 0xA4})},      // 中
      {Encoding::Big5, "\xC3\x8A\xCC\x84", bytes({0x88, 0x62})},  // Ê̄, one pointer
      {Encoding::Gb18030, "\xE2\x82\xAC", bytes({0xA2, 0xE3})},   // €
      {Encoding::Gbk, "\xE2\x82\xAC", bytes({0x80})},
      {Encoding::Gb18030, "\xC3\xA9", bytes({0xA8, 0xA6})},                      // é
      {Encoding::Gb18030, "\xF0\x90\x80\x80", bytes({0x90, 0x30, 0x81, 0x30})},  // U+10000
      {Encoding::Iso2022Jp,
       "\xE3\x81\x82"
       "a",
       "\x1B$B$\"\x1B(Ba"},
      {Encoding::Iso2022Jp,
       "\xC2\xA5"
       "a",
       "\x1B(J\\a\x1B(B"},  // ¥ in the Roman set
      {Encoding::Iso2022Jp, "\xEF\xBD\xB1", "\x1B(I1\x1B(B"},
      {Encoding::Windows1254, "\xC4\x9F", bytes({0xF0})},  // ğ
      {Encoding::Utf16Le, "a\xF0\x90\x80\x80", bytes({0x61, 0, 0x00, 0xD8, 0x00, 0xDC})},
      {Encoding::Utf16Be, "a", bytes({0, 0x61})},
      {Encoding::XUserDefined, "a\xEF\x9E\x80", bytes({0x61, 0x80})},  // U+F780
      {Encoding::Replacement, "", ""},
  };
  for (const auto& c : cases) {
    auto encoded = encode(c.encoding, c.text);
    ASSERT_TRUE(encoded.has_value()) << util::enum_name(c.encoding) << " " << c.text;
    EXPECT_EQ(*encoded, c.encoded) << util::enum_name(c.encoding) << " " << c.text;
  }
}

TEST(WhatwgEncode, CharactersWithoutAFaithfulForm) {
  struct Case {
    Encoding encoding;
    std::string text;
  };
  // One character without a form refuses the whole text: the EucKr case pairs a hiragana letter,
  // which the encoding has, with an emoji, which it lacks.
  const std::vector<Case> cases = {
      {Encoding::Windows1252, "\xE3\x81\x82"},
      {Encoding::Iso8859_2, "\xC3\xA6"},  // æ
      {Encoding::ShiftJis, "\xC2\xA5"},   // ¥ would come back as a backslash
      {Encoding::EucJp, "\xE2\x80\xBE"},  // ‾ would come back as a tilde
      {Encoding::Iso2022Jp, "\x1B"},
      {Encoding::EucKr, "\xE3\x81\x82\xF0\x9F\x98\x80"},
      {Encoding::Replacement, "a"},
      {Encoding::XUserDefined, "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(encode(c.encoding, c.text).has_value())
        << util::enum_name(c.encoding) << " " << c.text;
  }
}

// Every character a decoder produces encodes to bytes that decode back to it.
void expect_round_trip(Encoding encoding, const std::vector<std::string>& sequences) {
  // A set, because different sequences may decode to the same text. An entry can hold two
  // characters: in Shift_JIS the pair B1 41 is a half-width katakana letter and an A.
  std::set<std::string> characters;
  for (const auto& sequence : sequences) {
    Decoded decoded = decode(encoding, sequence);
    if (!decoded.malformed) characters.insert(decoded.text);
  }
  std::string all;
  for (const auto& c : characters) all += c;
  // One call on the joined text settles the good case; only a refusal leads to the slow loop that
  // names the characters at fault.
  if (encode(encoding, all)) return;
  for (const auto& c : characters) {
    EXPECT_TRUE(encode(encoding, c).has_value()) << util::enum_name(encoding) << " U+" << std::hex
                                                 << std::uint32_t(util::decode_utf8(c, 0).value);
  }
  ADD_FAILURE() << util::enum_name(encoding);
}

TEST(WhatwgEncode, SingleByteEncodingsRoundTrip) {
  // Relies on the enumerators from Ibm866 to XMacCyrillic being contiguous and single-byte;
  // another kind placed between them would be swept in.
  for (auto e = unsigned(Encoding::Ibm866); e <= unsigned(Encoding::XMacCyrillic); ++e) {
    const auto encoding = Encoding(e);
    for (unsigned b = 0; b < 256; ++b) {
      const std::string byte(1, static_cast<char>(b));
      Decoded decoded = decode(encoding, byte);
      if (decoded.malformed) continue;
      // An empty optional differs from any string, so a refusal fails here too.
      EXPECT_EQ(encode(encoding, decoded.text), byte) << util::enum_name(encoding) << " " << b;
    }
  }
}

TEST(WhatwgEncode, MultiByteEncodingsRoundTrip) {
  std::vector<std::string> pairs;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) pairs.push_back(bytes({lead, trail}));
  }
  for (Encoding e :
       {Encoding::ShiftJis, Encoding::EucKr, Encoding::Big5, Encoding::Gbk, Encoding::Gb18030}) {
    expect_round_trip(e, pairs);
  }

  std::vector<std::string> euc_jp = pairs;
  std::vector<std::string> iso_2022_jp;
  for (unsigned lead = 0xA1; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
      euc_jp.push_back(bytes({0x8F, lead, trail}));
      // Each entry is decoded alone, so it carries its own escape. Taking off 0x80 maps A1..FE to
      // 21..7E.
      iso_2022_jp.push_back("\x1B$B" + bytes({lead - 0x80, trail - 0x80}));
    }
  }
  for (unsigned b = 0x21; b <= 0x5F; ++b) iso_2022_jp.push_back("\x1B(I" + bytes({b}));
  iso_2022_jp.push_back("\x1B(J\\~");
  expect_round_trip(Encoding::EucJp, euc_jp);
  expect_round_trip(Encoding::Iso2022Jp, iso_2022_jp);

  // Four-byte gb18030 sequences across the BMP ranges and the supplementary planes.
  std::vector<std::string> four;
  // Stepping the third byte by 5 gives 4 x 10 x 26 x 10 = 10,400 sequences and still reaches 0xFE.
  for (unsigned b1 = 0x81; b1 <= 0x84; ++b1) {
    for (unsigned b2 = 0x30; b2 <= 0x39; ++b2) {
      for (unsigned b3 = 0x81; b3 <= 0xFE; b3 += 5) {
        for (unsigned b4 = 0x30; b4 <= 0x39; ++b4) four.push_back(bytes({b1, b2, b3, b4}));
      }
    }
  }
  four.push_back(bytes({0xE3, 0x32, 0x9A, 0x35}));  // U+10FFFF
  expect_round_trip(Encoding::Gb18030, four);
  // Gbk shares the gb18030 decoder in the WHATWG standard, so these sequences yield characters
  // there too and encode() needs a form for them.
  expect_round_trip(Encoding::Gbk, four);
}

}  // namespace
}  // namespace vesk::source::whatwg
