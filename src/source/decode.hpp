#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source/whatwg_encoding.hpp"
#include "util/result.hpp"

// Decoding of Python source bytes: UTF-8 byte-order mark, PEP 263 coding declaration, Python
// codec names mapped onto the Encoding Standard's encodings.
namespace vesk::source {

struct DecodedSource {
  std::string text;      // UTF-8, without the byte-order mark
  std::string encoding;  // lower-case name of the encoding used
  bool byte_order_mark = false;
};

// How the bytes of a file with a given declaration are decoded.
struct DecodingPlan {
  enum class Kind {
    Utf8,        // strict UTF-8
    Latin1,      // one character per byte
    Iso8859_9,   // windows-1254 with the C1 bytes passed through
    Iso8859_11,  // windows-874 with the C1 bytes passed through
    Converter,   // the Encoding Standard's decoder for `encoding`
    Unsupported,
  };
  Kind kind = Kind::Unsupported;
  whatwg::Encoding encoding = whatwg::Encoding::Utf8;  // for Converter only

  bool operator==(const DecodingPlan&) const = default;
};

// Decodes one file's bytes. The error is the message of the file's MLC000 diagnostic.
Result<DecodedSource, std::string> decode_source(std::string_view bytes);
// The same; UTF-8 text takes over the buffer of `bytes` (left empty or unchanged).
Result<DecodedSource, std::string> decode_source(std::string&& bytes);

// Strict UTF-8. Fails with the offset of the first byte of the first invalid or truncated
// sequence.
Result<DecodedSource, std::string> decode_utf8(std::string_view bytes, bool byte_order_mark);

// The encoding name a PEP 263 declaration on this line names (case kept), if any.
std::optional<std::string_view> find_coding_cookie(std::string_view line);

// Python's codec-name normalization: ASCII letters and digits kept (lower-cased), every other
// run between them becomes one "_", runs at either end dropped.
std::string normalize_encoding_name(std::string_view declared);

DecodingPlan resolve_declared_encoding(std::string_view declared);

// Latin-1: the code point of every character is the byte's value.
std::string decode_single_byte(std::string_view bytes);

// `encoding` (windows-1254 or windows-874) for every run of bytes outside 0x80-0x9F; those bytes
// become the C1 controls U+0080-U+009F. Nothing when the converter meets a malformed sequence.
std::optional<std::string> decode_with_c1_passthrough(whatwg::Encoding encoding,
                                                      std::string_view bytes);

// Where each character of the text decoded from `content` (the bytes after any byte-order mark)
// with the named encoding (a `DecodedSource::encoding`) starts, then the offset past the last
// character; a character a decoder gives without reading a byte of its own (the second of a
// pair) starts where the one before it ends. None for an unknown name or malformed bytes.
std::optional<std::vector<std::uint32_t>> character_starts(std::string_view encoding,
                                                           std::string_view content);

}  // namespace vesk::source
