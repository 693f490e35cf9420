#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text forms of 64-bit floats. Every form uses the shortest decimal digits that read back as the
// same double (std::to_chars); none depends on the locale. These texts enter hashes and golden
// output, so each form is fixed here once:
//
//   value      json_float   display_float   debug_float
//   30.0       30.0         30              30.0
//   0.5        0.5          0.5             0.5
//   1e16       1e16         10000000000000000  1e16
//   1e15       1000000000000000.0  1000000000000000  1000000000000000.0
//   1.5e-7     1.5e-7       0.00000015      1.5e-7
//   0.00001    0.00001      0.00001         1e-5
//   1e300      1e300        1 and 300 zeros 1e300
//   -0.0       -0.0         -0              -0.0
//   NaN        null         NaN             NaN
//   +-inf      null         inf / -inf      inf / -inf
namespace vesk::util {

// JSON number form: plain decimal with at least one fractional digit while the decimal exponent
// lies in [-5, 15], otherwise "d.ddde<exp>" with "-" for negative exponents and no "+"
// (1e21, 1.5e-7). Not-finite values have no JSON form: written "null".
std::string json_float(double value);
void append_json_float(std::string& out, double value);

// Message form: plain decimal, never an exponent, no trailing ".0" for whole numbers
// (60.0 -> "60", -2.5 -> "-2.5"); "NaN", "inf", "-inf".
std::string display_float(double value);

// Debug form: plain decimal with at least one fractional digit ("3.0", "0.25"), or exponent form
// when |value| >= 1e16 or 0 < |value| < 1e-4 ("1e16", "1.5e-7"); "NaN", "inf", "-inf".
std::string debug_float(double value);

// Decimal float text as typed by a user: optional sign, digits with an optional point (digits on
// at least one side), optional exponent ("e"/"E", optional sign, digits); or "inf", "infinity",
// "nan" in any letter case after an optional sign. Nothing around it. Rounds to nearest; too large
// gives an infinity, too small a zero. Anything else: nullopt.
std::optional<double> parse_decimal_float(std::string_view text);

// The decimal digits of an unsigned integer of any size written in `base` (2 to 36; digits 0-9
// then letters in either case), without leading zeros ("0" for zero): ("10", 16) -> "16". No sign,
// prefix or separator is accepted; nullopt for an empty text or a digit outside the base.
std::optional<std::string> integer_to_decimal(std::string_view digits, unsigned base);

}  // namespace vesk::util
