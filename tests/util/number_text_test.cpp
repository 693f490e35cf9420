/*
 * Checks the conversions between numbers and decimal text. A table pins three float styles side by
 * side, then random doubles are written and read back to show that the JSON and display styles
 * lose nothing. The reader is tested separately for what it accepts and refuses. Integer
 * conversion works from digit text in a given base and must cope with values beyond 64 bits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "util/number_text.hpp"

namespace {

using vesk::util::debug_float;
using vesk::util::display_float;
using vesk::util::json_float;
using vesk::util::parse_decimal_float;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NumberText, FloatForms) {
  // A null display text skips that comparison, for values whose plain digits run to hundreds of
  // characters.
  struct Case {
    double value;
    const char* json;
    const char* display;
    const char* debug;
  };
  // The styles part at the edges: 1e16 turns to an exponent in JSON and debug but stays plain in
  // display, while 1e-5 does so only in debug and 1e-6 in JSON as well. 9007199254740993 is 2^53 +
  // 1, which a double cannot hold, so it is already 9007199254740992 before any formatting.
  const Case cases[] = {
      {30.0, "30.0", "30", "30.0"},
      {60.0, "60.0", "60", "60.0"},
      {0.5, "0.5", "0.5", "0.5"},
      {-2.5, "-2.5", "-2.5", "-2.5"},
      {0.1, "0.1", "0.1", "0.1"},
      {1.0 / 3.0, "0.3333333333333333", "0.3333333333333333", "0.3333333333333333"},
      {0.0, "0.0", "0", "0.0"},
      {-0.0, "-0.0", "-0", "-0.0"},
      {1e15, "1000000000000000.0", "1000000000000000", "1000000000000000.0"},
      {1e16, "1e16", "10000000000000000", "1e16"},
      {9007199254740993.0, "9007199254740992.0", "9007199254740992", "9007199254740992.0"},
      {1.5e16, "1.5e16", "15000000000000000", "1.5e16"},
      {1e21, "1e21", "1000000000000000000000", "1e21"},
      {1e-4, "0.0001", "0.0001", "0.0001"},
      {1e-5, "0.00001", "0.00001", "1e-5"},
      {1e-6, "1e-6", "0.000001", "1e-6"},
      {1.5e-7, "1.5e-7", "0.00000015", "1.5e-7"},
      {123.456, "123.456", "123.456", "123.456"},
      {5e-324, "5e-324", nullptr, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308", nullptr, "1.7976931348623157e308"},
      {std::nan(""), "null", "NaN", "NaN"},
      {kInf, "null", "inf", "inf"},
      {-kInf, "null", "-inf", "-inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_float(c.value), c.json) << c.json;
    if (c.display) {
      EXPECT_EQ(display_float(c.value), c.display) << c.json;
    }
    EXPECT_EQ(debug_float(c.value), c.debug) << c.json;
  }
  EXPECT_EQ(display_float(1e300), "1" + std::string(300, '0'));
  // The 5 stands at the 324th decimal place, after 323 zeros.
  EXPECT_EQ(display_float(5e-324), "0." + std::string(323, '0') + "5");
}

TEST(NumberText, JsonFormRoundTrips) {
  // The fixed seed makes a failure repeat with the same values.
  std::mt19937_64 rng(42);
  for (int i = 0; i < 20000; ++i) {
    // Random bits, unlike random values from a range, spread over all exponents and both signs.
    std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    // NaN and infinities are written as null in JSON, which is not a number to read back.
    if (!std::isfinite(v)) continue;
    std::string text = json_float(v);
    auto back = parse_decimal_float(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, v) << text;
    // A point or an exponent must be present, so that the text still reads as a float. The display
    // style makes no such promise and only has to give the same value.
    EXPECT_NE(text.find_first_of(".e"), std::string::npos) << text;
    auto shown = parse_decimal_float(display_float(v));
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(*shown, v);
  }
}

TEST(NumberText, DecimalReader) {
  struct Case {
    const char* text;
    double value;
  };
  // Too large an exponent gives infinity and too small a one gives zero; neither is refused. Zero
  // digits stay zero whatever the exponent, and leading zeros do not mean octal.
  const Case accepted[] = {
      {"30", 30.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"+1.5", 1.5},
      {"-1", -1.0},
      {"6e1", 60.0},
      {"6E+1", 60.0},
      {"25e-1", 2.5},
      {"007", 7.0},
      {"0.1", 0.1},
      {"inf", kInf},
      {"-Infinity", -kInf},
      {"+INF", kInf},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"0e999999999999", 0.0},
      {"1"
       "000000000000000000000000000000",
       1e30},
  };
  for (const Case& c : accepted) {
    auto v = parse_decimal_float(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
  }
  // These stay out of the table because NaN equals nothing, itself included, and -0 compares equal
  // to 0.
  EXPECT_TRUE(std::isnan(*parse_decimal_float("nan")));
  EXPECT_TRUE(std::isnan(*parse_decimal_float("-NaN")));
  EXPECT_TRUE(std::signbit(*parse_decimal_float("-0")));
  // The whole text must be a number. The C function strtod would skip the leading blank and take
  // 0x10 and nan(1), so it cannot stand in for this reader unguarded.
  for (const char* bad :
       {"",     " 1",    "1 ",  ".",       "+",    "-",      "e5",  "1e",  "1e+", "1.2.3",
        "0x10", "1_000", "1,5", "infinit", "nanx", "nan(1)", "--1", "+-1", "1f",  "\xef\xbc\x91"}) {
    EXPECT_FALSE(parse_decimal_float(bad).has_value()) << bad;
  }
}

TEST(NumberText, IntegerToDecimal) {
  using vesk::util::integer_to_decimal;
  EXPECT_EQ(integer_to_decimal("10", 16), "16");
  EXPECT_EQ(integer_to_decimal("0", 10), "0");
  EXPECT_EQ(integer_to_decimal("000", 8), "0");
  EXPECT_EQ(integer_to_decimal("00123", 10), "123");
  EXPECT_EQ(integer_to_decimal("777", 8), "511");
  EXPECT_EQ(integer_to_decimal("1010", 2), "10");
  EXPECT_EQ(integer_to_decimal("FFFFFFFFFFFFFFFF", 16), "18446744073709551615");
  // This is 2^64, one more than the value above and the first that no longer fits 64 bits.
  EXPECT_EQ(integer_to_decimal("10000000000000000", 16), "18446744073709551616");
  EXPECT_EQ(integer_to_decimal("1" + std::string(40, '0'), 10), "1" + std::string(40, '0'));
  EXPECT_EQ(integer_to_decimal("deadBEEF", 16), "3735928559");
  // 2^128
  EXPECT_EQ(integer_to_decimal("1" + std::string(128, '0'), 2),
            "340282366920938463463374607431768211456");
  // Empty text, a digit outside the base, a separator and a sign each give no result.
  EXPECT_FALSE(integer_to_decimal("", 10).has_value());
  EXPECT_FALSE(integer_to_decimal("12", 2).has_value());
  EXPECT_FALSE(integer_to_decimal("1_0", 10).has_value());
  EXPECT_FALSE(integer_to_decimal("-1", 10).has_value());
}

}  // namespace
