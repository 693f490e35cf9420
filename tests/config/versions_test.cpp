/*
 * Checks how version texts are read and how the declared target-python and manim-version settings
 * are judged. parse_version yields three numbers or an error; check_target_python and
 * check_manim_version yield success or an error whose full text is compared. In both tables an
 * empty expected message means the value must be accepted, so one loop covers both outcomes.
 */
#include <gtest/gtest.h>

#include "config/versions.hpp"

namespace vesk::config {
namespace {

TEST(Versions, ParseVersion) {
  EXPECT_EQ(parse_version("0.20"), (Version{0, 20, 0}));
  // Blanks around the text are dropped, and that includes the non-ASCII space U+3000; a blank
  // inside, as in `0. 20` below, is an error.
  EXPECT_EQ(parse_version(" 0.20\u3000"), (Version{0, 20, 0}));
  EXPECT_EQ(parse_version("0.20.1"), (Version{0, 20, 1}));
  EXPECT_EQ(parse_version("00.020"), (Version{0, 20, 0}));
  EXPECT_EQ(parse_version("1"), (Version{1, 0, 0}));
  // 2^64 - 1 is the largest part that fits; one more, in the list below, is an error and does not
  // wrap to 0.
  EXPECT_EQ(parse_version("18446744073709551615"), (Version{18446744073709551615ull, 0, 0}));
  for (const char* bad : {"", "0.", ".20", "0..20", "0.20rc1", "+1", "0.20.1.2", "0.20-dev",
                          "v0.20", "18446744073709551616", "0. 20"}) {
    EXPECT_FALSE(parse_version(bad).has_value()) << bad;
  }
}

TEST(Versions, TargetPython) {
  const std::string newer =
      "is newer than the Python grammar bundled with vesk (vesk-python-parser 0.3.0 implements "
      "the Python 3.12 grammar); lower target-python or use a vesk build with a newer parser";
  // Parts compare as numbers, so 3.11 is above 3.6 and `03.011` is accepted. Unlike in
  // parse_version, outer blanks and a third part are rejected. A major of 4294967296, which is
  // 2^32, is reported as malformed and not as newer.
  const std::pair<const char*, std::string> cases[] = {
      {"3.11", ""},
      {"3.12", ""},
      {"3.6", ""},
      {"03.011", ""},
      {"3.5",
       "cannot guarantee syntax gating for Python 3.5; minimum enforceable target-python is 3.6"},
      {"2.7",
       "cannot guarantee syntax gating for Python 2.7; minimum enforceable target-python is 3.6"},
      {"3.13", "target-python 3.13 " + newer},
      {"4.0", "target-python 4.0 " + newer},
      {"3", "invalid target-python \"3\": expected MAJOR.MINOR, e.g. \"3.11\""},
      {"3.", "invalid target-python \"3.\": expected MAJOR.MINOR, e.g. \"3.11\""},
      {".11", "invalid target-python \".11\": expected MAJOR.MINOR, e.g. \"3.11\""},
      {"3.11.0", "invalid target-python \"3.11.0\": expected MAJOR.MINOR, e.g. \"3.11\""},
      {" 3.11", "invalid target-python \" 3.11\": expected MAJOR.MINOR, e.g. \"3.11\""},
      {"3.11 ", "invalid target-python \"3.11 \": expected MAJOR.MINOR, e.g. \"3.11\""},
      {"three.eleven",
       "invalid target-python \"three.eleven\": expected MAJOR.MINOR, e.g. \"3.11\""},
      {"+3.11", "invalid target-python \"+3.11\": expected MAJOR.MINOR, e.g. \"3.11\""},
      {"4294967296.1",
       "invalid target-python \"4294967296.1\": expected MAJOR.MINOR, e.g. \"3.11\""},
  };
  for (const auto& [text, message] : cases) {
    auto result = loader::check_target_python(text);
    if (message.empty()) {
      EXPECT_TRUE(result.ok()) << text;
    } else {
      // error() is read next, so a wrongly accepted value has to end the test here.
      ASSERT_FALSE(result.ok()) << text;
      EXPECT_EQ(result.error().to_string(), message);
    }
  }
}

TEST(Versions, ManimVersionAgainstRange) {
  const std::string out_of_range =
      " is outside the range >=0.20,<0.21 supported by knowledge profile upstream_0_20; pick a "
      "matching knowledge-profile or fix manim-version";
  struct Case {
    const char* declared;
    const char* range;
    std::string message;
  };
  // Missing parts count as 0, so 0.20.0 matches `==0.20`, and a bare version or a single `=` means
  // equality: 0.20.1 is outside `0.20`. If the range is empty or holds a part that can't be read,
  // such as `<latest` or the nothing after a trailing comma, no limit is enforced: 0.19 passes in
  // spite of `>=0.20`.
  const Case cases[] = {
      {"0.20", ">=0.20,<0.21", ""},
      {"0.20.3", ">=0.20,<0.21", ""},
      {" 0.20 ", ">=0.20,<0.21", ""},
      {"0.21", ">=0.20,<0.21", "manim-version 0.21" + out_of_range},
      {"0.19.9", ">=0.20,<0.21", "manim-version 0.19.9" + out_of_range},
      {"1.0", ">=0.20,<0.21", "manim-version 1.0" + out_of_range},
      {"0.20", "==0.20", ""},
      {"0.20.0", "==0.20", ""},
      {"0.20", "0.20", ""},
      {"0.20", "=0.20", ""},
      {"0.20.1", "0.20",
       "manim-version 0.20.1 is outside the range 0.20 supported by knowledge "
       "profile upstream_0_20; pick a matching knowledge-profile or fix manim-version"},
      {"0.19", ">=0.20,<latest", ""},
      {"0.19", "", ""},
      {"0.19", ">=0.20,", ""},
      {"0.20", "> 0.19 , <= 0.20", ""},
      {"0.20.x", ">=0.20,<0.21",
       "invalid manim-version \"0.20.x\": expected a dotted numeric version, e.g. \"0.20\""},
  };
  for (const auto& c : cases) {
    auto result = check_manim_version(c.declared, "upstream_0_20", c.range);
    if (c.message.empty()) {
      EXPECT_TRUE(result.ok()) << c.declared << " " << c.range;
    } else {
      ASSERT_FALSE(result.ok()) << c.declared << " " << c.range;
      EXPECT_EQ(result.error().to_string(), c.message);
    }
  }
}

}  // namespace
}  // namespace vesk::config
