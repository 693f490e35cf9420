/*
 * Pins down when apply_supersedes drops a diagnostic: a superseding rule must have reported at the
 * same path and the same whole span, and the survivors keep their input order.
 */
#include "rules/supersedes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vesk::rules {
namespace {

// The span covers three columns of one line, so two calls with equal path, line and column give
// equal spans whatever the rule or message.
Diagnostic at(std::string rule, std::string path, std::uint64_t line, std::uint64_t column,
              std::string message = "") {
  Diagnostic d;
  d.rule_id = std::move(rule);
  d.path = std::move(path);
  d.span = {{line, column}, {line, column + 3}};
  d.message = std::move(message);
  return d;
}

// The line and the span end are left out of the text, so inputs that differ only in those look the
// same in the result.
std::vector<std::string> rule_ids(const std::vector<Diagnostic>& diagnostics) {
  std::vector<std::string> ids;
  for (const auto& d : diagnostics)
    ids.push_back(d.rule_id + "@" + d.path + ":" + std::to_string(d.span.start.column));
  return ids;
}

TEST(ApplySupersedes, DropsOnlyAtTheSamePathAndSpan) {
  std::vector<Diagnostic> input = {
      at("MLP204", "a.py", 3, 5),  // superseded by the MLP220 below
      at("MLP204", "a.py", 3, 6),  // other column: stays
      at("MLP220", "a.py", 3, 5),
      at("MLP211", "a.py", 3, 5),  // superseded, after the superseding one
      at("MLP211", "b.py", 3, 5),  // other file: stays
      at("MLX999", "a.py", 3, 5),  // unknown ID: kept, contributes nothing
      at("MLP204", "a.py", 3, 5),  // every superseded one at the key goes
  };
  EXPECT_EQ(rule_ids(apply_supersedes(input)),
            (std::vector<std::string>{"MLP204@a.py:6", "MLP220@a.py:5", "MLP211@b.py:5",
                                      "MLX999@a.py:5"}));
}

TEST(ApplySupersedes, SpanEndTakesPart) {
  Diagnostic wide = at("MLP208", "a.py", 1, 1);
  // The end from at() is {1, 4}; with {2, 1} the spans share their start but not their end, which
  // is enough to keep both.
  wide.span.end = {2, 1};
  std::vector<Diagnostic> input = {at("MLP207", "a.py", 1, 1), wide};
  EXPECT_EQ(apply_supersedes(input).size(), 2u);
}

TEST(ApplySupersedes, NothingComparedBeyondRuleAndPlace) {
  Diagnostic superseded = at("MLP207", "a.py", 1, 1, "different message");
  superseded.severity = Severity::Error;
  superseded.confidence = Confidence::Certain;
  std::vector<Diagnostic> input = {superseded, at("MLP208", "a.py", 1, 1)};
  auto kept = apply_supersedes(input);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].rule_id, "MLP208");
}

}  // namespace
}  // namespace vesk::rules
