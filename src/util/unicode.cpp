/*
 * Decodes, checks, encodes and quotes UTF-8, with ICU supplying character properties,
 * normalisation and case mapping. Loops that decode advance by the length reported for each
 * sequence, so ill-formed bytes are stepped over too. Validation stops at the first bad sequence,
 * while decoding puts U+FFFD in its place. ICU's lengths are 32-bit, so texts passed to the
 * decoding and converting functions must stay below 2 GiB.
 */
#include "util/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

#include "util/invariant.hpp"

namespace vesk::util {
namespace {

// The top bit of each of eight bytes. A byte is ASCII exactly when that bit is clear, so the test
// holds in either byte order.
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

}  // namespace

Decoded decode_utf8(std::string_view text, std::size_t offset) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t i = static_cast<int32_t>(offset);
  int32_t length = static_cast<int32_t>(text.size());
  UChar32 c;
  // The macro moves `i` past what it decoded, so the distance from `offset` is the sequence's
  // length.
  U8_NEXT_OR_FFFD(s, i, length, c);
  return {static_cast<char32_t>(c), static_cast<std::size_t>(i) - offset};
}

bool is_ascii(std::string_view bytes) {
  std::size_t i = 0;
  std::uint64_t high = 0;
  for (; i + sizeof(std::uint64_t) <= bytes.size(); i += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    // memcpy because the text may start at any address, where reading through a word pointer would
    // be undefined.
    std::memcpy(&word, bytes.data() + i, sizeof word);
    high |= word;
  }
  // The last bytes, fewer than eight, fall into the lowest byte of `high`, which the mask covers
  // as well.
  for (; i < bytes.size(); ++i) high |= static_cast<unsigned char>(bytes[i]);
  return (high & kHighBits) == 0;
}

std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  // ICU's index type is 32-bit; walk in a 64-bit loop and decode sequence by sequence.
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    // ASCII a word at a time: paths and names are mostly that.
    std::uint64_t word = 0;
    if (i + sizeof word <= n && (std::memcpy(&word, s + i, sizeof word), word & kHighBits) == 0) {
      i += sizeof word;
      continue;
    }
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    // No sequence is longer than four bytes, so this window holds any whole one and keeps ICU's
    // index small. Near the end it shrinks, and a sequence cut off there counts as ill-formed.
    std::size_t window = n - i < 4 ? n - i : 4;
    int32_t j = 0;
    UChar32 c;
    U8_NEXT(s + i, j, static_cast<int32_t>(window), c);
    // U8_NEXT reports an ill-formed sequence as a negative value; `i` still marks where it starts.
    if (c < 0) return i;
    i += static_cast<std::size_t>(j);
  }
  return std::nullopt;
}

void append_utf8(std::string& out, char32_t value) {
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
  if (value < 0x80) {
    out.push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    // The lead byte takes the bits above the low six: U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29
    // = A9.
    out.push_back(static_cast<char>(0xC0 | (value >> 6)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (value >> 12)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (value >> 18)));
    out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : decode_utf8(text, i).length;
    ++count;
  }
  return count;
}

bool is_white_space(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}
bool is_alphabetic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}
bool is_letter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }
bool is_numeric(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0; }
bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }
bool is_xid_start(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_START);
}
bool is_xid_continue(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_CONTINUE);
}
bool is_grapheme_extend(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
}

bool is_bidi_control(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_BIDI_CONTROL);
}

bool is_printable(char32_t c) {
  // U+0020 is in category Zs, which the mask below hides, so it has to be let through first.
  if (c == U' ') return true;
  if (c > 0x10FFFF) return false;
  constexpr uint32_t hidden = U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK |
                              U_GC_CN_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK | U_GC_ZS_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & hidden) == 0;
}

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    Decoded d = decode_utf8(text, i);
    if (!is_white_space(d.value)) break;
    i += d.length;
  }
  return text.substr(i);
}

std::string_view trim_white_space_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last sequence (at most 4 bytes back).
    std::size_t start = end - 1;
    // Continuation bytes have the form 10xxxxxx; the limit of four keeps a long run of stray ones
    // from being walked again and again.
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    Decoded d = decode_utf8(text, start);
    // The sequence must end exactly at `end`. For a space followed by a stray 0x80, the step back
    // lands on the space, which decodes to length 1 and not 2, so trimming stops and both bytes
    // stay.
    if (start + d.length != end || !is_white_space(d.value)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

namespace {

icu::UnicodeString to_icu(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string from_icu(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string nfkc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU owns this shared instance, so it is not deleted here.
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
  VESK_ASSERT(U_SUCCESS(status), "ICU NFKC data unavailable");
  icu::UnicodeString result = normalizer->normalize(to_icu(text), status);
  VESK_ASSERT(U_SUCCESS(status), "ICU NFKC normalisation failed");
  return from_icu(result);
}

std::string to_lower(std::string_view text) {
  icu::UnicodeString s = to_icu(text);
  s.toLower(icu::Locale::getRoot());
  return from_icu(s);
}

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    // Printable ASCII that needs no escape is copied without decoding.
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      out.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    Decoded d = decode_utf8(text, i);
    char32_t c = d.value;
    switch (c) {
      case U'\0': out.append("\\0"); break;
      case U'\t': out.append("\\t"); break;
      case U'\r': out.append("\\r"); break;
      case U'\n': out.append("\\n"); break;
      case U'\\': out.append("\\\\"); break;
      case U'"': out.append("\\\""); break;
      default:
        // A grapheme-extending character, such as a combining accent, would attach to the
        // character or quote before it, so it is escaped even when printable.
        if (is_grapheme_extend(c) || !is_printable(c)) {
          out.append("\\u{");
          // Six hex digits reach U+10FFFF. Leading zeros are skipped down to the last digit, which
          // is always written: U+200B stops at shift 12 and gives 200b.
          int shift = 20;
          while (shift > 0 && ((c >> shift) & 0xF) == 0) shift -= 4;
          for (; shift >= 0; shift -= 4) out.push_back(hex[(c >> shift) & 0xF]);
          out.push_back('}');
        } else {
          // Ill-formed bytes arrive here as U+FFFD, which is printable, so the quoted text is
          // valid UTF-8 whatever the input.
          append_utf8(out, c);
        }
    }
    i += d.length;
  }
  out.push_back('"');
}

std::string quote_text(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // Only a first guess: a bad byte can become the three bytes of U+FFFD, so the string may still
  // grow.
  out.reserve(bytes.size() + 8);
  for (char32_t c : Utf8View(bytes)) append_utf8(out, c);
  return out;
}

}  // namespace vesk::util
