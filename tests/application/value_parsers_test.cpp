/*
 * Tests the parsers that turn option text into resolutions, frame rates, formats and colour modes.
 * Each returns either a value or an error, and the messages checked here quote the text exactly as
 * typed. The parsers differ in strictness: a resolution may have white space around its numbers,
 * while a frame rate or a format may not.
 */
#include "application/value_parsers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vesk::application {
namespace {

TEST(ValueParsers, ResolutionAccepted) {
  struct Case {
    std::string_view text;
    Resolution expected;
  };
  // White space, including Unicode spaces, is trimmed around each number, and a plus sign, leading
  // zeros and zero itself are allowed. Each side may go up to 4294967295, the largest 32-bit
  // unsigned value.
  const Case cases[] = {
      {"1280x720", {1280, 720}},
      {"1280X720", {1280, 720}},
      {" 1280 x 720 ", {1280, 720}},
      {"\t1280\xC2\xA0x\xE2\x80\x83"
       "720\n",
       {1280, 720}},  // tab, no-break space, em space
      {"+1280x+720", {1280, 720}},
      {" 1280 X +720 ", {1280, 720}},
      {"0x0", {0, 0}},
      {"0x10", {0, 10}},
      {"00001920x0001080", {1920, 1080}},
      {"4294967295x1", {4294967295u, 1}},
  };
  for (const auto& c : cases) {
    auto r = parse_resolution(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value(), c.expected) << c.text;
  }
}

TEST(ValueParsers, ResolutionRefusedWithTheValueAsTyped) {
  // 4294967296 is one past the 32-bit limit, and "0x1e3" splits at the x into 0 and "1e3", which
  // is not all digits. The literal with the multiplication sign is split because a hex escape
  // would otherwise swallow the digits after it.
  for (std::string_view text : {"1280", "1280x", "x720", "-1x720", "1920x1080x2",
                                "1920\xC3\x97"
                                "1080",
                                "4294967296x1", "+x720", "1280x+", "12 80x720", "1_280x720", "",
                                "x", "++1x1", "0x1e3", "99999999999999999999x1"}) {
    auto r = parse_resolution(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), "invalid resolution: " + std::string(text) +
                             " (expected WIDTHxHEIGHT, e.g. 1920x1080)");
  }
}

TEST(ValueParsers, FpsAccepted) {
  struct Case {
    std::string_view text;
    double expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Values out of range are accepted: too large becomes infinity and too small becomes zero. The
  // exponent alone does not decide this: "0.1e310" is 1e309 and overflows, while "17e307" is
  // 1.7e308 and still fits a double.
  const Case cases[] = {
      {"29.97", 29.97},
      {"30", 30.0},
      {".5", 0.5},
      {"6e1", 60.0},
      {"-1", -1.0},
      {"+2.5", 2.5},
      {"1.", 1.0},
      {"1.e1", 10.0},
      {"2E-1", 0.2},
      {"0", 0.0},
      {"inf", inf},
      {"-Infinity", -inf},
      {"INF", inf},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0.0},
      {"0.000000000000000000001e-400", 0.0},
      {"0.1e310", inf},
      {"17e307", 1.7e308},
  };
  for (const auto& c : cases) {
    auto r = parse_fps(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value(), c.expected) << c.text;
  }
  // NaN does not equal itself, so these cannot go in the table above.
  for (std::string_view nan_text : {"nan", "NaN", "-nan", "+NAN"}) {
    auto r = parse_fps(nan_text);
    ASSERT_TRUE(r.ok()) << nan_text;
    EXPECT_TRUE(std::isnan(r.value())) << nan_text;
  }
  // Negative zero compares equal to zero, so only the sign bit shows that the sign was kept.
  EXPECT_TRUE(std::signbit(parse_fps("-0").value()));
}

TEST(ValueParsers, FpsRefused) {
  // The whole text must be one decimal number: surrounding spaces, units, hex, digit separators, a
  // decimal comma and non-ASCII digits are all refused.
  for (std::string_view text :
       {"abc",   "",      " 30",   "30 ",    ".",       "+",   "-",   "e5",  "1e",    "1e+",
        "1.5.2", "0x1p3", "1_000", "nan(1)", "infinit", "--1", "+-1", "1,5", "30fps", "\xD9\xA3"}) {
    EXPECT_FALSE(parse_fps(text).ok()) << text;
  }
}

TEST(ValueParsers, FormatsAndColorModes) {
  EXPECT_EQ(parse_output_format("JSON").value(), reporting::OutputFormat::Json);
  EXPECT_EQ(parse_output_format("Json").value(), reporting::OutputFormat::Json);
  EXPECT_EQ(parse_output_format("GitHub").value(), reporting::OutputFormat::Github);
  EXPECT_EQ(parse_output_format("xml").error(),
            "unknown format: xml (expected concise|rich|full|json|sarif|github)");
  // Case is ignored but spaces are not trimmed. The typed trailing space is quoted too, which
  // gives the two spaces before the bracket.
  EXPECT_EQ(parse_output_format("json ").error(),
            "unknown format: json  (expected concise|rich|full|json|sarif|github)");
  EXPECT_EQ(parse_color_mode("ALWAYS").value(), ColorMode::Always);
  EXPECT_EQ(parse_color_mode("yes").error(),
            "unknown color mode: yes (expected auto|always|never)");
  EXPECT_EQ(parse_coverage_format("JsOn").value(), CoverageFormat::Json);
  EXPECT_EQ(parse_coverage_format("YAML").error(), "unknown format: YAML (expected text|json)");
}

}  // namespace
}  // namespace vesk::application
