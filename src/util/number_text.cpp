/*
 * Turns doubles into text and text back into doubles, and rewrites integers of any length from
 * bases 2 to 36 in decimal. The three float writers deal with the sign, zero and non-finite values
 * themselves, then pass the magnitude to one digit extractor and lay the digits out in fixed or
 * exponent form; they differ in where they switch forms and in how they spell special values. The
 * parser checks the grammar before converting. No state is kept between calls.
 */
#include "util/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace vesk::util {

namespace {

// Shortest round-trip digits of a finite, non-zero |value|: value = 0.DIGITS * 10^point, i.e. the
// decimal point stands after `point` digits (negative: leading zeros after the point).
struct Digits {
  // Not null-terminated; `count` gives the length.
  char digits[32];
  int count = 0;
  int point = 0;
};

// Reads the digits and exponent out of scientific form: 1234.5 becomes "1.2345e+03", so digits
// 12345, exponent 3, point 4. The caller strips the sign first, since a '-' would be copied in as
// a digit.
Digits shortest_digits(double magnitude) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  Digits d;
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  int exponent = 0;
  // from_chars accepts a leading '-' but not a '+', so "e+" is skipped whole while "e-" loses only
  // its 'e'.
  if (p < res.ptr) std::from_chars(p + (p[1] == '+' ? 2 : 1), res.ptr, exponent);
  // Scientific form never carries trailing zeros beyond the shortest digits, but be safe.
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  d.point = exponent + 1;
  return d;
}

// Digits 15 with point -6 give "1.5e-7"; a lone digit gets no decimal point, and a positive
// exponent gets no plus sign, as in "1e21".
void append_exponent_form(std::string& out, const Digits& d) {
  out.push_back(d.digits[0]);
  if (d.count > 1) {
    out.push_back('.');
    out.append(d.digits + 1, d.count - 1);
  }
  out.push_back('e');
  out.append(std::to_string(d.point - 1));
}

// Plain decimal; `min_fraction` is the number of fractional digits shown at least (0 or 1).
void append_fixed_form(std::string& out, const Digits& d, bool min_fraction) {
  // Digits 12 with point -3 give "0." + "000" + "12".
  if (d.point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-d.point), '0');
    out.append(d.digits, d.count);
  } else if (d.point >= d.count) {
    // Digits 3 with point 2 give "30", then ".0" if a fraction is required.
    out.append(d.digits, d.count);
    out.append(static_cast<std::size_t>(d.point - d.count), '0');
    if (min_fraction) out.append(".0");
  } else {
    out.append(d.digits, d.point);
    out.push_back('.');
    out.append(d.digits + d.point, d.count - d.point);
  }
}

// Folds only `a`, so `b` must already be lower case.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void append_json_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  // signbit rather than `value < 0`, so that negative zero comes out as "-0.0".
  if (std::signbit(value)) out.push_back('-');
  if (value == 0) {
    out.append("0.0");
    return;
  }
  Digits d = shortest_digits(std::fabs(value));
  // Fixed form covers 1e-5 up to but excluding 1e16: 0.00001 has point -4 and stays fixed, 1e-6
  // has point -5 and takes the exponent form.
  if (d.point > -5 && d.point <= 16) {
    append_fixed_form(out, d, true);
  } else {
    append_exponent_form(out, d);
  }
}

std::string json_float(double value) {
  std::string out;
  append_json_float(out, value);
  return out;
}

// Never uses an exponent, so 1e300 is written with all its zeros, and whole numbers carry no ".0".
std::string display_float(double value) {
  if (std::isnan(value)) return "NaN";
  std::string out;
  if (std::signbit(value)) out.push_back('-');
  if (std::isinf(value)) return out + "inf";
  if (value == 0) return out + "0";
  append_fixed_form(out, shortest_digits(std::fabs(value)), false);
  return out;
}

std::string debug_float(double value) {
  if (std::isnan(value)) return "NaN";
  std::string out;
  if (std::signbit(value)) out.push_back('-');
  if (std::isinf(value)) return out + "inf";
  if (value == 0) return out + "0.0";
  Digits d = shortest_digits(std::fabs(value));
  // d.point - 1 is the decimal exponent: |value| >= 1e16 or < 1e-4 take the exponent form.
  if (d.point - 1 >= 16 || d.point - 1 < -4) {
    // Unlike the JSON form, values from 1e-5 up to 1e-4 land here: 0.00001 is "1e-5".
    append_exponent_form(out, d);
  } else {
    append_fixed_form(out, d, true);
  }
  return out;
}

// The whole text must match, surrounding blanks included, or the result is nullopt. "5." and ".5"
// are accepted, a lone "." is not. Magnitudes out of range become infinity or zero instead of
// failing.
std::optional<double> parse_decimal_float(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    // The sign is removed here because from_chars rejects '+'; a second sign then fails the digit
    // check.
    body.remove_prefix(1);
  }
  if (ascii_iequals(body, "inf") || ascii_iequals(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (ascii_iequals(body, "nan")) {
    double nan = std::numeric_limits<double>::quiet_NaN();
    return negative ? -nan : nan;
  }
  // Grammar check first: from_chars alone would accept forms such as "1e" (as 1) or hex.
  std::size_t i = 0;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++int_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  std::size_t mantissa_end = i;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;

  double result = 0;
  auto res =
      std::from_chars(body.data(), body.data() + body.size(), result, std::chars_format::general);
  // from_chars leaves `result` unchanged here and does not tell overflow from underflow.
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: decide by the decimal exponent of the leading significant digit.
    long long exponent = 0;
    if (mantissa_end < body.size()) {
      std::string_view exp_text = body.substr(mantissa_end + 1);
      bool exp_negative = !exp_text.empty() && exp_text[0] == '-';
      if (!exp_text.empty() && (exp_text[0] == '+' || exp_text[0] == '-'))
        exp_text.remove_prefix(1);
      for (char c : exp_text) {
        // Stops accumulating once the exponent reaches 1e9, so a long run of exponent digits
        // cannot overflow.
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (c - '0');
      }
      if (exp_negative) exponent = -exponent;
    }
    // Position of the first non-zero digit relative to the decimal point.
    long long lead = 0;
    std::size_t k = 0;
    bool found = false;
    long long position = static_cast<long long>(int_digits);
    for (; k < mantissa_end; ++k) {
      char c = body[k];
      if (c == '.') continue;
      // Decremented before use, so the units digit is 0 and the first fractional digit -1. In
      // "0.001e400" the 1 gives lead -3, and -3 + 400 means overflow.
      --position;
      if (c != '0') {
        lead = position;
        found = true;
        break;
      }
    }
    if (!found) {
      result = 0;
    } else {
      result = (lead + exponent >= 0) ? std::numeric_limits<double>::infinity() : 0.0;
    }
  } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -result : result;
}

// Multiplies the running number by `base` and adds each digit: "ff" in base 16 goes 15, then 15 *
// 16 + 15 = 255. Signs, prefixes and separators are refused, as are digits not below `base`.
std::optional<std::string> integer_to_decimal(std::string_view digits, unsigned base) {
  if (digits.empty() || base < 2 || base > 36) return std::nullopt;
  // Little-endian limbs of nine decimal digits each.
  constexpr std::uint32_t kLimb = 1'000'000'000;
  std::vector<std::uint32_t> limbs{0};
  for (char c : digits) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'z') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'Z') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (d >= base) return std::nullopt;
    std::uint64_t carry = d;
    for (std::uint32_t& limb : limbs) {
      std::uint64_t v = std::uint64_t{limb} * base + carry;
      limb = static_cast<std::uint32_t>(v % kLimb);
      carry = v / kLimb;
    }
    // The carry stays below `base`, so one new limb is always enough. Leading zeros add none.
    if (carry) limbs.push_back(static_cast<std::uint32_t>(carry));
  }
  std::string out = std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    std::string part = std::to_string(limbs[i]);
    // Lower limbs need their leading zeros back: limbs {5, 1} are 1000000005, not 15.
    out.append(9 - part.size(), '0');
    out.append(part);
  }
  return out;
}

}  // namespace vesk::util
