// The scene-by-scene checks run on each scene alone, as the semantic stage finishes it, and the
// checks in parts, which report once from what they took of each scene, give what one run over
// the kept scenes gives: the same findings in the same order, a finding that a shared helper
// makes in several scenes once.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <type_traits>

#include "analysis/load_project.hpp"
#include "analysis/project_analysis.hpp"
#include "config/config.hpp"
#include "cost/facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/scene_digest.hpp"
#include "rules/evaluation.hpp"
#include "semantic/interpreter.hpp"
#include "support/e2e.hpp"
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

// Each phase's context shows only what is complete in it, so that reading anything else does
// not compile: a scene check sees neither the facts made after the scenes nor the other scenes
// nor their digest, and a report step in parts sees no scene.
template <class Context>
concept ShowsEveryScene = requires(const Context& context) {
  context.scenes();
};
template <class Context>
concept ShowsFactsAfterScenes = requires(const Context& context) {
  context.cost_facts();
  context.lambda_facts();
};
template <class Context>
concept ReadsTheDigest = requires(const Context& context) {
  rules::scene_digest(context);
};
static_assert(!ShowsEveryScene<rules::SceneContext>);
static_assert(!ShowsFactsAfterScenes<rules::SceneContext>);
static_assert(!ReadsTheDigest<rules::SceneContext>);
static_assert(!ShowsEveryScene<rules::ReportStepContext>);
static_assert(!ReadsTheDigest<rules::ReportStepContext>);
static_assert(ShowsFactsAfterScenes<rules::ReportStepContext>);
static_assert(ShowsEveryScene<rules::RuleContext> && ReadsTheDigest<rules::RuleContext>);
static_assert(!std::is_convertible_v<const rules::ReportStepContext&, const rules::RuleContext&>);
static_assert(!std::is_convertible_v<const rules::SceneContext&, const rules::FactsContext&>);

// A rule's steps attach only in the shape of their phase, so a step that reads another phase's
// context, or a report over another kind of part, attaches to none; and a record without its
// steps does not compile.
std::vector<rules::Diagnostic> once_step(const rules::RuleContext&) { return {}; }
std::vector<rules::Diagnostic> scene_step(const rules::SceneContext&) { return {}; }
int take_number(const rules::SceneContext&) { return 0; }
std::vector<rules::Diagnostic> report_numbers(const rules::ReportStepContext&,
                                              std::span<const int* const>) {
  return {};
}
std::vector<rules::Diagnostic> report_facts(const rules::ReportStepContext&) { return {}; }
template <auto Check>
concept RunsOnce = requires { rules::check_once<Check>; };
template <auto Check>
concept RunsAfterScenes = requires { rules::check_after_scenes<Check>; };
template <auto Check>
concept RunsOnEachScene = requires { rules::check_each_scene<Check, rules::SceneMerge::Every>; };
template <class Part, auto Take, auto Report>
concept RunsInParts = requires { rules::check_in_parts<Part, Take, Report>; };
template <auto Report>
concept ReportsFromFacts = requires { rules::check_from_facts<Report>; };
static_assert(RunsOnce<&once_step> && !RunsOnce<&scene_step> && !RunsOnce<&report_facts>);
static_assert(RunsAfterScenes<&once_step> && !RunsAfterScenes<&scene_step>);
static_assert(RunsOnEachScene<&scene_step> && !RunsOnEachScene<&once_step>);
static_assert(RunsInParts<int, &take_number, &report_numbers>);
static_assert(!RunsInParts<long, &take_number, &report_numbers>);
static_assert(!RunsInParts<int, &scene_step, &report_numbers>);
static_assert(!RunsInParts<int, &take_number, &report_facts>);
static_assert(ReportsFromFacts<&report_facts> && !ReportsFromFacts<&once_step>);
static_assert(rules::check_after_scenes<&once_step>.phase() == rules::CheckPhase::AfterScenes);
static_assert(rules::check_from_facts<&report_facts>.phase() == rules::CheckPhase::InParts);
static_assert(!std::is_default_constructible_v<rules::CheckSteps>);

using Results = std::vector<std::vector<rules::Diagnostic>>;

// The checks' findings of one run over the kept scenes, and of the run that streams each scene
// to them as it finishes.
std::pair<Results, Results> both_ways(const rules::RuleList& checks,
                                      const source::SourceManager& sources,
                                      const config::Config& config,
                                      const knowledge::KnowledgeProfile& profile,
                                      const frontend::index::ProjectIndex& index,
                                      const frontend::names::NameResolution& names) {
  analysis::ProjectAnalysis whole;
  whole.index = index;
  whole.names = names;
  whole.semantics =
      semantic::analyze_project_semantics(sources, whole.index, whole.names, &profile);
  // The checks in parts may read the cost facts.
  const rules::RuleContext whole_context{sources, config, &profile, whole};
  whole.cost_facts = cost::compute_cost_facts(sources, whole_context.queries(),
                                              config.active_profiles, whole.semantics.scenes);
  auto expected = rules::run_rule_checks(checks, whole_context);

  analysis::ProjectAnalysis streamed;
  streamed.index = index;
  streamed.names = names;
  rules::RuleContext context{sources, config, &profile, streamed};
  context.scenes_kept = false;
  context.queries().fill_call_targets();
  rules::RuleEvaluation evaluation(checks);
  cost::CostFactsBuilder cost_parts(sources, context.queries(), config.active_profiles);
  const semantic::SceneReader read = [&](std::size_t place,
                                         const semantic::interpreter::SceneAnalysis& scene) {
    evaluation.check_scene(context, place, scene);
    cost_parts.add(place, scene);
  };
  streamed.semantics = semantic::analyze_project_semantics(
      sources, streamed.index, streamed.names, &profile, {.read = &read});
  EXPECT_TRUE(streamed.semantics.scenes.empty());
  streamed.cost_facts = cost_parts.finish();
  auto found = evaluation.finish(context, [] {});
  return {std::move(expected), std::move(found)};
}

// Every finding the checks build, as a `--min-confidence low` run asks for them.
config::Config every_finding() {
  config::Config config;
  config.min_confidence = rules::Confidence::Low;
  return config;
}

rules::RuleList scene_by_scene_rules() {
  rules::RuleList checks;
  for (auto& rule : rules::all_rules()) {
    if (rule->metadata().checks.phase() != rules::CheckPhase::Once) {
      checks.push_back(std::move(rule));
    }
  }
  return checks;
}

TEST(SceneChecks, SceneBySceneFindingsAreThoseOfOneRunOverEveryScene) {
  util::init_worker_pool(0);
  vesk::testing::Files files{{"shared.py", std::string(kShared)}};
  for (const std::string_view name :
       {"lifecycle/MLC101.py", "lifecycle/MLC102.py", "lifecycle/MLC104.py",
        "lifecycle/MLC107.py", "lifecycle/MLC108.py", "lifecycle/MLC110.py",
        "lifecycle/MLC112.py", "lifecycle/MLC113.py", "lifecycle/MLC114.py", "lifecycle/MLC115.py",
        "lifecycle/MLC116.py", "lifecycle/MLC117.py", "lifecycle/MLC118.py",
        "lifecycle/MLC120.py", "lifecycle/MLC123.py", "lifecycle/MLC124.py",
        "lifecycle/MLC125.py", "lifecycle/MLC128.py", "rendering/MLR102.py",
        "rendering/MLR109.py", "rendering/MLR113.py", "rendering/MLR116.py",
        "rendering/MLR125.py"}) {
    files.emplace_back(std::string(name.substr(name.find('/') + 1)), fixture(name));
  }
  const vesk::testing::Analyzed project = vesk::testing::analyze(files);
  const rules::RuleList checks = scene_by_scene_rules();
  ASSERT_FALSE(checks.empty());
  const auto [expected, found] =
      both_ways(checks, project.sources, every_finding(), vesk::testing::base_profile(),
                project.index, project.names);
  EXPECT_EQ(found, expected);

  // The helper's findings, once each however many scenes and runs reach them.
  std::size_t in_shared = 0;
  for (const auto& list : found) {
    for (const rules::Diagnostic& d : list) in_shared += d.path == "shared.py" ? 1 : 0;
  }
  EXPECT_EQ(in_shared, 3U);
}

// Scenes that inherit one construct repeat its objects and plays: a check in parts reports the
// layer and the stroke once, from the first scene, and each scene's updater, as one run does.
TEST(SceneChecks, ChecksInPartsDropWhatALaterSceneRepeats) {
  util::init_worker_pool(0);
  const vesk::testing::Analyzed project =
      vesk::testing::analyze({{"inherited.py", R"(from manim import *


class Layers(Scene):
    def construct(self):
        overlay = FullScreenRectangle(fill_opacity=0.4)
        self.add(overlay)
        self.play(overlay.animate.scale(1.01), run_time=6)
        circle = Circle(stroke_opacity=0, stroke_width=8)
        self.play(circle.animate.shift(RIGHT), run_time=4)


class First(Layers):
    pass


class Second(Layers):
    pass


class Updated(Scene):
    def construct(self):
        dot = Dot()
        dot.add_updater(lambda m: m.set_x(0))
        self.add(dot)
        self.play(Create(Circle()), run_time=2)
        self.play(Create(Square()), run_time=2)
        self.play(Create(Star()), run_time=2)


class Third(Updated):
    pass
)"}});
  const std::map<std::string_view, std::size_t> counts{{"MLP212", 1}, {"MLP219", 2}, {"MLP223", 1}};
  rules::RuleList checks;
  for (auto& rule : scene_by_scene_rules()) {
    if (counts.contains(rule->metadata().id)) checks.push_back(std::move(rule));
  }
  ASSERT_EQ(checks.size(), counts.size());
  config::Config config = every_finding();
  config::RenderProfile render;
  render.name = "default";
  render.pixel_width = 1920;
  render.pixel_height = 1080;
  render.frame_rate = 60;
  config.active_profiles = {render};
  const auto [expected, found] = both_ways(
      checks, project.sources, config, vesk::testing::base_profile(), project.index, project.names);
  EXPECT_EQ(found, expected);
  for (std::size_t i = 0; i < checks.size(); ++i) {
    SCOPED_TRACE(checks[i]->metadata().id);
    ASSERT_EQ(found[i].size(), counts.at(checks[i]->metadata().id));
    const util::json::Value* scene = found[i].front().evidence.find("scene");
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->as_string(), nullptr);
    EXPECT_EQ(*scene->as_string(),
              checks[i]->metadata().id == "MLP219" ? "inherited.Third" : "inherited.First");
  }
}

// Two scenes run one helper that renders while an object made by one factory carries an
// updater: the first registers it on its own line, the second through a shared helper, which
// then registers a second object too. The second scene's first finding repeats the play and the
// object of the first scene's, and its second repeats the message of its first: only the one
// run over both scenes knows that the first was never reported, so the second is.
// `Scene.replace` in a helper that both scenes call is proven only where both prove it.
constexpr std::string_view kAcrossScenes = R"(from manim import *


def follow(mob, dt):
    mob.shift(RIGHT * dt)


def make_dot():
    return Dot()


def attach(mob):
    mob.add_updater(follow)


def pause(scene):
    scene.wait(1)


def swap(scene, old, new):
    scene.replace(old, new)


def drop(scene, old, new):
    scene.replace(old, new)


class First(Scene):
    def construct(self):
        dot = make_dot()
        dot.add_updater(follow)
        pause(self)
        gone = Circle()
        swap(self, gone, Square())
        drop(self, Circle(), Square())


class Second(Scene):
    def construct(self):
        attach(make_dot())
        attach(Dot())
        pause(self)
        shown = Circle()
        self.add(shown)
        swap(self, shown, Square())
        drop(self, Circle(), Square())
)";

TEST(SceneChecks, ChecksInPartsKeepWhatOneRunOverEverySceneKeeps) {
  util::init_worker_pool(0);
  const vesk::testing::Analyzed project =
      vesk::testing::analyze({{"scenes.py", std::string(kAcrossScenes)}});
  rules::RuleList checks;
  for (auto& rule : rules::all_rules()) {
    const std::string_view id = rule->metadata().id;
    if (id == "MLC111" || id == "MLC119") checks.push_back(std::move(rule));
  }
  ASSERT_EQ(checks.size(), 2U);
  const auto [expected, found] =
      both_ways(checks, project.sources, every_finding(), vesk::testing::base_profile(),
                project.index, project.names);
  EXPECT_EQ(found, expected);
  // Where each finding is, with the registration line an updater's finding names.
  std::vector<std::string> at;
  for (const auto& list : found) {
    for (const rules::Diagnostic& d : list) {
      const std::size_t line = d.message.find("at line ");
      at.push_back(fmt::format("{} {}:{}{}", d.rule_id, d.span.start.line, d.span.start.column,
                               line == std::string::npos ? "" : " " + d.message.substr(line, 10)));
    }
  }
  EXPECT_EQ(at, (std::vector<std::string>{"MLC111 17:5 at line 31", "MLC111 17:5 at line 13",
                                           "MLC119 25:19"}));
}

// Each check on its own fixture, with the render profiles and knowledge profile its project
// declares: some report only under a renderer, a frame size or a fork's profile.
TEST(SceneChecks, EachCheckGivesTheFindingsOfOneRunOnItsFixture) {
  namespace fs = std::filesystem;
  util::init_worker_pool(0);
  const fs::path fixtures = fs::path(VESK_SOURCE_DIR) / "tests/rules/fixtures";
  const auto family = [](std::string_view id) -> std::string {
    if (id.starts_with("MLC")) return "lifecycle";
    if (id.starts_with("MLR")) return "rendering";
    if (id.starts_with("MLP")) return "performance";
    return "portability";
  };
  for (auto& rule : scene_by_scene_rules()) {
    const std::string id(rule->metadata().id);
    SCOPED_TRACE(id);
    const fs::path folder = fixtures / family(id) / id;
    vesk::testing::TempProject dir({}, !fs::is_directory(folder));
    if (fs::is_directory(folder)) {
      fs::copy(folder, dir.root(), fs::copy_options::recursive);
    } else {
      dir.write(id + ".py", fixture(family(id) + "/" + id + ".py"));
    }
    // As the rule kit runs them: a check that reads the source text must not see the
    // expectations.
    for (const auto& entry : fs::recursive_directory_iterator(dir.root())) {
      if (entry.path().extension() != ".py") continue;
      std::ifstream in(entry.path());
      std::string text;
      for (std::string line; std::getline(in, line);) {
        const auto first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line.compare(first, 9, "# expect:") == 0) line.clear();
        text += line + "\n";
      }
      dir.write(entry.path().lexically_relative(dir.root()).generic_string(), text);
    }
    config::ConfigOverrides overrides;
    overrides.profile = "all";
    overrides.min_confidence = rules::Confidence::Low;
    auto loaded = analysis::load_project({dir.root()}, overrides);
    ASSERT_TRUE(loaded.ok());
    const analysis::LoadedProject& project = loaded.value();
    const auto [names, index] = frontend::index::build_index_and_names(
        project.sources, project.config.source_roots, project.profile.name_index());
    rules::RuleList checks;
    checks.push_back(std::move(rule));
    const auto [expected, found] =
        both_ways(checks, project.sources, project.config, project.profile, index, names);
    ASSERT_EQ(expected.size(), 1U);
    // A check not written yet finds nothing on its fixture.
    EXPECT_NE(expected[0].empty(), checks[0]->metadata().status == rules::RuleStatus::Implemented);
    EXPECT_EQ(found, expected);
  }
}

}  // namespace
