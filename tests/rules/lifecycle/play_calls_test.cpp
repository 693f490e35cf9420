// The call-record checks confirm their targets through the knowledge profile: without one they
// report nothing, even on calls they report with it.

#include <gtest/gtest.h>

#include "analysis/project_analysis.hpp"
#include "config/config.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "semantic/interpreter.hpp"
#include "support/index.hpp"

namespace {

using namespace vesk;

// Runs five checks twice over the same calls, once with the profile and once with a null pointer
// in its place, so a difference in findings can only come from the profile.
TEST(SingleCallChecks, NeedTheKnowledgeProfile) {
  auto project = vesk::testing::analyze({{"s.py",
                                          "from manim import *\n"
                                          "class S(Scene):\n"
                                          "    def construct(self):\n"
                                          "        square = Square()\n"
                                          "        self.play()\n"
                                          "        self.play(square.shift(RIGHT), 1)\n"
                                          "        self.play(square.shift, RIGHT)\n"
                                          "        self.play(AnimationGroup())\n"
                                          "        self.play(ApplyMethod(square.shift(UP)))\n"}});
  // Only the index and the names are filled in. The semantic results stay at their defaults, so
  // these checks must find their targets from the call records alone.
  analysis::ProjectAnalysis analysis;
  analysis.index = std::move(project.index);
  analysis.names = std::move(project.names);
  const config::Config config;
  const rules::RuleContext with{project.sources, config, &vesk::testing::base_profile(), analysis};
  const rules::RuleContext without{project.sources, config, nullptr, analysis};
  const rules::lifecycle::Mlc101 mlc101;
  const rules::lifecycle::Mlc102 mlc102;
  const rules::lifecycle::Mlc103 mlc103;
  const rules::lifecycle::Mlc109 mlc109;
  const rules::lifecycle::Mlc122 mlc122;
  // The pairs hold references because Rule is an abstract base and cannot be stored by value; the
  // rule objects above must therefore outlive this array. Counts are per rule over the whole
  // snippet and add up to six for five play calls, so editing one Python line may change more than
  // one expectation.
  const std::pair<const rules::Rule&, std::size_t> cases[] = {
      {mlc101, 1}, {mlc102, 2}, {mlc103, 1}, {mlc109, 1}, {mlc122, 1},
  };
  for (const auto& [rule, found] : cases) {
    EXPECT_EQ(rule.check(with).size(), found) << rule.metadata().id;
    EXPECT_TRUE(rule.check(without).empty()) << rule.metadata().id;
  }
}

// The transform and ApplyFunction checks read the profile's class hierarchy and call targets.
TEST(InterpretationChecks, TransformAndApplyFunctionNeedTheKnowledgeProfile) {
  // The snippet adds source but not target, transforms source into target, and then animates
  // target itself. Its push helper changes the argument but returns nothing, and is handed to
  // ApplyFunction.
  auto project = vesk::testing::analyze({{"s.py",
                                          "from manim import *\n"
                                          "def push(m):\n"
                                          "    m.shift(RIGHT)\n"
                                          "class S(Scene):\n"
                                          "    def construct(self):\n"
                                          "        source = Square()\n"
                                          "        target = Circle()\n"
                                          "        self.add(source)\n"
                                          "        self.play(Transform(source, target))\n"
                                          "        self.play(target.animate.shift(RIGHT))\n"
                                          "        self.play(ApplyFunction(push, source))\n"}});
  analysis::ProjectAnalysis analysis;
  // Must run before the two moves below, since it reads project.index and project.names, which are
  // moved from afterwards. The profile is given here for both contexts, so an empty result without
  // it comes from the check itself and not from poorer semantic results.
  analysis.semantics = semantic::analyze_project_semantics(
      project.sources, project.index, project.names, &vesk::testing::base_profile(),
      {.parallel = false});
  analysis.index = std::move(project.index);
  analysis.names = std::move(project.names);
  const config::Config config;
  const rules::RuleContext with{project.sources, config, &vesk::testing::base_profile(), analysis};
  const rules::RuleContext without{project.sources, config, nullptr, analysis};
  const rules::lifecycle::Mlc116 mlc116;
  const rules::lifecycle::Mlc123 mlc123;
  // The casts give both list elements the same type; without them the loop could not deduce its
  // initializer list from two unrelated pointer types.
  for (const rules::Rule* rule : {static_cast<const rules::Rule*>(&mlc116),
                                  static_cast<const rules::Rule*>(&mlc123)}) {
    EXPECT_EQ(rule->check(with).size(), 1u) << rule->metadata().id;
    EXPECT_TRUE(rule->check(without).empty()) << rule->metadata().id;
  }
}

}  // namespace
