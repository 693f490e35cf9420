// The cost facts built scene by scene, each scene freed once its part is made and the parts
// arriving in whatever order the workers finish them, are the facts built over the kept scenes.
// Checked over every rule fixture, the cost report's fixtures and the corpus's example scenes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cost/facts.hpp"
#include "frontend/queries.hpp"
#include "semantic/interpreter.hpp"
#include "support/corpus.hpp"
#include "support/index.hpp"

namespace vesk::cost {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fixture file alone, or every Python file under a fixture folder.
testing::Files project_files(const fs::path& path) {
  testing::Files files;
  if (!fs::is_directory(path)) {
    files.emplace_back(path.filename().string(), read_file(path));
    return files;
  }
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    if (entry.is_regular_file() && entry.path().extension() == ".py") {
      files.emplace_back(fs::relative(entry.path(), path).generic_string(), read_file(entry.path()));
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<fs::path> projects() {
  std::vector<fs::path> out;
  const fs::path source(VESK_SOURCE_DIR);
  for (const auto& family : fs::directory_iterator(source / "tests/rules/fixtures")) {
    for (const auto& entry : fs::directory_iterator(family.path())) {
      const std::string name = entry.path().filename().string();
      if (entry.is_directory() || (name.ends_with(".py") && !name.ends_with(".fixed.py"))) {
        out.push_back(entry.path());
      }
    }
  }
  for (const auto& entry : fs::directory_iterator(source / "tests/e2e/data/cost")) {
    if (entry.is_directory()) out.push_back(entry.path());
  }
  if (const auto corpus = testing::corpus_root()) {
    out.push_back(*corpus / "manim-ce" / "example_scenes");
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<config::RenderProfile> render_profiles() {
  config::RenderProfile low;
  low.name = "low";
  low.frame_rate = 15;
  config::RenderProfile high;
  high.name = "high";
  high.frame_rate = 60;
  return {low, high};
}

TEST(SceneParts, JoinedAsTheFactsOfTheKeptScenes) {
  const auto profiles = render_profiles();
  std::size_t with_executions = 0;
  for (const fs::path& path : projects()) {
    SCOPED_TRACE(path.string());
    const testing::Analyzed project = testing::analyze(project_files(path));
    const auto& knowledge = testing::base_profile();
    const auto kept = semantic::analyze_project_semantics(
        project.sources, project.index, project.names, &knowledge);
    const frontend::ProjectQueries queries(project.index, project.names, &knowledge);
    const CostFacts whole = compute_cost_facts(project.sources, queries, profiles, kept.scenes);

    CostFactsBuilder builder(project.sources, queries, profiles);
    std::mutex mutex;
    std::set<std::size_t> places;
    const semantic::SceneReader read = [&](std::size_t place,
                                           const semantic::interpreter::SceneAnalysis& scene) {
      builder.add(place, scene);
      const std::lock_guard lock(mutex);
      places.insert(place);
    };
    // Each scene is freed once read, before any later scene is read.
    const auto streamed =
        semantic::analyze_project_semantics(project.sources, project.index, project.names,
                                            &knowledge, {.read = &read});
    EXPECT_TRUE(streamed.scenes.empty());
    EXPECT_EQ(places.size(), kept.scenes.size());
    const CostFacts joined = builder.finish();
    EXPECT_TRUE(joined == whole);
    if (!whole.executions.empty()) ++with_executions;
  }
  // The fixtures do run callbacks: the comparison is not over empty tables alone.
  EXPECT_GT(with_executions, 10u);
}

// Parts added in any order join alike: the scenes are ordered by place, and a scene that
// registers an updater through a helper adds its chain only once every part is in.
TEST(SceneParts, ArrivalOrderDoesNotMatter) {
  const testing::Files files = {
      {"a.py", "from manim import *\n"
               "def tick(dt):\n"
               "    Circle()\n"
               "def install(scene):\n"
               "    scene.add_updater(tick)\n"
               "class S(Scene):\n"
               "    def construct(self):\n"
               "        d = Dot()\n"
               "        d.add_updater(lambda m: m.copy())\n"
               "        self.add(d)\n"
               "        install(self)\n"
               "        self.play(FadeIn(Square()))\n"
               "        self.wait(1)\n"},
      {"b.py", "from manim import *\n"
               "class S(Scene):\n"
               "    def construct(self):\n"
               "        t = Text('x')\n"
               "        t.add_updater(lambda m, dt: m.become(Text('y')))\n"
               "        self.add(t)\n"
               "        self.wait(2)\n"
               "class T(Scene):\n"
               "    def construct(self):\n"
               "        self.wait()\n"}};
  const testing::Analyzed project = testing::analyze(files);
  const auto& knowledge = testing::base_profile();
  const auto profiles = render_profiles();
  const auto kept = semantic::analyze_project_semantics(
      project.sources, project.index, project.names, &knowledge, {.parallel = false});
  ASSERT_EQ(kept.scenes.size(), 3u);
  const frontend::ProjectQueries queries(project.index, project.names, &knowledge);
  const CostFacts whole = compute_cost_facts(project.sources, queries, profiles, kept.scenes);
  const auto registered_by_helper = std::any_of(
      whole.executions.begin(), whole.executions.end(),
      [](const auto& entry) { return entry.first.first == CallbackKind::SceneUpdater; });
  EXPECT_TRUE(registered_by_helper);
  for (const std::vector<std::size_t>& order :
       {std::vector<std::size_t>{2, 1, 0}, {1, 2, 0}, {0, 2, 1}}) {
    CostFactsBuilder builder(project.sources, queries, profiles);
    for (const std::size_t place : order) builder.add(place, kept.scenes[place]);
    EXPECT_TRUE(builder.finish() == whole);
  }
}

}  // namespace
}  // namespace vesk::cost
