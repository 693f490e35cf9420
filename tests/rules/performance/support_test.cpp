/*
 * Checks how JSON evidence for a finding is put together: merging one value into an object, and
 * listing the plays that execute some code. The second test builds a small source in memory so
 * that byte offsets can be turned into printed locations.
 */
#include "rules/performance/support.hpp"

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "rules/context.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::performance::support {
namespace {

using util::json::Object;
using util::json::Value;

TEST(PerformanceSupport, MergeEvidenceCopiesObjectMembersOnly) {
  Object target;
  target.insert_or_assign("frames", 1);
  merge_evidence(target, Value());
  merge_evidence(target, Value("per-frame"));
  EXPECT_EQ(target.size(), 1u);

  Object source;
  source.insert_or_assign("frames", 480);
  source.insert_or_assign("renderer", util::json::Array{Value("cairo")});
  // The merged value wins on a shared key, so frames goes from 1 to 480, and renderer is added,
  // which makes two members.
  merge_evidence(target, Value(source));
  EXPECT_EQ(target.size(), 2u);
  EXPECT_EQ(*target.find("frames"), Value(480));
}

TEST(PerformanceSupport, ExecutionEvidenceListsProvenThenMaybeWithLocations) {
  source::SourceManager sources;
  sources.root = "/project";
  // Line 2 starts with "é = " so the call after it is at column 5, the é counted once.
  sources.files.push_back(source::SourceFile::from_bytes(
      0, "/project", "/project/scenes/demo.py", "x = 1\n\xC3\xA9 = self.play(a)\n"));
  const config::Config config;
  const analysis::ProjectAnalysis analysis;
  const RuleContext context{sources, config, nullptr, analysis};

  // Sites are a file index and a byte range. The first line takes bytes 0 to 5 plus its line feed,
  // and é takes bytes 6 and 7, so the call starts at byte 11.
  cost::ExecutionEntry wait;
  wait.site = {0, 0, 5};
  wait.is_wait = true;
  wait.certainty = cost::kMaybe;
  cost::ExecutionEntry play;
  play.site = {0, 11, 23};
  play.certainty = cost::kProven;
  // The lists hold pointers to the local entries, so those must outlive plays.
  const cost::ExecutionPlays plays{{&play}, {&wait}, true};

  const Value evidence = execution_evidence(context, plays);
  EXPECT_EQ(util::json::to_compact(evidence),
            R"({"plays":[{"certainty":"proven","kind":"play","location":"scenes/demo.py:2:5"},)"
            R"({"certainty":"maybe","kind":"wait","location":"scenes/demo.py:1:1"}],)"
            R"("unresolved_entries":true})");
  EXPECT_EQ(util::json::to_compact(execution_evidence(context, {})),
            R"({"plays":[],"unresolved_entries":false})");
}

}  // namespace
}  // namespace vesk::rules::performance::support
