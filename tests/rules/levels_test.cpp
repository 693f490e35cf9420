/*
 * Pins how severity and confidence names become enum values and how those values compare. The
 * parse functions fold ASCII case and give either a value or an error message, while the exact
 * lookups accept only the spelling that text() produces and otherwise give nullopt. at_least then
 * ranks two levels by strength.
 */
#include "diagnostics/levels.hpp"

#include <gtest/gtest.h>

namespace vesk::rules {
namespace {

TEST(Levels, SeverityParseFoldsAsciiCaseOnly) {
  struct Case {
    std::string_view text;
    std::optional<Severity> expected;
  };
  // Nothing but case is forgiven: the padded forms fail because the parser does not trim, and the
  // last row fails because a non-ASCII letter is not folded to i.
  const Case cases[] = {
      {"error", Severity::Error}, {"Warning", Severity::Warning},
      {"INFO", Severity::Info},   {"fatal", std::nullopt},
      {"", std::nullopt},         {" error", std::nullopt},
      {"warning ", std::nullopt}, {"\xC4\xB0nfo", std::nullopt},  // dotted capital I
  };
  for (const auto& c : cases) {
    auto parsed = parse_severity(c.text);
    if (c.expected) {
      ASSERT_TRUE(parsed.ok()) << c.text;
      EXPECT_EQ(parsed.value(), *c.expected);
    } else {
      ASSERT_FALSE(parsed.ok()) << c.text;
      // The rejected text is repeated unchanged in the message, so for the empty string it ends
      // right after the colon and space.
      EXPECT_EQ(parsed.error(), "unknown severity: " + std::string(c.text));
    }
  }
}

TEST(Levels, ConfidenceParseFoldsAsciiCaseOnly) {
  EXPECT_EQ(parse_confidence("LOW").value(), Confidence::Low);
  EXPECT_EQ(parse_confidence("Certain").value(), Confidence::Certain);
  EXPECT_EQ(parse_confidence("none").error(), "unknown confidence: none");
  EXPECT_EQ(parse_confidence("").error(), "unknown confidence: ");
}

TEST(Levels, TextFormsRoundTripExactly) {
  for (Severity s : kAllSeverities) EXPECT_EQ(severity_from_exact(text(s)), s);
  for (Confidence c : kAllConfidences) EXPECT_EQ(confidence_from_exact(text(c)), c);
  EXPECT_EQ(severity_from_exact("Warning"), std::nullopt);
  EXPECT_EQ(confidence_from_exact("HIGH"), std::nullopt);
}

TEST(Levels, StrengthOrder) {
  // The bound is inclusive, so a level passes against itself.
  EXPECT_TRUE(at_least(Severity::Error, Severity::Warning));
  EXPECT_TRUE(at_least(Severity::Warning, Severity::Warning));
  EXPECT_FALSE(at_least(Severity::Info, Severity::Warning));
  EXPECT_TRUE(at_least(Severity::Info, Severity::Info));
  EXPECT_TRUE(at_least(Confidence::Certain, Confidence::Medium));
  EXPECT_FALSE(at_least(Confidence::Low, Confidence::Medium));
}

}  // namespace
}  // namespace vesk::rules
