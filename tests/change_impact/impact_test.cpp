// Change impact documents of small project pairs, byte for byte, with the build fingerprint
// pinned so that the goldens do not follow every change of the program.

#include <gtest/gtest.h>

#include <set>

#include "application/snapshot.hpp"
#include "change_impact/change_impact.hpp"
#include "semantic/dependency/graph.hpp"
#include "support/e2e.hpp"
#include "support/golden.hpp"
#include "util/hash.hpp"

namespace {

namespace app = vesk::application;
namespace ci = vesk::change_impact;
namespace dep = vesk::semantic::dependency;
namespace json = vesk::util::json;
using vesk::testing::expect_matches_golden;
using vesk::testing::TempProject;

const std::string kFingerprint(64, '0');

// Loads a project and builds its snapshot with the pinned fingerprint. A load error is thrown,
// because gtest's ASSERT macros cannot be used in a function that returns a value; gtest reports
// the exception as a failure.
app::ProjectSnapshot snapshot_of(const std::filesystem::path& root,
                                 const vesk::config::ConfigOverrides& overrides = {}) {
  auto loaded = app::load_sources_with_raw_bytes({root}, overrides);
  if (!loaded.ok()) throw std::runtime_error(loaded.error().display());
  auto& project = loaded.value();
  return app::build_project_snapshot(std::move(project.sources), std::move(project.raw_sources),
                                     std::move(project.config), project.profile, kFingerprint)
      .value();
}

// The order of the arguments gives the direction: what only the target has counts as added, and
// what only the base has as removed.
ci::ChangeImpact impact(const app::ProjectSnapshot& base, const app::ProjectSnapshot& target) {
  return ci::build_change_impact(
      {base.sources, base.raw_sources, base.dependency_graph, base.static_facts},
      {target.sources, target.raw_sources, target.dependency_graph, target.static_facts});
}

std::filesystem::path golden(std::string_view name) {
  return std::filesystem::path(VESK_SOURCE_DIR) / "tests/change_impact/golden" / name;
}

// The tests edit entrance. Nothing calls unused, and it must stay out of the changed definitions
// even when the text above it moves it down.
const char* const kHelpers = R"(from manim import *


def entrance(scene, m):
    scene.play(Create(m))


def unused():
    return 1
)";

// Calls the helper by a name imported from the module, where the second scene goes through the
// module itself, so both ways of calling have to be resolved.
const char* const kFirst = R"(from manim import *

from helpers import entrance


class First(Scene):
    def construct(self):
        c = Circle()
        entrance(self, c)
)";

const char* const kSecond = R"(from manim import *

import helpers


class Second(Scene):
    def construct(self):
        s = Square()
        helpers.entrance(self, s)
        self.play(s.animate.shift(UP))
)";

// The control: it never calls the helper, so an edit of the helper must not reach it.
const char* const kThird = R"(from manim import *


class Third(Scene):
    def construct(self):
        self.play(Create(Dot()))
)";

// The key must exist and hold an array, since both pointers are dereferenced as they come.
std::size_t size_of(const json::Value& document, std::string_view key) {
  return document.get(key)->as_array()->size();
}

TEST(ChangeImpact, IdenticalProjectsChangeNothing) {
  const TempProject project({{"helpers.py", kHelpers}, {"first.py", kFirst}, {"second.py", kSecond}, {"third.py", kThird}});
  // The two snapshots are built separately from one folder, so their comparing equal below also
  // shows that building one gives the same result each time.
  const app::ProjectSnapshot base = snapshot_of(project.root());
  const app::ProjectSnapshot target = snapshot_of(project.root());
  const ci::ChangeImpact result = impact(base, target);
  for (const char* list : {"changed_files", "changed_definitions", "affected_scenes",
                           "affected_plays", "affected_objects", "reason_paths",
                           "unknown_frontiers"}) {
    EXPECT_EQ(size_of(result.value, list), 0u) << list;
  }
  EXPECT_EQ(*result.value.get("completeness")->as_string(), "complete");
  EXPECT_EQ(*result.value.get("base_snapshot"), *result.value.get("target_snapshot"));
  expect_matches_golden(golden("identical.json"), result.text);
}

// A helper's body changes: both scenes that call it are reached, on both sides, through the
// shortest paths; the scene that does not call it is not. A file is added and one removed.
TEST(ChangeImpact, HelperEditReachesTheScenesThatCallIt) {
  const TempProject before(
      {{"helpers.py", kHelpers}, {"first.py", kFirst}, {"second.py", kSecond},
       {"third.py", kThird}, {"old.py", "x = 1\n"}});
  std::string edited = kHelpers;
  // "Create(m)" is 9 characters long. It occurs once, inside entrance, so no other definition's
  // text changes.
  edited.replace(edited.find("Create(m)"), 9, "FadeIn(m)");
  // Text added above a definition leaves it unchanged.
  const TempProject after({{"helpers.py", "# moved down\n" + edited},
                           {"first.py", kFirst},
                           {"second.py", kSecond},
                           {"third.py", kThird},
                           {"new.py", "def added():\n    pass\n"}});
  const ci::ChangeImpact result = impact(snapshot_of(before.root()), snapshot_of(after.root()));
  expect_matches_golden(golden("helper_edit.json"), result.text);

  const json::Value& v = result.value;
  const auto& files = *v.get("changed_files")->as_array();
  // The order is by path: helpers.py, new.py, old.py.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(*files[0].get("path")->as_string(), "helpers.py");
  EXPECT_EQ(*files[0].get("change")->as_string(), "modified");
  EXPECT_EQ(*files[1].get("change")->as_string(), "added");
  // An added file has no base side, and get returns a null pointer for a key that is left out; the
  // removed file lacks its target hash in the same way.
  EXPECT_EQ(files[1].get("base_raw_content_hash"), nullptr);
  EXPECT_EQ(*files[2].get("change")->as_string(), "removed");
  EXPECT_EQ(files[2].get("target_raw_content_hash"), nullptr);

  std::vector<std::string> definitions;
  for (const json::Value& d : *v.get("changed_definitions")->as_array()) {
    definitions.push_back(*d.get("qualified_name")->as_string() + " " +
                          *d.get("change")->as_string());
  }
  // old.py held only an assignment, so removing it takes no definition away. helpers.unused sits a
  // line lower than before but has the same text, so it is not listed either.
  EXPECT_EQ(definitions,
            (std::vector<std::string>{"helpers.entrance modified", "new.added added"}));

  // Each scene is paired with the snapshot it was found in, so the two scenes that call the helper
  // make four entries and the third scene makes none.
  std::set<std::string> scenes;
  for (const json::Value& s : *v.get("affected_scenes")->as_array()) {
    scenes.insert(*s.get("snapshot")->as_string() + " " + *s.get("qualified_name")->as_string());
  }
  EXPECT_EQ(scenes, (std::set<std::string>{"base first.First", "base second.Second",
                                           "target first.First", "target second.Second"}));
  // The same run twice gives the same bytes.
  EXPECT_EQ(impact(snapshot_of(before.root()), snapshot_of(after.root())).text, result.text);
}

// The graph cannot follow a base class it cannot resolve: a modified file that holds such a
// class reports the frontier, and the answer is only candidates.
TEST(ChangeImpact, UnresolvedBaseAndUnparsableFilesAreFrontiers) {
  // The base is an element taken from a list, which names no class that could be looked up in the
  // source.
  const char* const scene = R"(from manim import *

BASES = [Scene]


class Odd(BASES[0]):
    def construct(self):
        self.play(Create(Circle()))
)";
  const TempProject before({{"odd.py", scene}, {"broken.py", "x = 1\n"}});
  // The edit of odd.py is one comment at its end, enough to make the file modified without
  // touching the class. broken.py parses before and not after, so its parse error belongs to the
  // target alone.
  const TempProject after(
      {{"odd.py", std::string(scene) + "\n# edited\n"}, {"broken.py", "def (:\n"}});
  const ci::ChangeImpact result = impact(snapshot_of(before.root()), snapshot_of(after.root()));
  expect_matches_golden(golden("frontiers.json"), result.text);
  EXPECT_EQ(*result.value.get("completeness")->as_string(), "candidates");
  std::set<std::string> reasons;
  for (const json::Value& f : *result.value.get("unknown_frontiers")->as_array()) {
    // Only the first reason of each frontier is collected here.
    reasons.insert(*f.get("snapshot")->as_string() + " " +
                   *f.get("reasons")->as_array()->front().get("kind")->as_string());
  }
  EXPECT_TRUE(reasons.contains("base unresolved-base")) << result.text;
  EXPECT_TRUE(reasons.contains("target unresolved-base")) << result.text;
  EXPECT_TRUE(reasons.contains("target parse-error")) << result.text;
  EXPECT_FALSE(reasons.contains("base parse-error")) << result.text;
}

// Another render configuration can change any fact: every file and definition seeds the search
// and each side names its configuration.
TEST(ChangeImpact, ConfigurationChangeSeedsEverything) {
  const TempProject project({{"helpers.py", kHelpers}, {"first.py", kFirst}, {"second.py", kSecond}, {"third.py", kThird}});
  vesk::config::ConfigOverrides opengl;
  opengl.renderer = vesk::config::Renderer::Opengl;
  const ci::ChangeImpact result =
      impact(snapshot_of(project.root()), snapshot_of(project.root(), opengl));
  EXPECT_EQ(size_of(result.value, "changed_files"), 0u);
  // Three scenes on each of two sides. The third scene is among them, though the helper edit above
  // leaves it out.
  EXPECT_EQ(size_of(result.value, "affected_scenes"), 6u);
  std::vector<std::string> details;
  for (const json::Value& f : *result.value.get("unknown_frontiers")->as_array()) {
    const json::Value& reason = f.get("reasons")->as_array()->front();
    // Other frontiers may be listed too, so those about the configuration are picked out by kind,
    // base before target. Only the start of their text is checked, not the hash that follows.
    if (*reason.get("kind")->as_string() == "semantic-config-changed") {
      details.push_back(*reason.get("detail")->as_string());
    }
  }
  ASSERT_EQ(details.size(), 2u);
  EXPECT_TRUE(details[0].starts_with("base snapshot uses semantic config/profile sha256:"));
  EXPECT_TRUE(details[1].starts_with("target snapshot uses semantic config/profile sha256:"));
}

TEST(ChangeImpact, DefinitionFingerprintIsKindPathAndText) {
  // The comment in a.py shifts its class to a later offset, while the text of the class is the
  // same in both files.
  const TempProject one({{"a.py", "# c\nclass A:\n    pass\n"}, {"b.py", "class A:\n    pass\n"}});
  const app::ProjectSnapshot snapshot = snapshot_of(one.root());
  std::vector<std::string> prints;
  for (const auto& node : snapshot.dependency_graph.nodes()) {
    // The graph holds other kinds of nodes as well. Each file defines one class without methods,
    // so two definitions are expected.
    if (const auto* d = std::get_if<dep::DefinitionNode>(&node)) {
      prints.push_back(ci::definition_fingerprint(snapshot.sources, *d));
    }
  }
  ASSERT_EQ(prints.size(), 2u);
  // The same text in files of different paths.
  EXPECT_NE(prints[0], prints[1]);
  // A range past the end of the text is cut at its end; a reversed one is empty.
  dep::DefinitionNode past{"b.A", false, {1, 0, 1000}};
  // b.py is 18 bytes long, so this end of 20 is past the text just as 1000 is, and both ranges are
  // cut to 0 to 18.
  dep::DefinitionNode whole{"b.A", false, {1, 0, 20}};
  dep::DefinitionNode reversed{"b.A", false, {1, 5, 2}};
  // An empty range at another offset than the reversed one: where a range lies does not enter the
  // fingerprint, only the text it covers.
  dep::DefinitionNode empty{"b.A", false, {1, 7, 7}};
  EXPECT_EQ(ci::definition_fingerprint(snapshot.sources, past),
            ci::definition_fingerprint(snapshot.sources, whole));
  EXPECT_EQ(ci::definition_fingerprint(snapshot.sources, reversed),
            ci::definition_fingerprint(snapshot.sources, empty));
  // Spells out what is hashed: a JSON array that ends in the file's path and the text covered. The
  // qualified name b.A is not in it.
  EXPECT_EQ(ci::definition_fingerprint(snapshot.sources, empty),
            "sha256:" + vesk::util::sha256_hex(
                            R"(["change-impact-v0","definition","class","b.py",""])"));
}

// Two scene classes of one name: an edit of the earlier class's construct is a change of its own
// definitions, whose paths reach only that scene and its plays, each under its own ID.
TEST(ChangeImpact, EditOfTheEarlierOfTwoScenesOfOneNameReachesThatScene) {
  const char* const scenes = R"(from manim import *


class Intro(Scene):
    def construct(self):
        self.play(Create(Circle()))


class Intro(Scene):
    def construct(self):
        self.play(Create(Square()))
        self.wait(1)
)";
  std::string edited = scenes;
  // find stops at the first match, and "Circle()" is 8 characters long and occurs in the earlier
  // class only. The new text stays on the same line, so no line numbers move.
  edited.replace(edited.find("Circle()"), 8, "Circle(radius=2)");
  const TempProject before({{"scenes.py", scenes}});
  const TempProject after({{"scenes.py", edited}});
  const app::ProjectSnapshot base = snapshot_of(before.root());
  const app::ProjectSnapshot target = snapshot_of(after.root());
  const ci::ChangeImpact result = impact(base, target);
  const json::Value& v = result.value;
  // A JSON number may be held as unsigned or signed, so the unsigned form is tried first and the
  // signed one is converted.
  const auto line = [](const json::Value& anchor) {
    const json::Value& at = *anchor.get("unicode_span")->get("start")->get("line");
    return at.as_unsigned() != nullptr ? *at.as_unsigned()
                                       : static_cast<std::uint64_t>(*at.as_signed());
  };

  std::vector<std::string> definitions;
  for (const json::Value& d : *v.get("changed_definitions")->as_array()) {
    definitions.push_back(
        *d.get("qualified_name")->as_string() + " " + *d.get("change")->as_string() + " " +
        std::to_string(line(*d.get("target_anchor"))));
  }
  EXPECT_EQ(definitions, (std::vector<std::string>{"scenes.Intro modified 4",
                                                   "scenes.Intro.construct modified 5"}));

  // The IDs of the earlier scene and of its plays, on both sides.
  std::set<std::string> earlier;
  std::set<std::string> scene_ids;
  for (const app::ProjectSnapshot* side : {&base, &target}) {
    const json::Value& document = side->static_facts.document;
    for (const json::Value& scene : *document.get("scenes")->as_array()) {
      scene_ids.insert(*scene.get("id")->as_string());
      if (line(*scene.get("definition_anchor")) != 4) continue;
      earlier.insert(*scene.get("id")->as_string());
      for (const json::Value& play : *scene.get("play_ids")->as_array())
        earlier.insert(*play.as_string());
    }
  }
  // Two scenes on two sides with four different IDs: neither the shared name nor being unedited
  // makes two of them coincide.
  EXPECT_EQ(scene_ids.size(), 4u);
  // One scene and its single play on each side. The later scene's play and wait must not be among
  // them.
  ASSERT_EQ(earlier.size(), 4u);
  std::set<std::string> reached;
  for (const json::Value& path : *v.get("reason_paths")->as_array()) {
    // Only paths that start from a changed definition are judged here, since the claim is about
    // definitions. Objects are skipped because their IDs were not collected above.
    if (*path.get("origin")->get("kind")->as_string() != "definition") continue;
    const json::Value& affected = *path.get("affected");
    if (*affected.get("kind")->as_string() == "object") continue;
    reached.insert(*affected.get("id")->as_string());
  }
  EXPECT_EQ(reached, earlier) << result.text;
  // Every affected play is filed under its own scene.
  for (const json::Value& play : *v.get("affected_plays")->as_array()) {
    // A play and its scene must both be in the earlier set or both outside it; a mismatch would
    // mean that a play was filed under the other Intro.
    const std::string& id = *play.get("id")->as_string();
    EXPECT_EQ(earlier.contains(id), earlier.contains(*play.get("scene_id")->as_string())) << id;
  }
}

}  // namespace
