// The one pass over the snapshots for every updater target and its copies gives what walking
// each one's timeline gives; the rule takes the walk only where identities were merged, so the
// fixture's scenes hold both to each other.

#include "rules/lifecycle/ownership.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "semantic/interpreter.hpp"
#include "support/build_paths.hpp"
#include "support/index.hpp"

namespace {

using namespace vesk;
namespace ownership = rules::lifecycle::ownership;

// The reports of the one pass against each target's timeline walk, over every scene of `text`;
// gives how many reports the walks made and how many copies they followed.
struct Walked {
  std::size_t reported = 0;
  std::size_t copies = 0;
};

Walked compare_walks(const std::string& text) {
  const auto project = vesk::testing::analyze({{"MLC111.py", text}});
  const knowledge::KnowledgeProfile& profile = vesk::testing::base_profile();
  const semantic::SemanticResults results = semantic::analyze_project_semantics(
      project.sources, project.index, project.names, &profile);
  const frontend::ProjectQueries queries(project.index, project.names, &profile);
  std::size_t reported = 0;
  std::size_t copies = 0;
  for (const semantic::interpreter::SceneAnalysis& scene : results.scenes) {
    std::vector<semantic::heap::ObjectId> targets;
    for (const auto& registration : scene.updaters) {
      if (registration.target && registration.certainty == semantic::heap::Presence::Present)
        targets.push_back(*registration.target);
    }
    for (const auto& [copy, original] : ownership::copies_of(scene, targets)) {
      targets.push_back(copy);
      ++copies;
    }
    const auto reports = ownership::updater_host_reports(scene, targets, queries);
    for (const semantic::heap::ObjectId& target : targets) {
      const auto walked = ownership::reports_of_timeline(scene, target, queries);
      EXPECT_EQ(reports.at(target), walked) << scene.class_name;
      reported += walked.reports.size();
    }
  }
  return {reported, copies};
}

TEST(UpdaterHosts, OnePassGivesWhatEachTimelineGives) {
  std::ifstream in(std::string(VESK_SOURCE_DIR) + "/tests/rules/fixtures/lifecycle/MLC111.py");
  std::ostringstream text;
  text << in.rdbuf();
  const Walked walked = compare_walks(text.str());
  EXPECT_GT(walked.reported, 10u);
  EXPECT_GT(walked.copies, 3u);
}

// A helper's statements run at each of its calls: the snapshots of one statement share the
// plays inside it, each call's play holding another object.
TEST(UpdaterHosts, OnePassOverAHelperCalledFromSeveralPlaces) {
  const std::string text = R"(from manim import *
def step(s, m, n):
    m.add_updater(lambda x, dt: x.shift(dt * RIGHT))
    s.play(FadeIn(n))
def tree(s, m):
    step(s, m, Dot())
    step(s, Dot(), m)
    step(s, Dot(), Square())
    if s.flag:
        s.play(Transform(Circle(), m))
class T(Scene):
    def construct(self):
        tree(self, Dot())
        tree(self, Circle())
        s = Star()
        tree(self, s)
        self.add(s)
        tree(self, s)
)";
  EXPECT_GT(compare_walks(text).reported, 2u);
}

}  // namespace
