#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The encoding of a label; ASCII letters compare without regard to case. Absent when the text
// is not one of the standard's labels.
std::optional<Encoding> encoding_for_label(std::string_view label);

// The standard's name in lower case ("utf-8", "shift_jis", "windows-1252", ...).
std::string_view encoding_name(Encoding encoding);

inline bool is_utf8(Encoding encoding) { return encoding == Encoding::Utf8; }

struct Decoded {
  std::string text;        // UTF-8; each malformed sequence became U+FFFD
  bool malformed = false;  // whether any malformed sequence was met
};

// Decodes the whole byte string with the encoding's decoder, without sniffing or removing a
// byte-order mark.
Decoded decode(Encoding encoding, std::string_view bytes);

// Encodes UTF-8 text so that `decode` gives exactly the same text back. The standard's encoder
// where it round-trips; every character the decoder can produce has a byte form (JIS X 0212 in
// EUC-JP, half-width katakana in ISO-2022-JP, the private-use block of Shift_JIS, four-byte
// sequences in GBK, UTF-16 code units). Absent when some character has no byte form that
// decodes back to it.
std::optional<std::string> encode(Encoding encoding, std::string_view text);

}  // namespace vesk::source::whatwg
