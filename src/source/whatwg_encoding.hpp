#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/enum_names.hpp"

// The Encoding Standard's label lookup and decoders (no byte-order-mark sniffing): the
// text-encoding converter behind declared source encodings. Byte mappings are the standard's
// index tables, not the platform's iconv or ICU tables.
namespace vesk::source::whatwg {

// In the standard's order; scripts/gen_encoding_tables.mjs relies on it.
enum class Encoding : std::uint8_t {
  Utf8,
  Ibm866,
  Iso8859_2,
  Iso8859_3,
  Iso8859_4,
  Iso8859_5,
  Iso8859_6,
  Iso8859_7,
  Iso8859_8,
  Iso8859_8I,
  Iso8859_10,
  Iso8859_13,
  Iso8859_14,
  Iso8859_15,
  Iso8859_16,
  Koi8R,
  Koi8U,
  Macintosh,
  Windows874,
  Windows1250,
  Windows1251,
  Windows1252,
  Windows1253,
  Windows1254,
  Windows1255,
  Windows1256,
  Windows1257,
  Windows1258,
  XMacCyrillic,
  Gbk,
  Gb18030,
  Big5,
  EucJp,
  Iso2022Jp,
  ShiftJis,
  EucKr,
  Replacement,
  Utf16Be,
  Utf16Le,
  XUserDefined,
};
// The standard's names in lower case ("utf-8", "shift_jis", "windows-1252", ...).
VESK_ENUM_NAMES(Encoding, "utf-8", "ibm866", "iso-8859-2", "iso-8859-3", "iso-8859-4", "iso-8859-5",
                "iso-8859-6", "iso-8859-7", "iso-8859-8", "iso-8859-8-i", "iso-8859-10",
                "iso-8859-13", "iso-8859-14", "iso-8859-15", "iso-8859-16", "koi8-r", "koi8-u",
                "macintosh", "windows-874", "windows-1250", "windows-1251", "windows-1252",
                "windows-1253", "windows-1254", "windows-1255", "windows-1256", "windows-1257",
                "windows-1258", "x-mac-cyrillic", "gbk", "gb18030", "big5", "euc-jp", "iso-2022-jp",
                "shift_jis", "euc-kr", "replacement", "utf-16be", "utf-16le", "x-user-defined")
static_assert(util::enum_count<Encoding> == static_cast<std::size_t>(Encoding::XUserDefined) + 1);

// The encoding of a label; ASCII letters compare without regard to case. Absent when the text
// is not one of the standard's labels.
std::optional<Encoding> encoding_for_label(std::string_view label);

inline bool is_utf8(Encoding encoding) { return encoding == Encoding::Utf8; }

struct Decoded {
  std::string text;        // UTF-8; each malformed sequence became U+FFFD
  bool malformed = false;  // whether any malformed sequence was met
};

// Decodes the whole byte string with the encoding's decoder, without sniffing or removing a
// byte-order mark.
Decoded decode(Encoding encoding, std::string_view bytes);

// For bytes that decode without a malformed sequence, the byte offset just past the last byte
// the decoder read for each character it gave, in order; none for malformed bytes.
std::optional<std::vector<std::uint32_t>> character_ends(Encoding encoding,
                                                         std::string_view bytes);

// Encodes UTF-8 text so that `decode` gives exactly the same text back. The standard's encoder
// where it round-trips; every character the decoder can produce has a byte form (JIS X 0212 in
// EUC-JP, half-width katakana in ISO-2022-JP, the private-use block of Shift_JIS, four-byte
// sequences in GBK, UTF-16 code units). Absent when some character has no byte form that
// decodes back to it.
std::optional<std::string> encode(Encoding encoding, std::string_view text);

}  // namespace vesk::source::whatwg
