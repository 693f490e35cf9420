// Helpers followed across calls, end to end: what the coverage report counts of them.

#include <gtest/gtest.h>

#include "support/e2e.hpp"

namespace {

using vesk::testing::run_vesk;
using vesk::testing::TempProject;

std::string fallback_line(const std::string& out) {
  const std::string key = "  helper calls summarized, not inlined: ";
  const auto at = out.find(key);
  if (at == std::string::npos) return "(missing)";
  return out.substr(at + key.size(), out.find('\n', at) - at - key.size());
}

TEST(Interprocedural, CoverageCountsHelperCallsEvaluatedThroughSummaries) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    const char* expected;
  };
  const std::vector<Case> cases = {
      // The helper's call of itself falls back once; two scenes reach the same call site.
      {"recursion",
       {{"scenes.py",
         "from manim import *\n"
         "class Base(Scene):\n"
         "    def countdown(self, n):\n"
         "        self.wait(1)\n"
         "        self.countdown(n)\n"
         "class A(Base):\n"
         "    def construct(self):\n"
         "        self.countdown(3)\n"
         "class B(Base):\n"
         "    def construct(self):\n"
         "        self.countdown(2)\n"}},
       "1"},
      // Helpers in another module and in a base scene are inlined: nothing falls back.
      {"inlined",
       {{"helpers.py", "def build(scene):\n    scene.wait(1)\n"},
        {"scenes.py",
         "from manim import *\n"
         "from helpers import build\n"
         "class Base(Scene):\n"
         "    def intro(self):\n"
         "        build(self)\n"
         "class A(Base):\n"
         "    def construct(self):\n"
         "        for _ in range(3):\n"
         "            self.intro()\n"}},
       "0"},
  };
  for (const Case& c : cases) {
    TempProject project;
    for (const auto& [path, text] : c.files) project.write(path, text);
    for (const char* format : {"text", "json"}) {
      const auto r = run_vesk({"coverage", "--format", format}, {.cwd = project.root()});
      EXPECT_EQ(r.exit_code, 0) << c.name << r.err;
      if (std::string_view(format) == "text") {
        EXPECT_EQ(fallback_line(r.out), c.expected) << c.name << "\n" << r.out;
      } else {
        EXPECT_NE(r.out.find(std::string("\"helper_inline_fallbacks\": ") + c.expected + "\n"),
                  std::string::npos)
            << c.name << "\n"
            << r.out;
      }
    }
  }
}

// A finding inside a helper is found wherever the helper runs: in a base scene (called twice,
// reported once), in a loop, in another module; a helper that adds its argument to the scene
// reports nothing.
TEST(Interprocedural, FindingsInsideHelpers) {
  const TempProject project({{"helpers.py",
                              "from manim import *\n"
                              "\n"
                              "\n"
                              "def tangle(group):\n"
                              "    group.add(group)\n"},
                             {"scenes.py",
                              "from manim import *\n"
                              "from helpers import tangle\n"
                              "\n"
                              "\n"
                              "class Base(Scene):\n"
                              "    def self_add(self):\n"
                              "        g = VGroup()\n"
                              "        g.add(g)\n"
                              "\n"
                              "\n"
                              "class Twice(Base):\n"
                              "    def construct(self):\n"
                              "        self.self_add()\n"
                              "        self.self_add()\n"
                              "\n"
                              "\n"
                              "class Looped(Scene):\n"
                              "    def build(self):\n"
                              "        h = VGroup()\n"
                              "        h.add(h)\n"
                              "\n"
                              "    def construct(self):\n"
                              "        for _ in range(3):\n"
                              "            self.build()\n"
                              "\n"
                              "\n"
                              "class Other(Scene):\n"
                              "    def construct(self):\n"
                              "        tangle(VGroup())\n"
                              "\n"
                              "\n"
                              "class Clean(Scene):\n"
                              "    def construct(self):\n"
                              "        k = VGroup()\n"
                              "        self.keep(k)\n"
                              "\n"
                              "    def keep(self, k):\n"
                              "        self.add(k)\n"}});
  const auto r =
      run_vesk({"check", "--select", "MLC110", "--format", "concise"}, {.cwd = project.root()});
  const std::string tail =
      " adds a mobject to itself; `Mobject.add` rejects direct self-addition with `ValueError` at "
      "run time.\n";
  EXPECT_EQ(r.out, "helpers.py:5:5: MLC110 error `group.add(group)`" + tail +
                       "scenes.py:8:9: MLC110 error `g.add(g)`" + tail +
                       "scenes.py:20:9: MLC110 error `h.add(h)`" + tail);
  EXPECT_EQ(r.exit_code, 1) << r.err;
}

// A wait in a helper: the base-scene helper called twice and the module helper called in a loop
// each report once, at the wait.
TEST(Interprocedural, PlayFindingsInsideHelpers) {
  const TempProject project({{"helpers.py", "def hold(scene):\n    scene.wait(0)\n"},
                             {"scenes.py",
                              "from manim import *\n"
                              "from helpers import hold\n"
                              "\n"
                              "\n"
                              "class Base(Scene):\n"
                              "    def pause(self):\n"
                              "        self.wait(-1)\n"
                              "\n"
                              "\n"
                              "class Twice(Base):\n"
                              "    def construct(self):\n"
                              "        self.pause()\n"
                              "        self.pause()\n"
                              "        for _ in range(2):\n"
                              "            hold(self)\n"}});
  const auto r =
      run_vesk({"check", "--select", "MLC104", "--format", "concise"}, {.cwd = project.root()});
  EXPECT_EQ(r.out,
            "helpers.py:2:16: MLC104 error Use a positive `duration`: the literal `0` is "
            "non-positive and playing it aborts the render.\n"
            "scenes.py:7:19: MLC104 error Use a positive `duration`: the literal `-1` is "
            "non-positive and playing it aborts the render.\n");
  EXPECT_EQ(r.exit_code, 1) << r.err;
}

}  // namespace
