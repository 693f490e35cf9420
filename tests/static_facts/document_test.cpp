// Whole static facts documents of small projects, byte for byte, with the build fingerprint
// pinned so that the goldens do not follow every change of the program.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "analysis/project_analysis.hpp"
#include "application/snapshot.hpp"
#include "static_facts/document.hpp"
#include "static_facts/orders.hpp"
#include "support/e2e.hpp"
#include "support/golden.hpp"

namespace {

namespace sf = vesk::static_facts;
namespace json = vesk::util::json;
using vesk::testing::expect_matches_golden;
using vesk::testing::TempProject;

const std::string kFingerprint(64, '0');

// The facts, and the text the command writes, which must be the document's.
struct Facts : sf::StaticFacts {
  std::string json;
};

Facts facts_of(const std::filesystem::path& root,
               const vesk::config::ConfigOverrides& overrides = {},
               std::size_t table_budget = sf::EntityTable::kDefaultBudget) {
  auto loaded = vesk::application::load_sources_with_raw_bytes({root}, overrides);
  if (!loaded.ok()) throw std::runtime_error(loaded.error().display());
  const auto& project = loaded.value();
  const auto analysis =
      vesk::analysis::analyze_project(project.sources, project.config, project.profile);
  const sf::StaticFactsInput input{.sources = project.sources,
                                   .raw_sources = project.raw_sources,
                                   .config = project.config,
                                   .knowledge_profile = project.profile,
                                   .analysis = analysis,
                                   .build_fingerprint = kFingerprint,
                                   .table_budget = table_budget};
  Facts facts{sf::build_static_facts(input).value(), sf::static_facts_text(input)};
  EXPECT_EQ(facts.json, json::to_pretty(facts.document, "  ", json::KeyOrder::Sorted) + "\n");
  return facts;
}

std::filesystem::path golden(std::string_view name) {
  return std::filesystem::path(VESK_SOURCE_DIR) / "tests/static_facts/golden" / name;
}

// Every array sorted by its elements' texts, recursively.
void sort_arrays(json::Value& value) {
  if (json::Array* array = value.as_array()) {
    for (json::Value& v : *array) sort_arrays(v);
    sf::sort_by_canonical_json(*array);
  } else if (json::Object* object = value.as_object()) {
    for (auto& [key, v] : *object) sort_arrays(v);
  }
}

// Every digest replaced by a placeholder and every list put in one order (the lists sorted by
// ID reorder when the IDs change): what stays is what an edit really changed.
std::string without_digests(const json::Value& value) {
  static const std::regex digest("[0-9a-f]{64}");
  json::Value v = json::parse(std::regex_replace(sf::compact_text(value), digest, "#")).value();
  sort_arrays(v);
  return sf::compact_text(v);
}

const char* const kScene = R"(from manim import *


def helper(scene, m):
    scene.play(Create(m))


class Intro(Scene):
    def construct(self):
        c = Circle()
        self.add(c)
        for i in range(3):
            self.play(c.animate.shift(RIGHT))
        if len(self.mobjects) > 2:
            self.play(FadeOut(c))
        helper(self, Square())
        d = Dot()
        d.add_updater(lambda m, dt: m.shift(dt * UP))
        self.add(d)
        self.play(Transform(c, Square()), run_time=self.duration)
        self.wait(1)
)";

TEST(StaticFactsDocument, EmptyProject) {
  TempProject project;
  const Facts facts = facts_of(project.root());
  expect_matches_golden(golden("empty.json"), facts.json);
  EXPECT_TRUE(facts.json.ends_with("}\n"));
  EXPECT_FALSE(facts.json.ends_with("\n\n"));
}

TEST(StaticFactsDocument, SceneWithHelperLoopAndBranchUnderBothRenderers) {
  TempProject project({{"scenes.py", kScene}});
  vesk::config::ConfigOverrides opengl;
  opengl.renderer = vesk::config::Renderer::Opengl;
  const Facts cairo = facts_of(project.root());
  expect_matches_golden(golden("scene_cairo.json"), cairo.json);
  expect_matches_golden(golden("scene_opengl.json"), facts_of(project.root(), opengl).json);
  EXPECT_EQ(facts_of(project.root()).json, cairo.json);
}

// Past their budget the risk and frontier tables go to temporary files; a budget of one byte
// sends every record there, and the text is still the document's (facts_of compares it with
// the value, made within the budget).
TEST(StaticFactsDocument, TablesSpilledToFilesWriteTheSameDocument) {
  TempProject project({{"scenes.py", kScene}});
  expect_matches_golden(golden("scene_cairo.json"), facts_of(project.root(), {}, 1).json);
}

// A spilled table that cannot be read back (a failing disk; here a run file open for writing
// only) leaves no document: its error, instead of a cut text taken for the whole.
TEST(StaticFactsDocument, ATableThatCannotBeReadBackGivesAnError) {
  TempProject project({{"scenes.py", kScene}});
  auto loaded = vesk::application::load_sources_with_raw_bytes({project.root()}, {});
  ASSERT_TRUE(loaded.ok());
  const auto& sources = loaded.value();
  const auto analysis =
      vesk::analysis::analyze_project(sources.sources, sources.config, sources.profile);
  const sf::StaticFactsInput input{.sources = sources.sources,
                                   .raw_sources = sources.raw_sources,
                                   .config = sources.config,
                                   .knowledge_profile = sources.profile,
                                   .analysis = analysis,
                                   .table_budget = 1};
  sf::EntityTable::open_run_file = [] { return std::fopen("/dev/null", "w"); };
  const auto facts = sf::build_static_facts(input);
  const bool written = sf::write_static_facts(input, [](std::string_view) { return true; });
  sf::EntityTable::open_run_file = nullptr;
  ASSERT_FALSE(facts.ok());
  EXPECT_EQ(facts.error(), sf::kUnreadableSpill);
  EXPECT_FALSE(written);
}

TEST(StaticFactsDocument, FilesOfEveryEncodingAndNewline) {
  TempProject project({
      {"bom_crlf.py", "\xEF\xBB\xBFx = 1\r\ny = 2\r\n"},
      {"latin1.py", "# -*- coding: latin-1 -*-\ns = '\xE9'\n"},
      {"cr.py", "a = 1\rb = '\xC3\xA9'\r"},
      {"cr_latin1.py", "# coding: latin-1\rs = '\xE9'\r"},
      {"mixed.py", "a = 1\r\nb = 2\nc = 3\r"},
      {"undecodable.py", "s = '\xFF\xFE'\n"},
      {"syntax_error.py", "def (:\n"},
      {"empty.py", ""},
      {"newer.py", "match x:\n    case 1:\n        pass\n"},
  });
  project.write("pyproject.toml", "[tool.vesk]\ntarget-python = \"3.9\"\n");
  project.write("large.py", std::string(4194305, '#'));
  expect_matches_golden(golden("files.json"), facts_of(project.root()).json);
}

TEST(StaticFactsDocument, DuplicateSceneNames) {
  TempProject project({
      {"scenes.py",
       "from manim import *\n\n\nclass Intro(Scene):\n    def construct(self):\n"
       "        self.play(Create(Circle()))\n\n\nclass Intro(Scene):\n"
       "    def construct(self):\n        self.wait(2)\n"},
      {"pkg/scenes.py",
       "from manim import *\n\n\nclass Intro(Scene):\n    def construct(self):\n"
       "        self.wait(3)\n"},
  });
  const Facts facts = facts_of(project.root());
  expect_matches_golden(golden("duplicates.json"), facts.json);
  // Every scene keeps its plays, under its own ID.
  const json::Array& scenes = *facts.document.get("scenes")->as_array();
  std::set<std::string> ids;
  for (const json::Value& scene : scenes) ids.insert(*scene.get("id")->as_string());
  EXPECT_EQ(ids.size(), scenes.size());
  EXPECT_EQ(facts.play_ids.size(), facts.document.get("plays")->as_array()->size());
}

TEST(StaticFactsDocument, AnUnrelatedEditChangesOnlyHashesAndItsFile) {
  TempProject project({{"scenes.py", kScene}, {"notes.py", "x = 1\n"}});
  const Facts before = facts_of(project.root());
  project.write("notes.py", "x = 1\n# a note\n");
  const Facts after = facts_of(project.root());
  EXPECT_NE(*before.document.get("snapshot")->get("id")->as_string(),
            *after.document.get("snapshot")->get("id")->as_string());
  // Apart from digests, only the edited file's record changes (its length).
  json::Value a = before.document;
  json::Value b = after.document;
  const auto files_of = [](json::Value& v) {
    json::Value files = *v.get("files");
    v.as_object()->erase("files");
    return files;
  };
  const json::Value files_a = files_of(a);
  const json::Value files_b = files_of(b);
  EXPECT_EQ(without_digests(a), without_digests(b));
  const json::Array& fa = *files_a.as_array();
  const json::Array& fb = *files_b.as_array();
  ASSERT_EQ(fa.size(), 2u);
  ASSERT_EQ(fb.size(), 2u);
  EXPECT_EQ(fa[1], fb[1]);  // scenes.py
  EXPECT_NE(fa[0], fb[0]);  // notes.py
}

// The renderer risks of scene runs and call records beyond those of kScene, one small scene
// each: kind, certainty and the anchor's first line and column.
TEST(StaticFactsDocument, RendererRiskKinds) {
  TempProject project({{"risks.py", R"(import random
import time

from manim import *


class Risky(ThreeDScene):
    def construct(self):
        d = Dot()
        self.add(d)
        self.wait(1, stop_condition=lambda: d.get_x() > 1)
        anims = [FadeIn(Square())]
        self.play(*anims)
        self.play(ApplyFunction(lambda m: m, d))
        self.move_camera(phi=1)
        self.add(always_redraw(lambda: Dot()))
        stamp = time.time()
        d.set_color(random_color())
        self.wait(random.random())


class Spin(Animation):
    def interpolate_mobject(self, alpha):
        self.mobject.rotate(alpha)


class Moving(MovingCameraScene):
    def construct(self):
        self.play(Spin(Square()))
        self.play(self.camera.frame.animate.shift(UP))
)"}});
  const sf::StaticFacts facts = facts_of(project.root());
  std::vector<std::string> risks;
  for (const json::Value& risk : *facts.document.get("renderer_risks")->as_array()) {
    const json::Value& start = *risk.get("anchor")->get("unicode_span")->get("start");
    risks.push_back(*risk.get("kind")->as_string() + " " + *risk.get("certainty")->as_string() +
                    " " + std::to_string(*start.get("line")->as_unsigned()) + ":" +
                    std::to_string(*start.get("column")->as_unsigned()));
  }
  std::sort(risks.begin(), risks.end());
  EXPECT_EQ(risks, (std::vector<std::string>{
                       "active-updater certain 19:9",  // always_redraw's updater runs in the wait
                       "active-updater possible 16:18",
                       "always-redraw certain 16:18",
                       "camera-mutation possible 15:9",
                       "dynamic-call possible 24:9",
                       "dynamic-call possible 30:19",
                       "dynamic-wait certain 11:9",
                       "dynamic-wait possible 19:9",  // always_redraw's object is of no known class
                       "external-state-or-io possible 17:17",
                       "randomness possible 18:21",
                       "randomness possible 19:19",
                       "stop-condition certain 11:9",
                       "unknown-animation-target possible 13:9",
                       "unknown-animation-target possible 14:19",
                       "unknown-animation-target possible 30:19",
                       "unknown-render-order possible 13:9",
                       "unknown-render-order possible 14:9",
                       "unknown-render-order possible 19:9",
                       "unknown-render-order possible 29:9",
                       "unknown-render-order possible 30:9",
                       "unknown-write-channel possible 29:19",
                       "unknown-write-channel possible 30:19",
                   }));
}

}  // namespace
