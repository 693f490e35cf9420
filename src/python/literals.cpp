/*
 * Turns the bodies of Python string literals into their values and prints constants the way
 * Python's repr does. Both escape decoders go to shared_escape first and then handle what is their
 * own: code points and character names for str, byte values for bytes. They append to the caller's
 * string and report a bad escape by returning false with a message. A str body with CR line breaks
 * has to pass through translate_newlines before decoding, because only an LF after a backslash
 * counts as a line continuation. The repr functions append too, so a caller can build a long dump
 * in one string.
 */
#include "python/literals.hpp"

#include <fmt/format.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>

#include "python/lexer.hpp"

namespace vesk::python::detail {

// Without a CR, translate_newlines would give back the same bytes, so a caller can test this first
// and skip the copy.
bool has_carriage_return(std::string_view text) {
  return text.find('\r') != std::string_view::npos;
}

std::string translate_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out.push_back('\n');
      // CR LF is one line break, so its LF is skipped: "a\r\nb\rc" becomes "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `from` and `to` are byte offsets into the literal's body, both inclusive: for a body of just \x4
// they are 0 and 2.
std::string unicode_error(std::size_t from, std::size_t to, std::string_view what) {
  return fmt::format(
      "(unicode error) 'unicodeescape' codec can't decode bytes in position {}-{}: {}", from, to,
      what);
}

struct NameAlias {
  std::string_view name;
  char32_t code;
};

// Must be sorted by name in byte order, with names in upper case, because lookup_name does a
// binary search with an upper-cased name.
constexpr NameAlias kNameAliases[] = {
#include "python/name_aliases.inc"
};

// Tries ICU's character names, then ICU's aliases, then kNameAliases; `out` is untouched when all
// three fail. Upper-casing makes \N{bullet} and \N{BULLET} find the same character.
bool lookup_name(std::string_view name, char32_t& out) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  UErrorCode status = U_ZERO_ERROR;
  UChar32 c = u_charFromName(U_UNICODE_CHAR_NAME, upper.c_str(), &status);
  if (U_SUCCESS(status) && c >= 0) {
    out = static_cast<char32_t>(c);
    return true;
  }
  // ICU functions do nothing when handed a failed status, so it is cleared before the second
  // lookup.
  status = U_ZERO_ERROR;
  c = u_charFromName(U_CHAR_NAME_ALIAS, upper.c_str(), &status);
  if (U_SUCCESS(status) && c >= 0) {
    out = static_cast<char32_t>(c);
    return true;
  }
  const NameAlias* end = std::end(kNameAliases);
  const NameAlias* it =
      std::lower_bound(std::begin(kNameAliases), end, std::string_view(upper),
                       [](const NameAlias& a, std::string_view n) { return a.name < n; });
  if (it != end && it->name == upper) {
    out = it->code;
    return true;
  }
  return false;
}

// An escape str and bytes literals share, read after its backslash: the escape's letter `c`,
// `i` past it and moved past the further digits of an octal escape.
struct SharedEscape {
  bool continuation = false;  // a backslash before a line break: stands for nothing
  unsigned value = 0;         // otherwise the code it stands for (an octal one up to 0o777)
};
// Returns nullopt, with `i` unchanged, for a letter that is no escape or that only one kind of
// literal knows; the caller then decides.
std::optional<SharedEscape> shared_escape(char c, std::string_view s, std::size_t& i) {
  const auto simple = [](char value) { return SharedEscape{false, static_cast<unsigned>(value)}; };
  switch (c) {
    case '\n': return SharedEscape{true, 0};
    case '\\': return simple('\\');
    case '\'': return simple('\'');
    case '"': return simple('"');
    case 'b': return simple('\b');
    case 'f': return simple('\f');
    case 't': return simple('\t');
    case 'n': return simple('\n');
    case 'r': return simple('\r');
    case 'v': return simple('\v');
    case 'a': return simple('\a');
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7': {
      auto value = static_cast<unsigned>(c - '0');
      // At most two more digits belong to the escape: \1234 is 0o123 (83) followed by the
      // character 4.
      for (int more = 0; more < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++more) {
        value = value * 8 + static_cast<unsigned>(s[i++] - '0');
      }
      return SharedEscape{false, value};
    }
    default: return std::nullopt;
  }
}

}  // namespace

// Appends to `out`; after a failure it still holds what was decoded before the bad escape.
bool decode_str_escapes(std::string_view s, std::string& out, std::string& error) {
  out.reserve(out.size() + s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    std::size_t run = i;
    while (run < n && s[run] != '\\') ++run;
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= n) break;
    // A backslash.
    if (i + 1 >= n) {
      out.push_back('\\');
      ++i;
      break;
    }
    auto c = static_cast<unsigned char>(s[i + 1]);
    // A non-ASCII character is no escape. Only the backslash is written here, and the next run
    // copies all the character's UTF-8 bytes together.
    if (c >= 0x80) {
      out.push_back('\\');
      ++i;
      continue;
    }
    std::size_t start = i;
    i += 2;
    if (const auto shared = shared_escape(static_cast<char>(c), s, i)) {
      if (!shared->continuation) append_utf8(out, shared->value);
      continue;
    }
    switch (c) {
      case 'x':
      case 'u':
      case 'U': {
        int digits = c == 'x' ? 2 : c == 'u' ? 4 : 8;
        char32_t v = 0;
        int got = 0;
        // Stops at the first non-digit, so `i - 1` is the last byte taken when the escape is too
        // short. Eight hex digits fill 32 bits exactly, so `v` can't wrap.
        while (got < digits && i < n && hex_value(s[i]) >= 0) {
          v = v * 16 + static_cast<char32_t>(hex_value(s[i]));
          ++i;
          ++got;
        }
        if (got < digits) {
          const char* what = c == 'x'   ? "truncated \\xXX escape"
                             : c == 'u' ? "truncated \\uXXXX escape"
                                        : "truncated \\UXXXXXXXX escape";
          error = unicode_error(start, i - 1, what);
          return false;
        }
        if (v > 0x10FFFF) {
          error = unicode_error(start, i - 1, "illegal Unicode character");
          return false;
        }
        append_utf8(out, v);
        break;
      }
      case 'N': {
        if (i >= n || s[i] != '{') {
          error = unicode_error(start, i - 1, "malformed \\N character escape");
          return false;
        }
        std::size_t close = s.find('}', i + 1);
        // An unclosed brace is reported up to the body's last byte, an empty \N{} up to its
        // opening brace.
        if (close == std::string_view::npos || close == i + 1) {
          error = unicode_error(start, (close == std::string_view::npos ? n : close) - 1,
                                "malformed \\N character escape");
          return false;
        }
        char32_t v = 0;
        if (!lookup_name(s.substr(i + 1, close - i - 1), v)) {
          error = unicode_error(start, close, "unknown Unicode character name");
          return false;
        }
        append_utf8(out, v);
        i = close + 1;
        break;
      }
      default:
        // Not an escape: the backslash stays.
        out.push_back('\\');
        out.push_back(static_cast<char>(c));
        break;
    }
  }
  return true;
}

bool decode_bytes_escapes(std::string_view s, std::string& out, std::string& error) {
  out.reserve(out.size() + s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    char ch = s[i];
    if (ch != '\\') {
      out.push_back(ch);
      ++i;
      continue;
    }
    if (i + 1 >= n) {
      error = "(value error) Trailing \\ in string";
      return false;
    }
    char c = s[i + 1];
    std::size_t start = i;
    i += 2;
    if (const auto shared = shared_escape(c, s, i)) {
      // An octal escape above 0o377 keeps its low eight bits: \401 is 257 and gives byte 1.
      if (!shared->continuation) out.push_back(static_cast<char>(shared->value & 0xFF));
      continue;
    }
    switch (c) {
      case 'x': {
        int hi = i < n ? hex_value(s[i]) : -1;
        int lo = i + 1 < n ? hex_value(s[i + 1]) : -1;
        if (hi < 0 || lo < 0) {
          error = fmt::format("(value error) invalid \\x escape at position {}", start);
          return false;
        }
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        break;
      }
      default:
        out.push_back('\\');
        out.push_back(c);
        break;
    }
  }
  return true;
}

void append_str_repr(std::string& out, std::string_view value) {
  bool has_single = value.find('\'') != std::string_view::npos;
  bool has_double = value.find('"') != std::string_view::npos;
  // Double quotes are used only where they save escaping: it's prints as "it's", while a value
  // with both kinds gets single quotes and \'.
  char quote = (has_single && !has_double) ? '"' : '\'';
  out.push_back(quote);
  std::size_t i = 0;
  while (i < value.size()) {
    std::size_t at = i;
    char32_t c = decode_utf8_at(value, i);
    if (c == static_cast<char32_t>(quote) || c == U'\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == U'\t') {
      out += "\\t";
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c == U'\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
    } else if (c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else if (is_printable(c)) {
      // Only characters from 0x80 up get here; a printable one is copied as its original bytes,
      // `at` to `i`.
      out.append(value.data() + at, i - at);
    } else if (c <= 0xFF) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
    } else if (c <= 0xFFFF) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out += fmt::format("\\U{:08x}", static_cast<unsigned>(c));
    }
  }
  out.push_back(quote);
}

void append_bytes_repr(std::string& out, std::string_view value) {
  bool has_single = value.find('\'') != std::string_view::npos;
  bool has_double = value.find('"') != std::string_view::npos;
  char quote = (has_single && !has_double) ? '"' : '\'';
  out.push_back('b');
  out.push_back(quote);
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (c == static_cast<unsigned char>(quote) || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      // Works byte by byte, so the UTF-8 form of é prints as \xc3\xa9.
      out += "\\r";
    } else if (c < 0x20 || c >= 0x7F) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back(quote);
}

namespace {

// Python's short float repr ('r' format); `add_dot_zero` as float repr does, not complex.
void format_short(std::string& out, double v, bool add_dot_zero) {
  if (std::isnan(v)) {
    out += "nan";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  // Without a precision, to_chars gives the fewest digits that read back as the same double; the
  // code below only places the point. 1234.5 arrives as 1.2345e+03.
  auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  bool negative = false;
  if (!sci.empty() && sci[0] == '-') {
    negative = true;
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  // from_chars takes a minus sign but no plus, so the plus is stepped over.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  // Position of the point within `digits`: 1234.5 has digits 12345 and exponent 3, so `decpt` is
  // 4.
  int decpt = exponent + 1;
  int ndigits = static_cast<int>(digits.size());
  if (negative) out.push_back('-');
  // 0.0001 has decpt -3 and prints in full, 0.00001 has -4 and prints as 1e-05; 1e16 has 17 and
  // prints as 1e+16.
  if (decpt <= -4 || decpt > 16) {
    out.push_back(digits[0]);
    if (ndigits > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    int exp = decpt - 1;
    out += fmt::format("e{}{:02d}", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
  } else if (decpt <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-decpt), '0');
    out += digits;
  } else if (decpt >= ndigits) {
    // A whole number: 100 has the single digit 1 and decpt 3, so two zeros follow, then ".0" for a
    // float.
    out += digits;
    out.append(static_cast<std::size_t>(decpt - ndigits), '0');
    if (add_dot_zero) out += ".0";
  } else {
    out.append(digits, 0, static_cast<std::size_t>(decpt));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(decpt), std::string::npos);
  }
}

}  // namespace

void append_float_repr(std::string& out, double value) { format_short(out, value, true); }

void append_complex_repr(std::string& out, double imag) {
  format_short(out, imag, false);
  out.push_back('j');
}

// Goes through ICU's UTF-16 string and back; the ligature U+FB01 becomes the two letters fi. If
// ICU reports a failure, the text comes back unchanged and the caller isn't told.
std::string nfkc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || normalizer == nullptr) return std::string(text);
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString result = normalizer->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  result.toUTF8String(out);
  return out;
}

}  // namespace vesk::python::detail
