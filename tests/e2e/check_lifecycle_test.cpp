// The lifecycle rules together on a scene that does things right.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace {

using vesk::testing::run_vesk;
using vesk::testing::TempProject;

TEST(CheckLifecycle, CleanSceneGivesNoFindingWithEveryLifecycleRule) {
  const TempProject project({{"scene.py",
                              "from manim import *\n"
                              "\n"
                              "\n"
                              "class Clean(Scene):\n"
                              "    def __init__(self, **kwargs):\n"
                              "        super().__init__(**kwargs)\n"
                              "\n"
                              "    def construct(self):\n"
                              "        square = Square()\n"
                              "        circle = Circle()\n"
                              "        group = VGroup(square, circle)\n"
                              "        self.add(group)\n"
                              "        dot = Dot()\n"
                              "        dot.add_updater(lambda m, dt: m.shift(RIGHT * dt))\n"
                              "        self.add(dot)\n"
                              "        self.play(square.animate.shift(RIGHT).rotate(PI / 4),\n"
                              "                  circle.animate.set_color(RED), run_time=2)\n"
                              "        self.play(LaggedStart(FadeIn(Dot()), FadeIn(Star()),\n"
                              "                              lag_ratio=0.5))\n"
                              "        self.replace(circle, Triangle())\n"
                              "        self.remove(group)\n"
                              "        self.wait(0.5, stop_condition=lambda: True)\n"
                              "        dot.clear_updaters()\n"
                              "        self.play(FadeOut(dot))\n"
                              "        self.wait(1)\n"}});
  std::vector<std::string> args = {"check", "--format", "concise", "--min-confidence", "low"};
  for (const char* id : {"MLC104", "MLC106", "MLC108", "MLC110", "MLC111", "MLC115", "MLC119",
                         "MLC126", "MLC127", "MLC128", "MLC129"}) {
    args.push_back("--select");
    args.push_back(id);
  }
  const auto r = run_vesk(args, {.cwd = project.root()});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(CheckLifecycle, SceneBasedOnAnEarlierClassOfItsNameIsAnalyzed) {
  const TempProject project({{"scene.py",
                              "from manim import *\n"
                              "\n"
                              "\n"
                              "class C(Scene):\n"
                              "    pass\n"
                              "\n"
                              "\n"
                              "class C(C):\n"
                              "    def construct(self):\n"
                              "        self.wait(-1)\n"
                              "\n"
                              "\n"
                              "class D(Scene):\n"
                              "    pass\n"
                              "\n"
                              "\n"
                              "Base = D\n"
                              "\n"
                              "\n"
                              "class D(Base):\n"
                              "    def construct(self):\n"
                              "        self.wait(-1)\n"}});
  const auto r = run_vesk({"check", "--format", "concise", "--select", "MLC104"},
                          {.cwd = project.root()});
  EXPECT_NE(r.out.find("scene.py:10:19: MLC104"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("scene.py:22:19: MLC104"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
