/*
 * Turns the bytes of a Python source file into text, choosing the encoding the way Python does.
 * `decode_bytes` strips a UTF-8 byte order mark, looks for a coding cookie in the first two lines,
 * resolves the declared name to a `DecodingPlan` and runs the decoder that the plan names; without
 * a cookie the file is read as UTF-8. Both `decode_source` overloads go through it and differ only
 * in whether the input buffer may be reused. `character_starts` takes the encoding name recorded
 * in the result and finds where each character begins in the encoded bytes.
 */
#include "source/decode.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "util/unicode.hpp"

namespace vesk::source {

namespace {

bool in_range(unsigned value, unsigned low, unsigned high) { return value >= low && value <= high; }

// The characters a declared name may consist of; the first other one ends it, so "utf-8 -*-"
// yields "utf-8".
bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// Narrower than `is_name_char`: to `normalize_encoding_name`, "-", "_" and "." are separators.
bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Python accepts these spellings for ISO-8859-1, ISO-8859-9 and ISO-8859-11, where the Encoding
// Standard would read windows code pages instead.
constexpr std::array<std::string_view, 13> kLatin1Names = {
    "l1",      "8859",      "latin",      "cp819",      "latin1",      "ibm819",          "latin_1",
    "iso8859", "iso8859_1", "iso_8859_1", "iso_ir_100", "csisolatin1", "iso_8859_1_1987",
};
constexpr std::array<std::string_view, 7> kIso8859_9Names = {
    "l5", "latin5", "iso8859_9", "iso_8859_9", "iso_ir_148", "csisolatin5", "iso_8859_9_1989",
};
constexpr std::array<std::string_view, 4> kIso8859_11Names = {
    "thai",
    "iso8859_11",
    "iso_8859_11",
    "iso_8859_11_2001",
};

// `normalized` is compared with the output of `normalize_encoding_name`, so it must be lower case
// with single underscores; `label` is what the Encoding Standard lookup is given.
struct Alias {
  std::string_view normalized;
  std::string_view label;
};

// Python codec names and aliases (normalized) that are not Encoding Standard labels themselves.
constexpr Alias kPythonAliases[] = {
    {"u8", "utf-8"},
    {"cp65001", "utf-8"},
    {"iso_8859_2_1987", "iso-8859-2"},
    {"iso_8859_3_1988", "iso-8859-3"},
    {"iso_8859_4_1988", "iso-8859-4"},
    {"iso_8859_5_1988", "iso-8859-5"},
    {"iso_8859_6_1987", "iso-8859-6"},
    {"iso_8859_7_1987", "iso-8859-7"},
    {"iso_8859_8_1988", "iso-8859-8"},
    {"iso_8859_10_1992", "iso-8859-10"},
    {"l7", "iso-8859-13"},
    {"latin7", "iso-8859-13"},
    {"l8", "iso-8859-14"},
    {"latin8", "iso-8859-14"},
    {"iso_celtic", "iso-8859-14"},
    {"iso_ir_199", "iso-8859-14"},
    {"iso_8859_14_1998", "iso-8859-14"},
    {"latin9", "iso-8859-15"},
    {"l10", "iso-8859-16"},
    {"latin10", "iso-8859-16"},
    {"iso_ir_226", "iso-8859-16"},
    {"iso_8859_16_2001", "iso-8859-16"},
    {"cp874", "windows-874"},
    {"tis620", "windows-874"},
    {"tis_620", "windows-874"},
    {"maccyrillic", "x-mac-cyrillic"},
    {"mac_cyrillic", "x-mac-cyrillic"},
    {"macroman", "macintosh"},
    {"mac_roman", "macintosh"},
    {"iso2022jp", "iso-2022-jp"},
    {"iso2022_jp", "iso-2022-jp"},
    {"ujis", "euc-jp"},
    {"eucjp", "euc-jp"},
    {"u_jis", "euc-jp"},
    {"uhc", "euc-kr"},
    {"cp949", "euc-kr"},
    {"ms949", "euc-kr"},
    {"euckr", "euc-kr"},
    {"ks_c_5601", "euc-kr"},
    {"ks_x_1001", "euc-kr"},
    {"cp950", "big5"},
    {"big5_tw", "big5"},
    {"cp936", "gbk"},
    {"ms936", "gbk"},
    {"euccn", "gbk"},
    {"euc_cn", "gbk"},
    {"eucgb2312_cn", "gbk"},
    {"cp932", "shift_jis"},
    {"mskanji", "shift_jis"},
    {"ms_kanji", "shift_jis"},
    {"shiftjis", "shift_jis"},
    {"windows_31j", "shift_jis"},
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<DecodingPlan> plan_for_label(std::string_view label) {
  const auto encoding = whatwg::encoding_for_label(label);
  if (!encoding) return std::nullopt;
  // UTF-8 is kept apart from the converters so that its bytes are only checked and then kept, not
  // converted.
  if (whatwg::is_utf8(*encoding)) return DecodingPlan{DecodingPlan::Kind::Utf8, *encoding};
  return DecodingPlan{DecodingPlan::Kind::Converter, *encoding};
}

// Line 1 (without its line end) is blank or a comment: spaces, tabs and form feeds, then the
// end or "#".
bool is_blank_or_comment(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\f')) ++i;
  return i == line.size() || line[i] == '#';
}

}  // namespace

Result<DecodedSource, std::string> decode_utf8(std::string_view bytes, bool byte_order_mark) {
  // Expects the bytes after any mark; `byte_order_mark` is just passed on to the result. The
  // offset in the message counts from the start of `bytes`.
  if (const auto invalid = util::first_invalid_utf8(bytes)) {
    return make_err(
        fmt::format("cannot decode file as utf-8 (invalid byte at offset {})", *invalid));
  }
  return DecodedSource{std::string(bytes), "utf-8", byte_order_mark};
}

// Returns the declared name as a view into `line`, so it lives no longer than the line's buffer.
// The line must be a comment with nothing but blanks before it. "# -*- coding: latin-1 -*-" gives
// "latin-1", and "# encoding=utf8" gives "utf8", because "coding" is also found inside a longer
// word.
std::optional<std::string_view> find_coding_cookie(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\f')) ++i;
  if (i == line.size() || line[i] != '#') return std::nullopt;
  constexpr std::string_view kCoding = "coding";
  for (std::size_t at = line.find(kCoding, i); at != std::string_view::npos;
       at = line.find(kCoding, at + 1)) {
    std::size_t p = at + kCoding.size();
    // The separator must follow at once: "coding : x" does not count, and the search goes on
    // further right in the same line.
    if (p >= line.size() || (line[p] != ':' && line[p] != '=')) continue;
    ++p;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    const std::size_t start = p;
    while (p < line.size() && is_name_char(line[p])) ++p;
    // With no name after the separator, a later "coding" in the line may still match.
    if (p > start) return line.substr(start, p - start);
  }
  return std::nullopt;
}

std::string normalize_encoding_name(std::string_view declared) {
  std::string out;
  bool pending_separator = false;
  for (char c : declared) {
    if (is_ascii_alnum(c)) {
      // A separator is written only when another letter or digit follows and something precedes
      // it. Runs thus shrink to one underscore and those at either end vanish: "ISO-8859-1"
      // becomes "iso_8859_1", "--Latin..1-" becomes "latin_1".
      if (pending_separator && !out.empty()) out.push_back('_');
      pending_separator = false;
      out.push_back((c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c);
    } else {
      pending_separator = true;
    }
  }
  return out;
}

DecodingPlan resolve_declared_encoding(std::string_view declared) {
  const std::string normalized = normalize_encoding_name(declared);
  // These three tables come before the label lookup, which would accept some of the same names and
  // answer with a windows code page. Their plans carry a kind only; `encoding` is read just for
  // `Converter`.
  if (contains(kLatin1Names, normalized)) return {DecodingPlan::Kind::Latin1};
  if (contains(kIso8859_9Names, normalized)) return {DecodingPlan::Kind::Iso8859_9};
  if (contains(kIso8859_11Names, normalized)) return {DecodingPlan::Kind::Iso8859_11};
  // The name as written goes first, then the Python aliases, then the hyphenated form. The last
  // step catches spellings such as "iso_8859_15", which becomes the label "iso-8859-15".
  if (auto plan = plan_for_label(declared)) return *plan;
  for (const auto& alias : kPythonAliases) {
    if (alias.normalized == normalized) {
      if (auto plan = plan_for_label(alias.label)) return *plan;
    }
  }
  std::string hyphenated = normalized;
  std::replace(hyphenated.begin(), hyphenated.end(), '_', '-');
  if (auto plan = plan_for_label(hyphenated)) return *plan;
  return {DecodingPlan::Kind::Unsupported};
}

std::string decode_single_byte(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    // Latin-1 bytes equal their code points, so none can fail, and those from 0x80 up take two
    // bytes of UTF-8. 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29). The unsigned cast keeps
    // the shift from working on a negative char.
    const unsigned b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(char(0xC0 | (b >> 6)));
      out.push_back(char(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

std::optional<std::string> decode_with_c1_passthrough(whatwg::Encoding encoding,
                                                      std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const unsigned b = static_cast<unsigned char>(bytes[i]);
    // The ISO encodings have control characters at 0x80 to 0x9F where the windows code pages have
    // mostly printable ones. Such a byte is written as the code point of the same value: 0x85
    // becomes C2 85 and not an ellipsis.
    if (in_range(b, 0x80, 0x9F)) {
      out.push_back(char(0xC2));
      out.push_back(char(b));
      ++i;
      continue;
    }
    // The byte at `i` is outside the control range here, so the stretch holds at least one byte
    // and the outer loop advances.
    std::size_t end = i;
    while (end < n && !in_range(static_cast<unsigned char>(bytes[end]), 0x80, 0x9F)) ++end;
    auto decoded = whatwg::decode(encoding, bytes.substr(i, end - i));
    // A byte the code page leaves unassigned, such as 0xDB in windows-874, fails the whole text.
    if (decoded.malformed) return std::nullopt;
    out += decoded.text;
    i = end;
  }
  return out;
}

namespace {

// `owned`, when given, holds the same bytes as `bytes`; UTF-8 text then takes its buffer over
// instead of copying it.
Result<DecodedSource, std::string> decode_bytes(std::string_view bytes, std::string* owned) {
  bool bom = false;
  std::string_view content = bytes;
  if (content.size() >= 3 && content.substr(0, 3) == "\xEF\xBB\xBF") {
    bom = true;
    content.remove_prefix(3);
  }
  const auto utf8 = [&]() -> Result<DecodedSource, std::string> {
    // Invalid bytes also take the copying path, because `decode_utf8` words the error; the owned
    // buffer is given up only once success is certain.
    if (owned == nullptr || !util::is_valid_utf8(content)) return decode_utf8(content, bom);
    // `content` views this buffer, so it must not be read after the move. The buffer still begins
    // with the mark, which is why three bytes are erased.
    std::string text = std::move(*owned);
    if (bom) text.erase(0, 3);
    return DecodedSource{std::move(text), "utf-8", bom};
  };

  // A line ends at LF, CR LF or a lone CR, as Python reads source lines.
  const std::size_t end1 = content.find_first_of("\r\n");
  const std::string_view line1 = content.substr(0, end1);
  // Invalid UTF-8 in the first line ends the search for a cookie: the call fails and reports the
  // offending byte.
  if (!util::is_valid_utf8(line1)) return utf8();

  std::optional<std::string_view> declared = find_coding_cookie(line1);
  if (!declared && end1 != std::string_view::npos && is_blank_or_comment(line1)) {
    const std::string_view rest =
        content.substr(content.compare(end1, 2, "\r\n") == 0 ? end1 + 2 : end1 + 1);
    const std::string_view line2 = rest.substr(0, rest.find_first_of("\r\n"));
    // An invalid second line is not searched, so `declared` stays empty and the UTF-8 path below
    // reports the error.
    if (util::is_valid_utf8(line2)) declared = find_coding_cookie(line2);
  }
  if (!declared) return utf8();

  const DecodingPlan plan = resolve_declared_encoding(*declared);
  if (plan.kind == DecodingPlan::Kind::Unsupported) {
    return make_err(
        fmt::format("source encoding {} is not supported by vesk; the file is skipped", *declared));
  }
  // A mark goes only with a declaration that resolves to UTF-8, under whichever alias.
  if (bom && plan.kind != DecodingPlan::Kind::Utf8) {
    return make_err(fmt::format(
        "declared encoding {} conflicts with the UTF-8 byte order mark; Python rejects this file "
        "(encoding problem: {} with BOM)",
        *declared, *declared));
  }
  const auto cannot_decode = [&] {
    return make_err(fmt::format("cannot decode file with declared encoding {}", *declared));
  };
  switch (plan.kind) {
    case DecodingPlan::Kind::Utf8: return utf8();
    case DecodingPlan::Kind::Latin1:
      // `character_starts` compares this name and the two ISO names below literally, so they have
      // to change together.
      return DecodedSource{decode_single_byte(content), "latin-1", bom};
    case DecodingPlan::Kind::Iso8859_9:
    case DecodingPlan::Kind::Iso8859_11: {
      const bool turkish = plan.kind == DecodingPlan::Kind::Iso8859_9;
      auto text = decode_with_c1_passthrough(
          turkish ? whatwg::Encoding::Windows1254 : whatwg::Encoding::Windows874, content);
      if (!text) return cannot_decode();
      return DecodedSource{std::move(*text), turkish ? "iso-8859-9" : "iso-8859-11", bom};
    }
    case DecodingPlan::Kind::Converter: {
      auto decoded = whatwg::decode(plan.encoding, content);
      if (decoded.malformed) return cannot_decode();
      // The recorded name is the encoding's own and not the spelling in the file, which may be an
      // alias that the label lookup in `character_starts` does not know.
      return DecodedSource{std::move(decoded.text), std::string(util::enum_name(plan.encoding)),
                           bom};
    }
    // Already turned away above; listed so that the switch names each kind.
    case DecodingPlan::Kind::Unsupported: break;
  }
  return cannot_decode();
}

}  // namespace

std::optional<std::vector<std::uint32_t>> character_starts(std::string_view encoding,
                                                           std::string_view content) {
  // Stays empty for the single-byte encodings, which need no converter to find their characters.
  std::optional<whatwg::Encoding> converter;
  if (encoding == "latin-1") {
    // One byte a character.
  } else if (encoding == "iso-8859-9" || encoding == "iso-8859-11") {
    // Windows-1254 and windows-874 are single-byte too, and so are the C1 bytes passed through.
    if (!decode_with_c1_passthrough(encoding == "iso-8859-9" ? whatwg::Encoding::Windows1254
                                                             : whatwg::Encoding::Windows874,
                                    content)) {
      return std::nullopt;
    }
  } else if (converter = whatwg::encoding_for_label(encoding); !converter) {
    return std::nullopt;
  }
  // Holds one entry more than there are characters, the last being the end of `content`. Three
  // Latin-1 bytes give 0, 1, 2, 3, and empty content gives just 0.
  std::vector<std::uint32_t> starts{0};
  if (!converter) {
    starts.reserve(content.size() + 1);
    for (std::size_t i = 1; i <= content.size(); ++i) starts.push_back(std::uint32_t(i));
    return starts;
  }
  auto ends = whatwg::character_ends(*converter, content);
  if (!ends) return std::nullopt;
  // The end of each character is the start of the next, so the ends follow the leading 0 directly.
  starts.insert(starts.end(), ends->begin(), ends->end());
  return starts;
}

Result<DecodedSource, std::string> decode_source(std::string_view bytes) {
  return decode_bytes(bytes, nullptr);
}

Result<DecodedSource, std::string> decode_source(std::string&& bytes) {
  // The view and the pointer name the same buffer, as `decode_bytes` requires. After a UTF-8
  // result the caller's string has been moved from.
  const std::string_view view = bytes;
  return decode_bytes(view, &bytes);
}

}  // namespace vesk::source
