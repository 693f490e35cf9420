/*
 * Turns tokens into readable forms: their kind names, the parts of string literals, the values of
 * numbers and a one-line debug text. Tokens carry no text of their own, so these functions take
 * the source beside the token and cut the literal out of it. Integers of any length are converted
 * to decimal through a small big-number arithmetic, whose limbs hold nine decimal digits each so
 * that printing needs no further division. The debug text at the end draws on all the other parts,
 * while tokenize only passes on the lexer's result.
 */
#include "python/token.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "python/lexer.hpp"

namespace vesk::python {

// Adding a field to Token that makes it larger stops the build here.
static_assert(sizeof(Token) == 8);

// Nothing here acts on a lexing error; it is moved out beside the tokens, and the caller has to
// look at it.
TokenStream tokenize(std::string_view text) {
  detail::LexResult r = detail::lex(text, detail::LexMode::Public);
  TokenStream out;
  out.tokens = std::move(r.tokens);
  out.error = std::move(r.error);
  return out;
}

namespace {

// Indexed by the value of TokenKind, so the order must follow the enum exactly. A kind added in
// the middle needs its name at the same place, or all later names shift.
constexpr std::string_view kKindNames[kTokenKindCount] = {
    "EndOfFile",
    "Name",
    "Int",
    "Float",
    "Complex",
    "String",
    "Newline",
    "NonLogicalNewline",
    "Indent",
    "Dedent",
    "Comment",
    "Lpar",
    "Rpar",
    "Lsqb",
    "Rsqb",
    "Colon",
    "Comma",
    "Semi",
    "Plus",
    "Minus",
    "Star",
    "Slash",
    "Vbar",
    "Amper",
    "Less",
    "Greater",
    "Equal",
    "Dot",
    "Percent",
    "Lbrace",
    "Rbrace",
    "EqEqual",
    "NotEqual",
    "LessEqual",
    "GreaterEqual",
    "Tilde",
    "CircumFlex",
    "LeftShift",
    "RightShift",
    "DoubleStar",
    "DoubleStarEqual",
    "PlusEqual",
    "MinusEqual",
    "StarEqual",
    "SlashEqual",
    "PercentEqual",
    "AmperEqual",
    "VbarEqual",
    "CircumflexEqual",
    "LeftShiftEqual",
    "RightShiftEqual",
    "DoubleSlash",
    "DoubleSlashEqual",
    "ColonEqual",
    "At",
    "AtEqual",
    "Rarrow",
    "Ellipsis",
    "Exclamation",
    "False",
    "None",
    "True",
    "And",
    "As",
    "Assert",
    "Async",
    "Await",
    "Break",
    "Class",
    "Continue",
    "Def",
    "Del",
    "Elif",
    "Else",
    "Except",
    "Finally",
    "For",
    "From",
    "Global",
    "If",
    "Import",
    "In",
    "Is",
    "Lambda",
    "Nonlocal",
    "Not",
    "Or",
    "Pass",
    "Raise",
    "Return",
    "Try",
    "While",
    "With",
    "Yield",
    "Match",
    "Case",
    "Type",
    "FStringStart",
    "FStringMiddle",
    "FStringEnd",
};

}  // namespace

std::string_view token_kind_name(TokenKind kind) {
  auto i = static_cast<int>(kind);
  return i < kTokenKindCount ? kKindNames[i] : std::string_view{};
}

StringTokenParts string_token_parts(std::string_view source, const Token& token) {
  StringTokenParts parts;
  std::string_view text = token_text(source, token);
  std::size_t prefix = std::min<std::size_t>(token.prefix_length, text.size());
  // For rb"ab" the text has 6 characters, the prefix 2 and each quote 1, so the body starts at 3
  // and is 6 - 2 - 2 = 2 long.
  std::size_t quote = (token.flags & kTokenTriple) ? 3 : 1;
  parts.prefix = text.substr(0, prefix);
  parts.kind = token.string_kind;
  parts.triple_quoted = (token.flags & kTokenTriple) != 0;
  // A text too short for both quotes leaves the body empty; the unsigned subtraction below would
  // otherwise wrap around.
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

namespace {

// Non-negative integers as little-endian limbs of nine decimal digits.
using Limbs = std::vector<std::uint32_t>;
// Nine digits fit 32 bits, and a product of two limbs fits 64. The number 12345678901 is held as
// {345678901, 12}.
constexpr std::uint64_t kLimb = 1000000000ULL;

// One limb always stays, so zero is {0} and back() is valid on every trimmed number.
void trim(Limbs& a) {
  while (a.size() > 1 && a.back() == 0) a.pop_back();
}

Limbs add(const Limbs& a, const Limbs& b) {
  // The extra limb takes the last carry; trim removes it when it stays zero.
  Limbs r(std::max(a.size(), b.size()) + 1, 0);
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    std::uint64_t v = carry + (i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0);
    r[i] = static_cast<std::uint32_t>(v % kLimb);
    carry = v / kLimb;
  }
  trim(r);
  return r;
}

// a -= b, where a >= b.
void subtract(Limbs& a, const Limbs& b) {
  // For a = {0, 1} and b = {1} the first limb becomes 999999999 with a borrow, the second becomes
  // 0 and is trimmed. If a were smaller than b, the last borrow would be lost.
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::int64_t v = static_cast<std::int64_t>(a[i]) - borrow - (i < b.size() ? b[i] : 0);
    borrow = v < 0 ? 1 : 0;
    if (v < 0) v += static_cast<std::int64_t>(kLimb);
    a[i] = static_cast<std::uint32_t>(v);
  }
  trim(a);
}

// r += a << (9 * shift digits).
void add_shifted(Limbs& r, const Limbs& a, std::size_t shift) {
  if (r.size() < a.size() + shift + 1) r.resize(a.size() + shift + 1, 0);
  std::uint64_t carry = 0;
  // Runs on past the end of a while a carry is left.
  for (std::size_t i = 0; i < a.size() || carry; ++i) {
    if (shift + i >= r.size()) r.push_back(0);
    std::uint64_t v = carry + r[shift + i] + (i < a.size() ? a[i] : 0);
    r[shift + i] = static_cast<std::uint32_t>(v % kLimb);
    carry = v / kLimb;
  }
}

Limbs slice(const Limbs& a, std::size_t from, std::size_t to) {
  // Clamping lets multiply split factors of unequal length: with 200 and 60 limbs the split is at
  // 100, and the upper half of the shorter factor comes out as {0}.
  from = std::min(from, a.size());
  to = std::min(to, a.size());
  Limbs r(a.begin() + static_cast<std::ptrdiff_t>(from),
          a.begin() + static_cast<std::ptrdiff_t>(to));
  if (r.empty()) r.push_back(0);
  trim(r);
  return r;
}

// Karatsuba above a few dozen limbs, schoolbook below.
Limbs multiply(const Limbs& a, const Limbs& b) {
  std::size_t n = std::max(a.size(), b.size());
  if (std::min(a.size(), b.size()) < 48) {
    // Products stay below 10^18, so sixteen of them fit a 64-bit sum: carry once per 16 rows.
    std::vector<std::uint64_t> acc(a.size() + b.size() + 1, 0);
    auto normalize = [&acc] {
      std::uint64_t carry = 0;
      for (auto& v : acc) {
        v += carry;
        carry = v / kLimb;
        v %= kLimb;
      }
    };
    for (std::size_t i = 0; i < a.size(); ++i) {
      const std::uint64_t ai = a[i];
      for (std::size_t j = 0; j < b.size(); ++j) acc[i + j] += ai * b[j];
      // After this each cell is below 10^9, and the next 16 rows add less than 1.6 * 10^19 to it,
      // under the 64-bit limit of about 1.84 * 10^19.
      if (i % 16 == 15) normalize();
    }
    // Carries the rows since the last multiple of 16; without it the cells might not fit the
    // 32-bit limbs below.
    normalize();
    Limbs r(acc.begin(), acc.end());
    trim(r);
    return r;
  }
  std::size_t m = n / 2;
  Limbs a0 = slice(a, 0, m), a1 = slice(a, m, a.size());
  Limbs b0 = slice(b, 0, m), b1 = slice(b, m, b.size());
  Limbs z0 = multiply(a0, b0);
  Limbs z2 = multiply(a1, b1);
  // Three products do the work of four. With digits as limbs, 12 * 34 gives z0 = 2 * 4 = 8, z2 = 1
  // * 3 = 3 and z1 = 3 * 7 = 21, less 8 and 3 = 10, so 300 + 100 + 8 = 408. As z1 contains both z0
  // and z2, the subtractions cannot go below zero.
  Limbs z1 = multiply(add(a0, a1), add(b0, b1));
  subtract(z1, z0);
  subtract(z1, z2);
  Limbs r = z0;
  add_shifted(r, z1, m);
  add_shifted(r, z2, 2 * m);
  trim(r);
  return r;
}

// Digits (already free of underscores) of a power-of-two base, directly: quadratic, for short
// runs.
Limbs convert_small(std::string_view digits, int bits) {
  // Seven hex, nine octal or 28 binary digits at a time, so the multiplier is at most 2^28 and
  // limb * mult + carry stays well within 64 bits.
  int per_chunk = 28 / bits;
  Limbs limbs{0};
  std::size_t pos = 0;
  while (pos < digits.size()) {
    std::size_t take =
        std::min<std::size_t>(static_cast<std::size_t>(per_chunk), digits.size() - pos);
    std::uint64_t chunk = 0;
    for (std::size_t k = 0; k < take; ++k) {
      int d = digit_value(digits[pos + k]);
      chunk = (chunk << bits) | static_cast<std::uint64_t>(d < 0 ? 0 : d);
    }
    std::uint64_t mult = 1ULL << (bits * static_cast<int>(take));
    std::uint64_t carry = chunk;
    // Multiplies the number so far by the chunk's base power and adds the chunk. For hex 100000000
    // the first seven digits give 16777216; the last two multiply it by 256, leaving 294967296
    // with a carry of 4.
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
  return limbs;
}

// Must be a power of two: base_power halves its count down to this size, and an odd count would
// lose a digit on the way.
constexpr std::size_t kSmallDigits = 1024;

// base^digits for a power-of-two digit count, by repeated squaring, cached.
const Limbs& base_power(std::size_t digits, int bits,
                        std::vector<std::pair<std::size_t, Limbs>>& cache) {
  for (const auto& [d, p] : cache) {
    if (d == digits) return p;
  }
  Limbs p;
  if (digits <= kSmallDigits) {
    // A one followed by that many zeros is the power itself, written in its own base.
    std::string one(digits + 1, '0');
    one[0] = '1';
    p = convert_small(one, bits);
  } else {
    // This reference points into the cache, so it must be used up before emplace_back, which may
    // move the entries. The reference returned is likewise good only until the cache next grows.
    const Limbs& half = base_power(digits / 2, bits, cache);
    p = multiply(half, half);
  }
  cache.emplace_back(digits, std::move(p));
  return cache.back().second;
}

// Divide and conquer: value = high part * base^(low digits) + low part, the low part a power of
// two in length, so the powers repeat and products stay balanced.
Limbs convert(std::string_view digits, int bits,
              std::vector<std::pair<std::size_t, Limbs>>& cache) {
  if (digits.size() <= kSmallDigits) return convert_small(digits, bits);
  // The largest power of two below the length: 3000 digits split into 952 high and 2048 low ones,
  // 2048 into 1024 and 1024.
  std::size_t half = 1;
  while (half * 2 < digits.size()) half *= 2;
  Limbs high = convert(digits.substr(0, digits.size() - half), bits, cache);
  Limbs low = convert(digits.substr(digits.size() - half), bits, cache);
  Limbs power = base_power(half, bits, cache);  // copy: the cache may grow below
  return add(multiply(high, power), low);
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
  // Decimal digits need no arithmetic, only the loss of leading zeros; a literal of zeros alone
  // gives "0".
  if (base == 10) {
    std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return "0";
    return digits.substr(first);
  }
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  int bits = base == 16 ? 4 : base == 8 ? 3 : 1;
  std::vector<std::pair<std::size_t, Limbs>> cache;
  Limbs limbs = convert(std::string_view(digits).substr(first), bits, cache);
  trim(limbs);
  // The top limb is printed without padding and the lower ones with nine digits each: {5, 1} is
  // 1000000005, not 15.
  std::string out = std::to_string(limbs.back());
  out.reserve(limbs.size() * 9);
  for (std::size_t k = limbs.size() - 1; k-- > 0;) {
    char part[16];
    std::snprintf(part, sizeof part, "%09u", static_cast<unsigned>(limbs[k]));
    out += part;
  }
  return out;
}

// Underscores and the imaginary suffix are taken out first, as strtod would stop at them: "1_0.5j"
// is read as 10.5. A value too large, such as 1e999, comes back as infinity.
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
    // Decoding moves i forward, so the start is kept to copy the character's original bytes below.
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
  // Zero is excluded because it is below 1e-4 and would otherwise take the exponent form; it ends
  // up as "0.0".
  if (a != 0.0 && (a >= 1e16 || a < 1e-4)) {
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    std::size_t e = sci.find('e');
    out.append(sci.substr(0, e));
    out.push_back('e');
    std::string_view exp = sci.substr(e + 1);
    // to_chars writes at least two exponent digits and a sign, so 1e+16 is cut to 1e16 and 1e-05
    // to 1e-5.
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
  // Keeps a whole number recognizable as a float: 3 becomes 3.0.
  if (fixed.find('.') == std::string_view::npos) out += ".0";
}

}  // namespace

// The source must be the text the token was read from. Kinds that carry a value are written with
// it, and the rest give only their kind name.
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
      // A literal such as 2.5j has an imaginary part only, so the real part is fixed text.
      out += "Complex { real: 0.0, imag: ";
      append_float_form(out, float_literal_value(text));
      out += " }";
      break;
    case TokenKind::String: {
      StringTokenParts parts = string_token_parts(source, token);
      out += "String { value: ";
      // The body is shown as it stands in the source, with its escapes undecoded: a \n typed there
      // appears as \\n.
      append_quoted(out, parts.body);
      out += ", kind: ";
      out += util::enum_name(parts.kind);
      out += parts.triple_quoted ? ", triple_quoted: true }" : ", triple_quoted: false }";
      break;
    }
    case TokenKind::Comment:
      out += "Comment(";
      append_quoted(out, text);
      out += ")";
      break;
    default: out += token_kind_name(token.kind); break;
  }
  return out;
}

}  // namespace vesk::python
