/*
 * Checks how diagnostics and related locations are built from a rule's metadata and a byte range
 * in a file. The fixture holds the sources and the configuration, and a RuleContext ties them
 * together for make_diagnostic, which takes confidence and profile names from the rule and the
 * run. make_diagnostic_explicit needs no context, because the caller passes those values. In both,
 * byte offsets become line and column positions that start at 1, with an exclusive end.
 */
#include "rules/builders.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "config/config.hpp"
#include "frontend/names/call_records.hpp"
#include "knowledge/registry.hpp"
#include "rules/context.hpp"
#include "rules/registry.hpp"
#include "source/source_file.hpp"

namespace vesk::rules {
namespace {

struct Fixture {
  Fixture() {
    sources.root = "/project";
    sources.files.push_back(source::SourceFile::from_bytes(0, "/project", "/project/s.py",
                                                           "x = 1\nplay(\xC3\xA9, y)\n"));
  }
  source::SourceManager sources;
  config::Config config;
};

// The keys are inserted out of alphabetical order, so the tests can see that the object sorts
// them.
util::json::Object evidence() {
  util::json::Object o;
  o.insert_or_assign("value", 3);
  o.insert_or_assign("threshold", 2);
  o.insert_or_assign("confirmed", true);
  return o;
}

TEST(MakeDiagnostic, FillsFromTheRuleAndTheRun) {
  Fixture f;
  config::RenderProfile draft, final_cut;
  draft.name = "draft";
  final_cut.name = "final";
  f.config.active_profiles = {draft, final_cut};
  const vesk::analysis::ProjectAnalysis analysis;
  const RuleContext context{f.sources, f.config, nullptr, analysis};
  const RuleMetadata& mlc127 = *find_rule_metadata("MLC127");
  const source::SourceFile& file = f.sources.files[0];

  // Bytes 6..17: "play(é, y)" spans line 2, columns 1 to 11 (é counts once).
  Diagnostic d = make_diagnostic(mlc127, context, file, 6, 17, "message", std::nullopt, evidence());
  EXPECT_EQ(d.rule_id, "MLC127");
  EXPECT_EQ(d.severity, Severity::Info);
  EXPECT_EQ(d.confidence, Confidence::Certain);
  EXPECT_EQ(d.path, "s.py");
  EXPECT_EQ(d.span, (source::SourceSpan{{2, 1}, {2, 11}}));
  EXPECT_EQ(d.message, "message");
  EXPECT_FALSE(d.explanation.has_value());
  EXPECT_TRUE(d.related_locations.empty());
  EXPECT_FALSE(d.estimated_cost.has_value());
  EXPECT_FALSE(d.fix.has_value());
  EXPECT_EQ(d.applicable_profiles, (std::vector<std::string>{"draft", "final"}));
  std::vector<std::string> keys;
  for (const auto& [key, value] : d.evidence) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"confirmed", "threshold", "value"}));

  // Across lines, and an empty range; no active profile gives no names.
  f.config.active_profiles.clear();
  Diagnostic e = make_diagnostic(mlc127, context, file, 4, 8, "m", std::string("why"), {});
  EXPECT_EQ(e.span, (source::SourceSpan{{1, 5}, {2, 3}}));
  EXPECT_EQ(e.explanation, "why");
  EXPECT_TRUE(e.applicable_profiles.empty());
  // An empty range gives equal start and end positions.
  EXPECT_EQ(make_diagnostic(mlc127, context, file, 6, 6, "m", std::nullopt, {}).span,
            (source::SourceSpan{{2, 1}, {2, 1}}));
}

TEST(MakeDiagnostic, ExplicitChoices) {
  Fixture f;
  const RuleMetadata& mlr101 = *find_rule_metadata("MLR101");
  Fix fix{Applicability::Unsafe, "do it", {{"s.py", {{1, 1}, {1, 2}}, "y"}}};
  // Low confidence, the profile name and the fix come from the caller, but the severity is still
  // the rule's default.
  Diagnostic d = make_diagnostic_explicit(mlr101, f.sources.files[0], 0, 1, Confidence::Low, "m",
                                          "", evidence(), {"opengl"}, fix);
  EXPECT_EQ(d.rule_id, "MLR101");
  EXPECT_EQ(d.severity, mlr101.default_severity);
  EXPECT_EQ(d.confidence, Confidence::Low);
  EXPECT_EQ(d.explanation, "");  // present even when empty
  EXPECT_EQ(d.applicable_profiles, std::vector<std::string>{"opengl"});
  EXPECT_EQ(d.fix, fix);
  EXPECT_EQ(d.evidence.members().front().first, "confirmed");
}

TEST(RelatedLocationFromRange, DisplayPathAndPositions) {
  Fixture f;
  const vesk::analysis::ProjectAnalysis analysis;
  const RuleContext context{f.sources, f.config, nullptr, analysis};
  // File 0 is shown by its path relative to the root, and bytes 0 to 5 become columns 1 to 6.
  EXPECT_EQ(RelatedLocation::from_range(context, 0, 0, 5, "defined here"),
            (RelatedLocation{"s.py", {{1, 1}, {1, 6}}, "defined here"}));
}

}  // namespace
}  // namespace vesk::rules
