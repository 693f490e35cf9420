// Performance rules whose claims rest on what the selected knowledge profile declares.

#include <gtest/gtest.h>

#include <string>

#include "support/e2e.hpp"

namespace {

using vesk::testing::run_vesk;
using vesk::testing::TempProject;

// The retained SVG cache entries are a fact of the local fork's profile only: the same scene
// gives nothing under the upstream profile.
TEST(SvgCacheRule, ReportsOnlyUnderAProfileThatDeclaresTheRetainingCache) {
  TempProject project;
  project.write("scene.py",
                "from manim import *\n"
                "\n"
                "class Badge(Scene):\n"
                "    def construct(self):\n"
                "        t = ValueTracker(0)\n"
                "        badge = always_redraw(lambda: SVGMobject(f\"b_{t.get_value():.0f}.svg\"))\n"
                "        self.add(badge)\n"
                "        self.play(t.animate.set_value(1), run_time=2)\n");
  auto upstream =
      run_vesk({"check", "--select", "MLP217", "--no-cache", "--format", "concise"},
               {.cwd = project.root()});
  EXPECT_EQ(upstream.exit_code, 0);
  EXPECT_EQ(upstream.out, "");

  project.write("pyproject.toml", "[tool.vesk]\nknowledge-profile = \"local_0_20_1_4d25c031\"\n");
  auto fork = run_vesk({"check", "--select", "MLP217", "--no-cache", "--format", "concise"},
                       {.cwd = project.root()});
  EXPECT_EQ(fork.out.rfind("scene.py:6:39: MLP217 warning `SVGMobject` is constructed per frame", 0),
            0u)
      << fork.out;
}

}  // namespace
