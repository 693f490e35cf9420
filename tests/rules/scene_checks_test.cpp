// The scene-by-scene checks run on each scene alone, as the semantic stage finishes it, give
// what one run over the kept scenes gives: the same findings in the same order, a finding that
// a shared helper makes in several scenes once.

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "analysis/project_analysis.hpp"
#include "config/config.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/selection.hpp"
#include "semantic/interpreter.hpp"
#include "support/index.hpp"
#include "util/pool.hpp"

namespace {

using namespace vesk;

std::string fixture(std::string_view name) {
  std::ifstream in(std::string(VESK_SOURCE_DIR) + "/tests/rules/fixtures/" + std::string(name));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Two scenes run one helper of their base: what it does wrong is found in each of them.
constexpr std::string_view kShared = R"(from manim import *


class Shared(Scene):
    def step(self):
        square = Square()
        self.add(square)
        anim = square.animate.shift(RIGHT)
        square.shift(LEFT)
        self.play(anim)
        self.play(square.animate.copy())
        self.play(square.animate.shift(UP), square.animate.shift(DOWN))


class First(Shared):
    def construct(self):
        self.step()


class Second(Shared):
    def construct(self):
        self.step()
        self.step()
)";

TEST(SceneChecks, SceneBySceneFindingsAreThoseOfOneRunOverEveryScene) {
  util::init_worker_pool(0);
  vesk::testing::Files files{{"shared.py", std::string(kShared)}};
  for (const std::string_view name :
       {"lifecycle/MLC108.py", "lifecycle/MLC110.py", "lifecycle/MLC114.py",
        "lifecycle/MLC115.py", "lifecycle/MLC116.py", "lifecycle/MLC117.py",
        "lifecycle/MLC118.py", "lifecycle/MLC124.py", "lifecycle/MLC125.py",
        "lifecycle/MLC128.py", "rendering/MLR125.py"}) {
    files.emplace_back(std::string(name.substr(name.find('/') + 1)), fixture(name));
  }
  const vesk::testing::Analyzed project = vesk::testing::analyze(files);
  const knowledge::KnowledgeProfile& profile = vesk::testing::base_profile();
  const config::Config config;

  rules::RuleList checks;
  for (auto& rule : rules::all_rules()) {
    if (rule->metadata().scene_by_scene != rules::SceneByScene::No) {
      checks.push_back(std::move(rule));
    }
  }
  ASSERT_FALSE(checks.empty());

  application::ProjectAnalysis whole;
  whole.index = project.index;
  whole.names = project.names;
  whole.semantics = semantic::analyze_project_semantics(project.sources, whole.index,
                                                        whole.names, &profile, std::nullopt,
                                                        std::nullopt, {});
  ASSERT_GT(whole.semantics.scenes.size(), 2U);
  const rules::RuleContext whole_context{project.sources, config, &profile, whole};
  const auto expected = rules::run_rule_checks(checks, whole_context);

  application::ProjectAnalysis streamed;
  streamed.index = project.index;
  streamed.names = project.names;
  const rules::RuleContext context{project.sources, config, &profile, streamed};
  rules::fill_call_targets(context);
  rules::SceneChecks scene_checks(checks);
  for (std::size_t i = 0; i < checks.size(); ++i) EXPECT_TRUE(scene_checks.runs(i));
  const semantic::SceneConsumer consume = [&](std::size_t place,
                                              semantic::interpreter::SceneAnalysis&& scene) {
    scene_checks.check_scene(context, place, scene);
  };
  const auto semantics = semantic::analyze_project_semantics(
      project.sources, streamed.index, streamed.names, &profile, std::nullopt, std::nullopt, {},
      true, &consume);
  EXPECT_TRUE(semantics.scenes.empty());
  auto found = rules::run_rule_checks(checks, context, [] {}, scene_checks);
  for (const auto& list : found) EXPECT_TRUE(list.empty());
  scene_checks.take_results(found);
  EXPECT_EQ(found, expected);

  // The helper's findings, once each however many scenes and runs reach them.
  std::size_t in_shared = 0;
  for (const auto& list : found) {
    for (const rules::Diagnostic& d : list) in_shared += d.path == "shared.py" ? 1 : 0;
  }
  EXPECT_EQ(in_shared, 3U);
}

}  // namespace
