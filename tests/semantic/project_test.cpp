/*
 * Runs the whole semantic pass over small, generated and example projects and compares complete
 * results. A project is first analyzed into sources, index and names, then passed to the semantic
 * analysis with options for file filters, threading and what to keep. The pooled runs must equal
 * the single-threaded ones, and scenes handed to a reader while the pass runs must equal those a
 * plain run returns. The last test looks into one scene for the facts drawn from its updater
 * callbacks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "semantic/interpreter.hpp"
#include "semantic/interpreter/support.hpp"
#include "support/build_paths.hpp"
#include "util/pool.hpp"

namespace {

using namespace vesk;
using vesk::testing::Files;

// Applies one filter to both scenes and summaries. Without a value there is no filter, while an
// empty set selects no file, so the two must not be confused.
semantic::SemanticResults semantics_of(
    const vesk::testing::Analyzed& project, bool parallel,
    std::optional<std::set<source::FileId>> scene_files = std::nullopt) {
  return semantic::analyze_project_semantics(project.sources, project.index, project.names,
                                             &vesk::testing::base_profile(),
                                             {.scene_files = scene_files,
                                              .summary_files = scene_files,
                                              .parallel = parallel});
}

std::vector<std::string> scene_names(const semantic::SemanticResults& results) {
  std::vector<std::string> out;
  for (const auto& scene : results.scenes) out.push_back(scene.class_name);
  return out;
}

TEST(SemanticPass, ScenesInNameOrderAndTheFileFilter) {
  const auto project =
      vesk::testing::analyze({{"b.py",
                               "from manim import *\n"
                               "class Zeta(Scene):\n"
                               "    def construct(self):\n"
                               "        self.x = 1\n"
                               "class Alpha(Scene):\n"
                               "    pass\n"},
                              {"a.py", "from manim import *\nclass Only(Scene):\n    pass\n"}});
  // The order follows the qualified names, not the files or the text: a.py is given second and
  // Zeta is written before Alpha.
  EXPECT_EQ(scene_names(semantics_of(project, true)),
            (std::vector<std::string>{"a.Only", "b.Alpha", "b.Zeta"}));
  // File ids follow the order in which the files were given, so 0 is b.py here.
  EXPECT_EQ(scene_names(semantics_of(project, true, std::set<source::FileId>{0})),
            (std::vector<std::string>{"b.Alpha", "b.Zeta"}));
  EXPECT_TRUE(semantics_of(project, true, std::set<source::FileId>{}).scenes.empty());
}

// Scene classes with helpers, loops and branches, as a project of `files` modules.
Files generated_project(int files, int scenes_per_file, int statements) {
  Files out;
  for (int f = 0; f < files; ++f) {
    std::ostringstream text;
    text << "from manim import *\n\ndef helper(x, y=1):\n    return x\n\n";
    for (int s = 0; s < scenes_per_file; ++s) {
      text << "class Scene" << f << "_" << s << "(Scene):\n";
      text << "    def setup(self):\n        self.count = 0\n        self.title = Text('t')\n";
      text << "    def construct(self):\n        if self.count:\n            super().construct()\n";
      for (int i = 0; i < statements; ++i) {
        // The six forms build on each other, so their order matters. Statement 6 creates c6,
        // statement 7 plays it in a loop over range(2), statement 8 tests the loop's k, and
        // statement 9 reaches back three places to c6 again.
        switch (i % 6) {
          case 0: text << "        c" << i << " = Circle(radius=" << i << ")\n"; break;
          case 1:
            // The bound i % 5 is 0 for some statements, such as i = 25, so loops that never run
            // their body occur as well.
            text << "        for k in range(" << i % 5 << "):\n            self.play(FadeIn(c"
                 << i - 1 << "))\n";
            break;
          case 2:
            text << "        if k:\n            self.always_update_mobjects = True\n        "
                    "else:\n            q.r(self)\n";
            break;
          case 3:
            text << "        while c" << i - 3 << ":\n            o.m(c" << i - 3
                 << ")\n            break\n";
            break;
          case 4: text << "        items = [helper(v) for v in range(3)]\n"; break;
          default: text << "        self.wait(helper(" << i << "))\n"; break;
        }
      }
    }
    out.emplace_back("scenes" + std::to_string(f) + ".py", text.str());
  }
  return out;
}

// The project's own examples folder.
Files example_files() {
  Files examples;
  const std::filesystem::path root = std::filesystem::path(VESK_SOURCE_DIR) / "examples";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".py") continue;
    // Binary mode keeps the bytes as they are on disk, with no newline translation.
    std::ifstream in(entry.path(), std::ios::binary);
    examples.emplace_back(std::filesystem::relative(entry.path(), root).string(),
                          std::string(std::istreambuf_iterator<char>(in), {}));
  }
  // Directory iteration has no specified order, so sorting by relative path keeps the file order
  // the same from run to run.
  std::sort(examples.begin(), examples.end());
  return examples;
}

TEST(SemanticPass, TheWorkerPoolGivesTheOneThreadResult) {
  util::init_worker_pool(0);
  const auto generated = vesk::testing::analyze(generated_project(4, 10, 60));
  const auto one = semantics_of(generated, false);
  // 4 files of 10 scenes each. The check also keeps the comparison below from passing on two empty
  // results.
  ASSERT_EQ(one.scenes.size(), 40U);
  EXPECT_EQ(semantics_of(generated, true), one);

  const auto project = vesk::testing::analyze(example_files());
  const auto examples_one = semantics_of(project, false);
  EXPECT_FALSE(examples_one.scenes.empty());
  EXPECT_EQ(semantics_of(project, true), examples_one);
}

TEST(SemanticPass, ScenesReadAsTheyFinishAreTheOnesKept) {
  util::init_worker_pool(0);
  // The examples register updaters, whose bodies are scanned before a scene is handed over.
  const auto project = vesk::testing::analyze(example_files());
  const semantic::SemanticResults kept = semantics_of(project, true);
  ASSERT_GT(kept.scenes.size(), 1U);
  // Without a reader of the whole summary table, only the summaries read are made: the same
  // results, the table left empty, or holding those made, each the whole table's. Scenes read
  // are kept only when asked for.
  struct Case {
    bool parallel;
    bool keep_scenes;
    bool keep_summaries;
    bool keep_read_summaries = false;
  };
  for (const Case c : {Case{false, false, true}, Case{true, false, true}, Case{false, false, false},
                       Case{true, false, false}, Case{true, true, false},
                       Case{false, false, false, true}, Case{true, false, false, true}}) {
    // One slot for each expected scene, empty until the reader fills it, which lets a second
    // delivery to the same place be noticed.
    std::vector<std::optional<semantic::interpreter::SceneAnalysis>> read(kept.scenes.size());
    std::mutex guard;
    // With the pool, calls may come from several threads, so the lock covers the check and the
    // write together. The ASSERT leaves only this lambda, before the slot is indexed, and needs it
    // to return void.
    const semantic::SceneReader reader = [&](std::size_t place,
                                             const semantic::interpreter::SceneAnalysis& scene) {
      const std::lock_guard lock(guard);
      ASSERT_LT(place, read.size());
      EXPECT_FALSE(read[place].has_value()) << "place " << place << " read twice";
      read[place] = scene;
    };
    // The options hold only a pointer to the reader, which therefore has to live until the call
    // returns.
    auto streamed = semantic::analyze_project_semantics(
        project.sources, project.index, project.names, &vesk::testing::base_profile(),
        {.parallel = c.parallel,
         .read = &reader,
         .keep_scenes = c.keep_scenes,
         .keep_summaries = c.keep_summaries,
         .keep_read_summaries = c.keep_read_summaries});
    // Together with the check in the reader, a filled slot here means that the scene was delivered
    // exactly once, at its place in the kept order.
    for (std::size_t i = 0; i < read.size(); ++i) {
      ASSERT_TRUE(read[i].has_value()) << "place " << i;
      EXPECT_EQ(*read[i], kept.scenes[i]) << "place " << i;
    }
    if (c.keep_read_summaries) {
      EXPECT_FALSE(streamed.summaries.summaries.empty());
      // Strictly fewer than the full table: the examples must hold at least one summary that no
      // scene analysis reads, or this fails.
      EXPECT_LT(streamed.summaries.summaries.size(), kept.summaries.summaries.size());
      for (const auto& [name, summary] : streamed.summaries.summaries) {
        const auto whole = kept.summaries.summaries.find(name);
        ASSERT_NE(whole, kept.summaries.summaries.end()) << name;
        EXPECT_EQ(summary, whole->second) << name;
      }
      // Checked entry by entry above, the partial table is dropped so that it matches the empty
      // one expected below.
      streamed.summaries = {};
    }
    // The expected result is the full one minus what this case did not ask to keep, so the
    // remaining fields are compared too.
    semantic::SemanticResults rest = kept;
    if (!c.keep_scenes) rest.scenes.clear();
    if (!c.keep_summaries) rest.summaries = {};
    EXPECT_EQ(streamed, rest);
  }
}

}  // namespace

namespace {

// Covers three callbacks, recorded in the order of the add_updater calls: a lambda, a named
// function and a name that nothing defines. What the scan finds in a body decides its facts.
TEST(SemanticPass, UpdaterCallbacksAndLambdaFacts) {
  const auto project =
      vesk::testing::analyze({{"m.py",
                               "from manim import *\n"
                               "def tick(dt):\n"
                               "    pass\n"
                               "class S(Scene):\n"
                               "    def construct(self):\n"
                               "        sq = Square()\n"
                               "        sq.add_updater(lambda m, dt: m.shift(RIGHT * dt))\n"
                               "        self.add_updater(tick)\n"
                               "        sq.add_updater(unknown_name)\n"}});
  const auto results = semantics_of(project, false);
  ASSERT_EQ(results.scenes.size(), 1u);
  const auto& updaters = results.scenes[0].updaters;
  ASSERT_EQ(updaters.size(), 3u);
  // The lambda multiplies by dt and calls shift on its own parameter m, which gives both answers a
  // definite Yes.
  EXPECT_EQ(updaters[0].facts.uses_dt, semantic::heap::TriState::Yes);
  EXPECT_EQ(updaters[0].facts.mutates_target, semantic::heap::TriState::Yes);
  EXPECT_EQ(updaters[1].facts.uses_dt, semantic::heap::TriState::No);  // `dt` is never read
  EXPECT_EQ(updaters[1].facts.pure_reads_only, semantic::heap::TriState::Yes);
  // With no body to scan, the facts stay at their defaults.
  EXPECT_EQ(updaters[2].facts, semantic::interpreter::CallbackFacts{});
  // Only the lambda has an entry here; tick is a named function and adds none.
  ASSERT_EQ(results.lambda_facts.size(), 1u);
  EXPECT_EQ(results.lambda_facts.begin()->second.returns_mobject, semantic::heap::TriState::Maybe);
}

}  // namespace
