#include "python/token.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "python/lexer.hpp"

namespace vesk::python {

TokenStream tokenize(std::string_view text) {
  detail::LexResult r = detail::lex(text, detail::LexMode::Public);
  TokenStream out;
  out.tokens = std::move(r.tokens);
  out.error = std::move(r.error);
  return out;
}

namespace {

struct KindInfo {
  std::string_view name;
  std::string_view spelling;
};

constexpr KindInfo kKindInfo[kTokenKindCount] = {
    {"EndOfFile", ""},
    {"Name", ""},
    {"Int", ""},
    {"Float", ""},
    {"Complex", ""},
    {"String", ""},
    {"Newline", ""},
    {"NonLogicalNewline", ""},
    {"Indent", ""},
    {"Dedent", ""},
    {"Comment", ""},
    {"Lpar", "("},
    {"Rpar", ")"},
    {"Lsqb", "["},
    {"Rsqb", "]"},
    {"Colon", ":"},
    {"Comma", ","},
    {"Semi", ";"},
    {"Plus", "+"},
    {"Minus", "-"},
    {"Star", "*"},
    {"Slash", "/"},
    {"Vbar", "|"},
    {"Amper", "&"},
    {"Less", "<"},
    {"Greater", ">"},
    {"Equal", "="},
    {"Dot", "."},
    {"Percent", "%"},
    {"Lbrace", "{"},
    {"Rbrace", "}"},
    {"EqEqual", "=="},
    {"NotEqual", "!="},
    {"LessEqual", "<="},
    {"GreaterEqual", ">="},
    {"Tilde", "~"},
    {"CircumFlex", "^"},
    {"LeftShift", "<<"},
    {"RightShift", ">>"},
    {"DoubleStar", "**"},
    {"DoubleStarEqual", "**="},
    {"PlusEqual", "+="},
    {"MinusEqual", "-="},
    {"StarEqual", "*="},
    {"SlashEqual", "/="},
    {"PercentEqual", "%="},
    {"AmperEqual", "&="},
    {"VbarEqual", "|="},
    {"CircumflexEqual", "^="},
    {"LeftShiftEqual", "<<="},
    {"RightShiftEqual", ">>="},
    {"DoubleSlash", "//"},
    {"DoubleSlashEqual", "//="},
    {"ColonEqual", ":="},
    {"At", "@"},
    {"AtEqual", "@="},
    {"Rarrow", "->"},
    {"Ellipsis", "..."},
    {"Exclamation", "!"},
    {"False", "False"},
    {"None", "None"},
    {"True", "True"},
    {"And", "and"},
    {"As", "as"},
    {"Assert", "assert"},
    {"Async", "async"},
    {"Await", "await"},
    {"Break", "break"},
    {"Class", "class"},
    {"Continue", "continue"},
    {"Def", "def"},
    {"Del", "del"},
    {"Elif", "elif"},
    {"Else", "else"},
    {"Except", "except"},
    {"Finally", "finally"},
    {"For", "for"},
    {"From", "from"},
    {"Global", "global"},
    {"If", "if"},
    {"Import", "import"},
    {"In", "in"},
    {"Is", "is"},
    {"Lambda", "lambda"},
    {"Nonlocal", "nonlocal"},
    {"Not", "not"},
    {"Or", "or"},
    {"Pass", "pass"},
    {"Raise", "raise"},
    {"Return", "return"},
    {"Try", "try"},
    {"While", "while"},
    {"With", "with"},
    {"Yield", "yield"},
    {"Match", "match"},
    {"Case", "case"},
    {"Type", "type"},
    {"FStringStart", ""},
    {"FStringMiddle", ""},
    {"FStringEnd", ""},
};

}  // namespace

std::string_view token_kind_name(TokenKind kind) {
  auto i = static_cast<int>(kind);
  return i < kTokenKindCount ? kKindInfo[i].name : std::string_view{};
}

std::string_view token_kind_spelling(TokenKind kind) {
  auto i = static_cast<int>(kind);
  return i < kTokenKindCount ? kKindInfo[i].spelling : std::string_view{};
}

StringTokenParts string_token_parts(std::string_view source, const Token& token) {
  StringTokenParts parts;
  std::string_view text = token_text(source, token);
  std::size_t prefix = std::min<std::size_t>(token.prefix_length, text.size());
  std::size_t quote = (token.flags & kTokenTriple) ? 3 : 1;
  parts.prefix = text.substr(0, prefix);
  parts.kind = token.string_kind;
  parts.triple_quoted = (token.flags & kTokenTriple) != 0;
  if (text.size() >= prefix + 2 * quote) {
    parts.body = text.substr(prefix + quote, text.size() - prefix - 2 * quote);
  }
  return parts;
}

namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string integer_literal_decimal(std::string_view literal) {
  int base = 10;
  std::size_t i = 0;
  if (literal.size() >= 2 && literal[0] == '0') {
    char p = literal[1];
    if (p == 'x' || p == 'X') base = 16;
    if (p == 'o' || p == 'O') base = 8;
    if (p == 'b' || p == 'B') base = 2;
    if (base != 10) i = 2;
  }
  std::string digits;
  digits.reserve(literal.size());
  for (; i < literal.size(); ++i) {
    if (literal[i] != '_') digits.push_back(literal[i]);
  }
  if (base == 10) {
    std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return "0";
    return digits.substr(first);
  }
  // Little-endian limbs of nine decimal digits; digits are taken in chunks whose multiplier
  // stays below 2^30 so that limb * multiplier + carry fits 64 bits.
  constexpr std::uint64_t kLimb = 1000000000ULL;
  int bits = base == 16 ? 4 : base == 8 ? 3 : 1;
  int per_chunk = 28 / bits;
  std::vector<std::uint32_t> limbs{0};
  std::size_t pos = 0;
  while (pos < digits.size()) {
    std::size_t take = std::min<std::size_t>(per_chunk, digits.size() - pos);
    std::uint64_t chunk = 0;
    for (std::size_t k = 0; k < take; ++k) {
      int d = digit_value(digits[pos + k]);
      chunk = (chunk << bits) | static_cast<std::uint64_t>(d < 0 ? 0 : d);
    }
    std::uint64_t mult = 1ULL << (bits * take);
    std::uint64_t carry = chunk;
    for (auto& limb : limbs) {
      std::uint64_t v = limb * mult + carry;
      limb = static_cast<std::uint32_t>(v % kLimb);
      carry = v / kLimb;
    }
    while (carry) {
      limbs.push_back(static_cast<std::uint32_t>(carry % kLimb));
      carry /= kLimb;
    }
    pos += take;
  }
  std::string out = std::to_string(limbs.back());
  for (std::size_t k = limbs.size() - 1; k-- > 0;) {
    std::string part = std::to_string(limbs[k]);
    out.append(9 - part.size(), '0');
    out += part;
  }
  return out;
}

double float_literal_value(std::string_view literal) {
  std::string clean;
  clean.reserve(literal.size());
  for (char c : literal) {
    if (c == '_' || c == 'j' || c == 'J') continue;
    clean.push_back(c);
  }
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(clean.c_str(), &end);
  return v;
}

namespace {

// A text between double quotes with backslash escapes; characters that are not printable or
// that extend the preceding one as \u{hex}.
void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = i;
    char32_t c = detail::decode_utf8_at(text, i);
    switch (c) {
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    bool extend = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
    if (extend || !detail::is_printable(c)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      out.append(text.data() + at, i - at);
    }
  }
  out.push_back('"');
}

void append_float_form(std::string& out, double v) {
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  double a = std::fabs(v);
  char buf[64];
  if (a != 0.0 && (a >= 1e16 || a < 1e-4)) {
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    std::size_t e = sci.find('e');
    out.append(sci.substr(0, e));
    out.push_back('e');
    std::string_view exp = sci.substr(e + 1);
    if (!exp.empty() && exp[0] == '+') exp.remove_prefix(1);
    bool negative = !exp.empty() && exp[0] == '-';
    if (negative) exp.remove_prefix(1);
    while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
    if (negative) out.push_back('-');
    out.append(exp);
    return;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string_view fixed(buf, static_cast<std::size_t>(r.ptr - buf));
  out.append(fixed);
  if (fixed.find('.') == std::string_view::npos) out += ".0";
}

constexpr std::string_view kStringKindNames[] = {"String", "FString", "Bytes", "RawString",
                                                 "RawFString", "RawBytes", "Unicode"};

}  // namespace

std::string token_debug_text(std::string_view source, const Token& token) {
  std::string out;
  std::string_view text = token_text(source, token);
  switch (token.kind) {
    case TokenKind::Name:
      out += "Name { name: ";
      append_quoted(out, text);
      out += " }";
      break;
    case TokenKind::Int:
      out += "Int { value: ";
      out += integer_literal_decimal(text);
      out += " }";
      break;
    case TokenKind::Float:
      out += "Float { value: ";
      append_float_form(out, float_literal_value(text));
      out += " }";
      break;
    case TokenKind::Complex:
      out += "Complex { real: 0.0, imag: ";
      append_float_form(out, float_literal_value(text));
      out += " }";
      break;
    case TokenKind::String: {
      StringTokenParts parts = string_token_parts(source, token);
      out += "String { value: ";
      append_quoted(out, parts.body);
      out += ", kind: ";
      out += kStringKindNames[static_cast<int>(parts.kind)];
      out += parts.triple_quoted ? ", triple_quoted: true }" : ", triple_quoted: false }";
      break;
    }
    case TokenKind::Comment:
      out += "Comment(";
      append_quoted(out, text);
      out += ")";
      break;
    default:
      out += token_kind_name(token.kind);
      break;
  }
  return out;
}

}  // namespace vesk::python
