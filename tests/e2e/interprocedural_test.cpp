// Helpers followed across calls, end to end: what the coverage report counts of them.

#include <gtest/gtest.h>

#include "support/e2e.hpp"

namespace {

using vesk::testing::run_vesk;
using vesk::testing::TempProject;

// Returns what follows the label up to the end of its line, so a line ending in `inlined: 1` gives
// "1". The substr length is the newline's position less the label's start and size; with no
// newline that length runs past the end and substr stops at the end of the text. A missing label
// gives "(missing)", which matches no expected count and shows up plainly in the failure.
std::string fallback_line(const std::string& out) {
  const std::string key = "  helper calls summarized, not inlined: ";
  const auto at = out.find(key);
  if (at == std::string::npos) return "(missing)";
  return out.substr(at + key.size(), out.find('\n', at) - at - key.size());
}

// Runs each small project through both report formats and expects the same count from each, so the
// text line and the JSON field cannot drift apart unnoticed.
TEST(Interprocedural, CoverageCountsHelperCallsEvaluatedThroughSummaries) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    // Kept as text because it is compared with the cut-out report line and also spliced into the
    // JSON search string.
    const char* expected;
  };
  // In the recursion case `countdown` passes `n` on unchanged, so nothing in the scene ends the
  // chain of calls and the analysis has to stop following it by itself. A and B both enter through
  // the inherited helper, yet the inner call is one place in the source, hence "1" and not "2". In
  // the inlined case a loop, a base-class method and an imported function are stacked, and the
  // count must still be "0".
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
    // A fresh folder for each case keeps the `helpers.py` of one from being seen by another.
    TempProject project;
    for (const auto& [path, text] : c.files) project.write(path, text);
    for (const char* format : {"text", "json"}) {
      const auto r = run_vesk({"coverage", "--format", format}, {.cwd = project.root()});
      EXPECT_EQ(r.exit_code, 0) << c.name << r.err;
      if (std::string_view(format) == "text") {
        EXPECT_EQ(fallback_line(r.out), c.expected) << c.name << "\n" << r.out;
      } else {
        // The trailing comma and newline close the number: without them an expected "1" would also
        // match 10 or 12. They also require that another member follows this one in the JSON
        // object.
        EXPECT_NE(r.out.find(std::string("\"helper_inline_fallbacks\": ") + c.expected + ",\n"),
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
  // Line positions matter here, since the expected output names them: in `scenes.py` the
  // `g.add(g)` is the eighth line and `h.add(h)` the twentieth, and in `helpers.py` the self-add
  // is the fifth. Adding or removing a line in these texts shifts the numbers below.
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
  // The whole output is compared, so this also proves what is absent: no second report for
  // `Twice`, which calls `self_add` two times, none per turn of the loop in `Looped`, and nothing
  // for `Clean`, whose helper adds a different object to the scene. `Other` is reported in
  // `helpers.py`, where the add stands, not at its call of `tangle`.
  EXPECT_EQ(r.out, "helpers.py:5:5: MLC110 error `group.add(group)`" + tail +
                       "scenes.py:8:9: MLC110 error `g.add(g)`" + tail +
                       "scenes.py:20:9: MLC110 error `h.add(h)`" + tail);
  EXPECT_EQ(r.exit_code, 1) << r.err;
}

// A method of a project mobject class acts on the object it is called on: its `self.add` builds
// that object's family wherever the method is applied (in `construct`, inside an inlined scene
// helper or module function, through another of its methods or `super()`), so a self-add reports
// and a removed child's surviving parent is known; a scene helper's `self.add` still adds to the
// scene.
TEST(Interprocedural, MethodsOfProjectMobjectClasses) {
  // `grow` holds the one add that can become a self-add, on the sixth line. `twice` reaches it
  // through another method, `tangle` through a module function, and `hold` adds through `super()`
  // instead.
  const std::string shapes =
      "from manim import *\n"
      "\n"
      "\n"
      "class Shape(VMobject):\n"
      "    def grow(self, other):\n"
      "        self.add(other)\n"
      "\n"
      "    def twice(self):\n"
      "        self.grow(self)\n"
      "\n"
      "    def hold(self, other):\n"
      "        super().add(other)\n"
      "\n"
      "\n"
      "def tangle(w):\n"
      "    w.grow(w)\n";
  const std::string header =
      "from manim import *\n"
      "from shapes import Shape, tangle\n"
      "\n"
      "\n"
      "class S(Scene):\n";
  // The finding stands at the add inside `grow`, whichever way a scene reaches it, so three cases
  // share this text.
  const std::string self_add =
      "shapes.py:6:9: MLC110 error `self.add(other)` adds a mobject to itself; `Mobject.add` "
      "rejects direct self-addition with `ValueError` at run time.\n";
  const auto survives = [](int line) {
    return "scenes.py:" + std::to_string(line) +
           ":9: MLC115 warning `self.remove(d)` removes the child from the scene root list "
           "only; its parent still holds it in `submobjects` and is re-added (or animated) later, "
           "so "
           "the child reappears. Remove it from the parent too (`parent.remove(child)`) if the "
           "removal "
           "should be permanent.\n";
  };
  struct Case {
    const char* name;
    std::string body;
    // The complete expected output; an empty string also means that the exit code must be 0.
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"direct",
       "    def construct(self):\n"
       "        w = Shape()\n"
       "        w.grow(w)\n",
       self_add},
      {"module function",
       "    def construct(self):\n"
       "        tangle(Shape())\n",
       self_add},
      {"scene helper calling a method that calls another",
       "    def build(self):\n"
       "        b = Shape()\n"
       "        b.twice()\n"
       "\n"
       "    def construct(self):\n"
       "        self.build()\n",
       self_add},
      {"another child",
       "    def construct(self):\n"
       "        v = Shape()\n"
       "        v.grow(Shape())\n"
       "        self.add(v)\n",
       ""},
      {"surviving parent built by a method",
       "    def construct(self):\n"
       "        b = Shape()\n"
       "        d = Dot()\n"
       "        b.hold(d)\n"
       "        self.add(b)\n"
       "        self.remove(d)\n"
       "        self.add(b)\n",
       survives(11)},
      {"scene helper adds to the scene",
       "    def keep(self, m):\n"
       "        self.add(m)\n"
       "\n"
       "    def construct(self):\n"
       "        d = Dot()\n"
       "        g = VGroup(d)\n"
       "        self.keep(g)\n"
       "        self.remove(d)\n"
       "        self.keep(g)\n",
       survives(13)},
  };
  for (const Case& c : cases) {
    const TempProject project({{"shapes.py", shapes}, {"scenes.py", header + c.body}});
    // Both rules are selected in every case, so a self-add scene that wrongly gave a
    // surviving-parent warning, or the reverse, would fail the comparison of the output.
    const auto r =
        run_vesk({"check", "--select", "MLC110", "--select", "MLC115", "--format", "concise"},
                 {.cwd = project.root()});
    EXPECT_EQ(r.out, c.expected) << c.name;
    // A warning alone counts as a finding: the MLC115 cases expect exit code 1 just as the MLC110
    // errors do.
    EXPECT_EQ(r.exit_code, c.expected.empty() ? 0 : 1) << c.name << r.err;
  }
}

// A wait in a helper: the base-scene helper called twice and the module helper called in a loop
// each report once, at the wait.
TEST(Interprocedural, PlayFindingsInsideHelpers) {
  // Two different literals, 0 and -1, tell the two helpers apart in the messages. `pause` is
  // inherited and called twice in a row, while `hold` is imported and called in a loop that turns
  // twice.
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
  // The columns point at the argument, not at the call: in `    scene.wait(0)` the `0` is the
  // sixteenth character, and in `        self.wait(-1)` the minus sign is the nineteenth.
  // Comparing the whole output also rules out repeats from the second call and the second turn of
  // the loop.
  EXPECT_EQ(r.out,
            "helpers.py:2:16: MLC104 error Use a positive `duration`: the literal `0` is "
            "non-positive and playing it aborts the render.\n"
            "scenes.py:7:19: MLC104 error Use a positive `duration`: the literal `-1` is "
            "non-positive and playing it aborts the render.\n");
  EXPECT_EQ(r.exit_code, 1) << r.err;
}

}  // namespace
