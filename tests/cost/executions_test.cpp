#include <gtest/gtest.h>

#include "cost/mod.hpp"
#include "semantic/interpreter.hpp"
#include "scene_run.hpp"
#include "support/index.hpp"

namespace vesk::cost {
namespace {

struct Scenes : testing_support::SceneRun {
  // "proven"/"maybe" for each play that runs the hot call, by the play's line.
  std::vector<std::string> plays_of(std::string_view hot) const {
    const ExecutionPlays plays = execution_plays(facts, site(hot));
    std::vector<std::string> out;
    const auto& file = project.sources.files[0];
    for (const auto* e : plays.proven) {
      out.push_back("proven:" + std::to_string(file.position_at(e->site.start).line));
    }
    for (const auto* e : plays.maybe) {
      out.push_back("maybe:" + std::to_string(file.position_at(e->site.start).line));
    }
    if (plays.unresolved) out.push_back("unresolved");
    return out;
  }
};

Scenes run_scene(const std::string& body) {
  return Scenes{testing_support::run_scenes(
      "from manim import *\nclass S(Scene):\n    def construct(self):\n" + body,
      {testing_support::profile_at(60)}, &testing::base_profile())};
}

using Lines = std::vector<std::string>;

TEST(ExecutionProof, UpdaterRunsUnlessItsHostIsAnimated) {
  const std::string setup = R"(        g = VGroup(Square())
        other = Circle()
        g.add_updater(lambda m: m.set_x(1))
        self.add(g, other)
)";
  // line 8 is the first statement after the setup
  EXPECT_EQ(run_scene(setup + "        self.play(FadeIn(other, run_time=2))\n").plays_of("m.set_x"),
            Lines{"proven:8"});
  EXPECT_EQ(run_scene(setup + "        self.play(g.animate.shift(UP))\n").plays_of("m.set_x"), Lines{});
  EXPECT_EQ(run_scene(setup + "        self.play(Rotate(g, suspend_mobject_updating=False))\n")
                .plays_of("m.set_x"),
            Lines{"proven:8"});
}

TEST(ExecutionProof, WaitsRunUpdatersOnlyWhenDynamic) {
  const std::string setup = R"(        sq = Square()
        sq.add_updater(lambda m: m.set_x(1))
        self.add(sq)
)";
  EXPECT_EQ(run_scene(setup + "        self.wait()\n").plays_of("m.set_x"), Lines{});
  EXPECT_EQ(run_scene(setup + "        self.wait(1, frozen_frame=False)\n").plays_of("m.set_x"),
            Lines{"proven:7"});
  EXPECT_EQ(run_scene(setup + "        self.wait(1, frozen_frame=True)\n").plays_of("m.set_x"), Lines{});
}

TEST(ExecutionProof, ConditionalRegistrationIsOnlyPossible) {
  EXPECT_EQ(run_scene(R"(        sq = Square()
        if flag:
            sq.add_updater(lambda m: m.set_x(1))
        self.add(sq)
        self.play(FadeIn(Circle()))
)")
                .plays_of("m.set_x"),
            Lines{"maybe:8"});
}

TEST(ExecutionProof, UpdateFunctionsAndStopConditions) {
  const Scenes r = run_scene(R"(        sq = Square()
        anim = UpdateFromFunc(sq, lambda m: m.set_x(1), run_time=3)
        self.play(anim)
        self.play(anim)
        self.wait(stop_condition=lambda: probe())
)");
  EXPECT_EQ(r.plays_of("m.set_x"), (Lines{"proven:6", "proven:7"}));
  const ExecutionPlays updates = execution_plays(r.facts, r.site("m.set_x"));
  EXPECT_EQ(updates.proven[0]->duration, Num::exact_int(3));
  const ExecutionPlays stops = execution_plays(r.facts, r.site("probe"));
  ASSERT_EQ(stops.proven.size(), 1u);
  EXPECT_FALSE(stops.proven[0]->counts_keys);
  EXPECT_TRUE(stops.proven[0]->is_wait);
}

TEST(ExecutionProof, ResolvedFlags) {
  const Scenes r = run_scene(R"(        self.play(FadeIn(Square()))
class Grow(Animation):
    def interpolate_mobject(self, alpha):
        self.mobject.set_x(alpha)
def never_registered(m):
    m.set_y(1)
)");
  // An override no play animates: resolved, without entries.
  EXPECT_EQ(r.plays_of("self.mobject.set_x"), Lines{});
  EXPECT_TRUE(r.facts.executions.begin()->second.resolved);
}

}  // namespace
}  // namespace vesk::cost
