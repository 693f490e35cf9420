/*
 * Pins how Severity and Confidence turn into text, come back from it and compare. Parsing ignores
 * ASCII case and repeats the rejected input unchanged in its error, whereas the enum name lookup
 * accepts the exact lower-case form only. at_least ranks the levels by strength and counts equal
 * levels as reached. The tests share no state.
 */
#include "diagnostics/levels.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <vector>

namespace vesk::rules {
namespace {

TEST(Levels, SeverityParseFoldsAsciiCaseOnly) {
  struct Case {
    std::string_view text;
    std::optional<Severity> expected;
  };
  // The later rows rule out trimming and Unicode folding: a space on either side makes the word
  // unknown, and a dotted capital I, which Unicode lower-casing can turn into an i, must not yield
  // info.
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

TEST(Levels, TextFormsAreExact) {
  const auto severities = util::enum_names<Severity>();
  const auto confidences = util::enum_names<Confidence>();
  EXPECT_EQ(std::vector(severities.begin(), severities.end()),
            (std::vector<std::string_view>{"error", "warning", "info"}));
  EXPECT_EQ(std::vector(confidences.begin(), confidences.end()),
            (std::vector<std::string_view>{"certain", "high", "medium", "low"}));
  // parse_severity accepts this same spelling, so the case folding belongs to the parser and not
  // to the name table.
  EXPECT_EQ(util::enum_from_name<Severity>("Warning"), std::nullopt);
  EXPECT_EQ(util::enum_from_name<Confidence>("HIGH"), std::nullopt);
  // The formatter accepts a width but does not pad: right-aligned to 9, info still prints as four
  // characters.
  EXPECT_EQ(fmt::format("[{:>9}]", Severity::Info), "[info]");
}

TEST(Levels, StrengthOrder) {
  EXPECT_TRUE(at_least(Severity::Error, Severity::Warning));
  EXPECT_TRUE(at_least(Severity::Warning, Severity::Warning));
  EXPECT_FALSE(at_least(Severity::Info, Severity::Warning));
  EXPECT_TRUE(at_least(Severity::Info, Severity::Info));
  EXPECT_TRUE(at_least(Confidence::Certain, Confidence::Medium));
  EXPECT_FALSE(at_least(Confidence::Low, Confidence::Medium));
}

}  // namespace
}  // namespace vesk::rules
