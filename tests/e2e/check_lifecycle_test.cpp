// The lifecycle rules together on a scene that does things right.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace {

using vesk::testing::run_vesk;
using vesk::testing::TempProject;

// Runs the vesk `check` command on small Manim scenes written to a temporary project and compares
// the reported positions, rule IDs and exit codes with expected ones. Each test builds its own
// project, so no state passes from one to another. The scenes cover correct code that must stay
// quiet, class names bound twice, objects reached through calls the analysis cannot follow,
// classes split over two modules, and fixes written back to disk. `finding_positions` turns the
// concise report into short strings for the tests that compare whole lists of findings. Expected
// positions are literal line and column numbers, so adding or removing a line in an embedded scene
// shifts every expectation below it.
TEST(CheckLifecycle, CleanSceneGivesNoFindingWithEveryLifecycleRule) {
  // The scene passes through many states a lifecycle rule could misread: children animated after
  // only their group was added, inline mobjects that exist just inside `LaggedStart`, a group
  // member replaced before the group is removed, and a wait with a `stop_condition` while `dot`
  // still has its updater. The order matters: `dot` is added before the plays and waits, and its
  // updaters are cleared before it fades out. `__init__` passes its arguments on to
  // `super().__init__`.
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
  // The lowest confidence threshold makes the silence meaningful: with a higher one, a weakly
  // supported finding could be filtered out and the test would still pass.
  std::vector<std::string> args = {"check", "--format", "concise", "--min-confidence", "low"};
  // A lifecycle rule missing from this list is not exercised by the test, so a new one has to be
  // added here by hand.
  for (const char* id : {"MLC104", "MLC106", "MLC108", "MLC110", "MLC111", "MLC115", "MLC119",
                         "MLC126", "MLC127", "MLC128", "MLC129"}) {
    // The option is repeated for each ID, giving `--select MLC104 --select MLC106` and so on, so
    // the run ends up with the union of the listed rules.
    args.push_back("--select");
    args.push_back(id);
  }
  // The working directory is the temporary project and no path is passed, so the check finds
  // `scene.py` from there.
  const auto r = run_vesk(args, {.cwd = project.root()});
  // The comparison is with the whole of standard output, so a summary or notice printed there on a
  // quiet run would fail the test as well as a finding would.
  EXPECT_EQ(r.out, "");
  // Checked apart from the output, because a run that failed and printed only to standard error
  // would also leave standard output empty.
  EXPECT_EQ(r.exit_code, 0);
}

TEST(CheckLifecycle, SceneBasedOnAnEarlierClassOfItsNameIsAnalyzed) {
  // Python evaluates the base list before it binds the class name, so in `class C(C)` the base is
  // the earlier `C`, which is a Scene; looking the name up in its final state would make the class
  // its own base. The second half does the same through an alias: `Base` keeps the first `D` even
  // after `D` is bound again. Each later class has a negative wait, which can be reported only if
  // the class is recognised as a scene.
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
  // No confidence option is given, so both findings have to pass the default threshold.
  const auto r = run_vesk({"check", "--format", "concise", "--select", "MLC104"},
                          {.cwd = project.root()});
  EXPECT_NE(r.out.find("scene.py:10:19: MLC104"), std::string::npos) << r.out;
  // The same statement in the second `D`, twelve lines further down. It is checked separately
  // because resolving the alias can break while the direct case still works.
  EXPECT_NE(r.out.find("scene.py:22:19: MLC104"), std::string::npos) << r.out;
  // A run that reports findings exits with 1, in contrast to the 0 of the clean scene.
  EXPECT_EQ(r.exit_code, 1);
}

// What the analysis cannot see into (an animation class, a method or a call the knowledge profile
// does not curate) leaves every fact it may touch possible, never certainly false: each scene
// animates or displays its updater-bearing object only through such a value, and no rule reports
// it. The true cases beside them still report.
struct OpaqueCase {
  // Used as the suffix of the generated test name, so it must be unique among the cases and
  // consist of characters GoogleTest accepts there, such as letters and digits.
  const char* name;
  const char* body;                    // the body of `construct`, indented by eight spaces
  // Compared as a complete, ordered list: an empty one demands silence, and several entries would
  // have to stand in the order the report prints them.
  std::vector<std::string> findings;  // "line:column RULE" of every finding
};

// The fixture holds no data of its own; it only ties the parameter type to the test, and each case
// creates its project inside the test body.
class OpaqueValues : public ::testing::TestWithParam<OpaqueCase> {};

// Reduces a concise report to one "line:column RULE" string per finding, in report order.
// `scene.py:8:22: MLC119 error text` becomes `8:22 MLC119`. The path is dropped, so a caller that
// checks several files cannot tell from the result which file a finding came from.
std::vector<std::string> finding_positions(const std::string& concise) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Empty output never enters the loop and gives an empty list, which is what the quiet cases
  // compare with.
  while (start < concise.size()) {
    std::size_t end = concise.find('\n', start);
    // Lets a last line without a newline be parsed like the others.
    if (end == std::string::npos) end = concise.size();
    const std::string line = concise.substr(start, end - start);
    // Advanced before the line is examined, so the `continue` below cannot loop on the same line.
    // After an unterminated last line `start` is one past the size, which ends the loop.
    start = end + 1;
    // "scene.py:LINE:COL: RULE severity message"
    const std::size_t position = line.find(':') + 1;
    // The search starts after the path and looks for a colon followed by a space, so it passes
    // over the colon between line and column: in `8:22: MLC119` it stops after `22`. In a line
    // with no colon, `npos + 1` wraps to 0 and the search finds nothing.
    const std::size_t rule = line.find(": ", position);
    // Lines not shaped like a finding are skipped rather than treated as errors, so other text in
    // the report does not upset the comparison.
    if (rule == std::string::npos) continue;
    // The rule ID runs from just after the separator to the next space. If no space follows, the
    // length comes out larger than the rest of the line and `substr` stops at the line's end.
    out.push_back(line.substr(position, rule - position) + " " +
                  line.substr(rule + 2, line.find(' ', rule + 2) - rule - 2));
  }
  return out;
}

TEST_P(OpaqueValues, OnlyTheTrueCasesReport) {
  const OpaqueCase& c = GetParam();
  const TempProject project({{"scene.py", std::string("from manim import *\n"
                                                      "\n"
                                                      "\n"
                                                      "class S(Scene):\n"
                                                      "    def construct(self):\n") +
                                              c.body}});
  // `MLC` selects the whole family by prefix, so a quiet case must be quiet for all of its rules
  // and not just for MLC111. Low confidence keeps doubtful findings visible; without it, a fact
  // wrongly taken as false could go unnoticed.
  const auto r = run_vesk({"check", "--format", "concise", "--min-confidence", "low", "--select",
                           "MLC", "scene.py"},
                          {.cwd = project.root()});
  // Equality of the lists catches both a false report and a lost one. Standard error is printed
  // too, since a run that failed would otherwise look like a scene without findings.
  EXPECT_EQ(finding_positions(r.out), c.findings) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    CheckLifecycle, OpaqueValues,
    ::testing::Values(
        // Animation classes the profile does not curate.
        OpaqueCase{"GrowArrow",
                   "        bar = always_redraw(lambda: Arrow(ORIGIN, RIGHT))\n"
                   "        self.play(GrowArrow(bar))\n"
                   "        self.wait()\n",
                   {}},
        OpaqueCase{"GrowFromEdge",
                   "        bar = always_redraw(lambda: Rectangle())\n"
                   "        self.play(GrowFromEdge(bar, DOWN))\n"
                   "        self.wait()\n",
                   {}},
        OpaqueCase{"ShowIncreasingSubsets",
                   "        d = Dot()\n"
                   "        d.add_updater(lambda m: m.set_x(0))\n"
                   "        group = VGroup(d, Dot())\n"
                   "        self.play(ShowIncreasingSubsets(group))\n"
                   "        self.wait()\n",
                   {}},
        OpaqueCase{"Indicate",
                   "        label = Text('x')\n"
                   "        label.add_updater(lambda m: m.to_edge(UP))\n"
                   "        self.play(Indicate(label))\n"
                   "        self.wait()\n",
                   {}},
        OpaqueCase{"ApplyWave",
                   "        label = Text('x')\n"
                   "        label.add_updater(lambda m: m.to_edge(UP))\n"
                   "        self.play(ApplyWave(label))\n"
                   "        self.wait()\n",
                   {}},
        OpaqueCase{"MoveAlongPath",
                   "        dot = Dot()\n"
                   "        dot.add_updater(lambda m: m.set_color(RED))\n"
                   "        path = Circle()\n"
                   "        self.play(MoveAlongPath(dot, path))\n"
                   "        self.wait()\n",
                   {}},
        OpaqueCase{"Homotopy",
                   "        sq = Square()\n"
                   "        sq.add_updater(lambda m: m.set_color(RED))\n"
                   "        self.play(Homotopy(lambda x, y, z, t: (x, y + t, z), sq))\n"
                   "        self.wait()\n",
                   {}},
        OpaqueCase{"Blink",
                   "        eye = Dot()\n"
                   "        eye.add_updater(lambda m: m.set_color(RED))\n"
                   "        self.play(Blink(eye))\n"
                   "        self.wait()\n",
                   {}},
        OpaqueCase{"ShowPassingFlash",
                   "        line = Line()\n"
                   "        line.add_updater(lambda m: m.set_color(RED))\n"
                   "        self.play(ShowPassingFlash(line, time_width=0.5))\n"
                   "        self.wait()\n",
                   {}},
        OpaqueCase{"LaggedStartMap",
                   "        d = Dot()\n"
                   "        d.add_updater(lambda m: m.set_x(0))\n"
                   "        group = VGroup(d, Dot())\n"
                   "        self.play(LaggedStartMap(FadeIn, group))\n"
                   "        self.wait()\n",
                   {}},
        // A curated animation whose target is a bound method.
        OpaqueCase{"ApplyMethod",
                   "        m = Dot()\n"
                   "        m.add_updater(lambda d: d.set_color(RED))\n"
                   "        self.play(ApplyMethod(m.shift, UP))\n"
                   "        self.wait()\n",
                   {}},
        // Methods the profile does not list return the mobject itself in Manim.
        OpaqueCase{"ArrangeChain",
                   "        num = DecimalNumber(0)\n"
                   "        num.add_updater(lambda m: m.set_value(1))\n"
                   "        row = VGroup(MathTex('x='), num).arrange(RIGHT)\n"
                   "        self.play(Write(row))\n"
                   "        self.wait()\n",
                   {}},
        OpaqueCase{"ArrangeInGridChain",
                   "        num = DecimalNumber(0)\n"
                   "        num.add_updater(lambda m: m.set_value(1))\n"
                   "        grid = VGroup(num, Dot(), Dot()).arrange_in_grid(rows=1)\n"
                   "        self.add(grid)\n"
                   "        self.wait()\n",
                   {}},
        OpaqueCase{"SetChain",
                   "        num = DecimalNumber(0)\n"
                   "        num.add_updater(lambda m: m.set_value(1))\n"
                   "        box = VGroup(num, Square()).set(width=2)\n"
                   "        self.play(FadeIn(box))\n"
                   "        self.wait()\n",
                   {}},
        OpaqueCase{"AlignToChain",
                   "        num = DecimalNumber(0)\n"
                   "        num.add_updater(lambda m: m.set_value(1))\n"
                   "        row = VGroup(num).align_to(Square(), LEFT)\n"
                   "        self.add(row)\n"
                   "        self.wait()\n",
                   {}},
        OpaqueCase{"CenterChain",
                   "        num = DecimalNumber(0)\n"
                   "        num.add_updater(lambda m: m.set_value(1))\n"
                   "        panel = VGroup(Square(), VGroup(num).center())\n"
                   "        self.add(panel)\n"
                   "        self.wait()\n",
                   {}},
        OpaqueCase{"ScaleToFitWidthChain",
                   "        num = DecimalNumber(0)\n"
                   "        num.add_updater(lambda m: m.set_value(1))\n"
                   "        row = VGroup(num, Text('cm')).scale_to_fit_width(3)\n"
                   "        self.play(Create(row))\n"
                   "        self.wait()\n",
                   {}},
        OpaqueCase{"BackgroundRectangleChain",
                   "        num = DecimalNumber(0)\n"
                   "        num.add_updater(lambda m: m.set_value(1))\n"
                   "        label = VGroup(Text('n ='), num).add_background_rectangle()\n"
                   "        self.play(FadeIn(label))\n"
                   "        self.wait()\n",
                   {}},
        // Lists of animations and loops over a group reach what they hold.
        OpaqueCase{"StarredAnimationList",
                   "        d = Dot()\n"
                   "        d.add_updater(lambda m: m.set_x(0))\n"
                   "        anims = []\n"
                   "        anims.append(GrowArrow(d))\n"
                   "        self.play(*anims)\n"
                   "        self.wait()\n",
                   {}},
        OpaqueCase{"LoopOverGroup",
                   "        d = Dot()\n"
                   "        d.add_updater(lambda m: m.set_x(0))\n"
                   "        dots = VGroup(d, Dot())\n"
                   "        for dot in dots:\n"
                   "            self.play(FadeIn(dot))\n"
                   "        self.wait()\n",
                   {}},
        // A call nobody models that receives the scene may add what it is given.
        OpaqueCase{"SceneHandedToAnUnknownCallBeforeReplace",
                   "        a = Square()\n"
                   "        show(self, a)\n"
                   "        self.replace(a, Circle())\n",
                   {}},
        OpaqueCase{"SceneHandedToAnUnknownCallAfterTransform",
                   "        a = Square()\n"
                   "        b = Circle()\n"
                   "        self.play(Transform(a, b))\n"
                   "        show(self, b)\n"
                   "        self.play(b.animate.shift(UP))\n",
                   {}},
        OpaqueCase{"UpdaterObjectHandedToAnUnknownCallWithTheScene",
                   "        d = Dot()\n"
                   "        d.add_updater(lambda m: m.set_x(0))\n"
                   "        show(self, d)\n"
                   "        self.wait()\n",
                   {}},
        // `add` on an object of a class the analysis has not read may be `Mobject.add`: what it
        // is given may join that object's family in the scene, whether the call is written in
        // place or in a local def the scene runs.
        OpaqueCase{"AddOnAnUnreadClassShown",
                   "        h = Holder(Arrow(ORIGIN, UP, buff=0))\n"
                   "        self.add(h)\n"
                   "        d = always_redraw(lambda: Dot())\n"
                   "        h.add(d)\n"
                   "        self.wait()\n",
                   {}},
        OpaqueCase{"AddOnAnUnreadClassInALocalDef",
                   "        h = Holder(Arrow(ORIGIN, UP, buff=0))\n"
                   "        self.add(h)\n"
                   "\n"
                   "        def attach():\n"
                   "            d = always_redraw(lambda: Dot())\n"
                   "            h.add(d)\n"
                   "\n"
                   "        attach()\n"
                   "        self.wait()\n",
                   {}},
        OpaqueCase{"AddOnTheCopyOfAnUnreadClassHoldingNothingKnown",
                   "        a = Pointer(ORIGIN, RIGHT)\n"
                   "        b = a.copy()\n"
                   "        self.add(b, a)\n"
                   "\n"
                   "        def add_angle(f, to_arrow, other):\n"
                   "            angle = always_redraw(lambda: Dot())\n"
                   "            to_arrow.add(angle)\n"
                   "\n"
                   "        add_angle(1, b, a)\n"
                   "        self.wait()\n",
                   {}},
        // The true cases: nothing adds or animates the object.
        OpaqueCase{"AddOnAnUnreadClassNeverShown",
                   "        h = Holder(Arrow(ORIGIN, UP, buff=0))\n"
                   "        d = always_redraw(lambda: Dot())\n"
                   "        h.add(d)\n"
                   "        self.wait()\n",
                   {"9:9 MLC111"}},
        OpaqueCase{"AppendedToAListOfMembers",
                   "        items = [Dot()]\n"
                   "        self.add(*items)\n"
                   "        d = always_redraw(lambda: Dot())\n"
                   "        items.append(d)\n"
                   "        self.wait()\n",
                   {"10:9 MLC111"}},
        OpaqueCase{"ReplaceOfAnObjectNeverShown",
                   "        a = Square()\n"
                   "        show(a)\n"
                   "        self.replace(a, Circle())\n",
                   {"8:22 MLC119"}},
        OpaqueCase{"LabelNeverAdded",
                   "        label = Text('x')\n"
                   "        label.add_updater(lambda m: m.to_edge(UP))\n"
                   "        self.wait()\n",
                   {"8:9 MLC111"}},
        OpaqueCase{"RedrawnNeverAdded",
                   "        bar = always_redraw(lambda: Dot())\n"
                   "        self.wait()\n",
                   {"7:9 MLC111"}},
        OpaqueCase{"LabelNeverAddedBesideAnUnknownAnimation",
                   "        label = Text('x')\n"
                   "        label.add_updater(lambda m: m.to_edge(UP))\n"
                   "        square = Square()\n"
                   "        self.add(square)\n"
                   "        self.play(Indicate(square))\n"
                   "        self.wait()\n",
                   {"10:9 MLC111"}}),
    [](const ::testing::TestParamInfo<OpaqueCase>& info) { return std::string(info.param.name); });

// Objects of project classes from another module given an updater-bearing child: read as a
// project, the classes' `add` is known; checked alone, the scene file leaves the classes unread,
// and what their `add` does stays possible. Either way only the object never shown reports.
TEST(CheckLifecycle, ChildrenOfProjectClassesFromAnotherModule) {
  const TempProject project(
      {{"holder.py",
        "from manim import *\n"
        "\n"
        "\n"
        "class Holder(VGroup):\n"
        "    def __init__(self, arrow, **kwargs):\n"
        "        super().__init__(arrow, **kwargs)\n"
        "        self.arrow = arrow\n"
        "\n"
        "\n"
        "class Pointer(VMobject):\n"
        "    def __init__(self, start, end, **kwargs):\n"
        "        super().__init__(**kwargs)\n"
        "        self.arrow = Arrow(start, end, buff=0)\n"
        "        self.label = Text('v')\n"
        "        self.add(self.arrow, self.label)\n"
        "        self.label.add_updater(lambda m: m.next_to(self.arrow, UP))\n"},
       {"scenes.py",
        "from manim import *\n"
        "\n"
        "from holder import Holder, Pointer\n"
        "\n"
        "\n"
        "class Inline(Scene):\n"
        "    def construct(self):\n"
        "        h = Holder(Arrow(ORIGIN, UP, buff=0))\n"
        "        self.add(h)\n"
        "        d = always_redraw(lambda: Dot())\n"
        "        h.add(d)\n"
        "        self.wait()\n"
        "\n"
        "\n"
        "class ThroughDef(Scene):\n"
        "    def construct(self):\n"
        "        h = Holder(Arrow(ORIGIN, UP, buff=0))\n"
        "        self.add(h)\n"
        "\n"
        "        def attach():\n"
        "            d = always_redraw(lambda: Dot())\n"
        "            h.add(d)\n"
        "\n"
        "        attach()\n"
        "        self.wait()\n"
        "\n"
        "\n"
        "class Angles(Scene):\n"
        "    def construct(self):\n"
        "        t = ValueTracker(0)\n"
        "        a = Pointer(ORIGIN, RIGHT)\n"
        "        b = a.copy()\n"
        "        self.add(b, a)\n"
        "\n"
        "        def add_angle(f, to_arrow, other):\n"
        "            def get_angle():\n"
        "                return Angle(Line(ORIGIN, RIGHT), Line(ORIGIN, UP * f))\n"
        "\n"
        "            angle = always_redraw(get_angle)\n"
        "            to_arrow.add(angle)\n"
        "\n"
        "        add_angle(1, b, a)\n"
        "        self.play(t.animate.set_value(1))\n"
        "\n"
        "\n"
        "class NeverShown(Scene):\n"
        "    def construct(self):\n"
        "        h = Holder(Arrow(ORIGIN, UP, buff=0))\n"
        "        d = always_redraw(lambda: Dot())\n"
        "        h.add(d)\n"
        "        self.wait()\n"}});
  // Both runs use the same files and must agree, so knowing more about the classes may not change
  // the result for these scenes.
  for (const char* path : {".", "scenes.py"}) {
    const auto r = run_vesk({"check", "--format", "concise", "--min-confidence", "low", "--select",
                             "MLC111", path},
                            {.cwd = project.root()});
    // With `.` the check covers `holder.py` as well, so a finding on the label that `Pointer`
    // gives an updater would appear here as an extra entry. The path in the failure message tells
    // which of the two runs went wrong.
    EXPECT_EQ(finding_positions(r.out), std::vector<std::string>{"51:9 MLC111"})
        << path << "\n"
        << r.out << r.err;
  }
}

// An updater-bearing object the user faded out or removed stops updating on purpose: no finding
// at the wait after it, and the unsafe fixes leave the scene as it was instead of bringing the
// object back. The one never shown still gets its `self.add`.
TEST(CheckLifecycle, UnsafeFixesDoNotBringBackWhatWasTakenOut) {
  // Kept in a variable because it serves twice: as the file the tool rewrites and as the base from
  // which the expected result is built. The three objects differ in how they leave the screen:
  // `dot` fades out, `w` is removed, and `label` was never on it.
  const std::string scene =
      "from manim import *\n"
      "\n"
      "\n"
      "class S(Scene):\n"
      "    def construct(self):\n"
      "        dot = Dot()\n"
      "        dot.add_updater(lambda m, dt: m.shift(RIGHT * dt))\n"
      "        self.add(dot)\n"
      "        self.play(FadeOut(dot))\n"
      "        self.wait(1)\n"
      "        w = Dot()\n"
      "        w.add_updater(lambda m, dt: m.shift(LEFT * dt))\n"
      "        self.add(w)\n"
      "        self.wait(1)\n"
      "        self.remove(w)\n"
      "        self.wait(1)\n"
      "        label = Text('x')\n"
      "        label.add_updater(lambda m: m.to_edge(UP))\n"
      "        self.wait(1)\n";
  // `const` covers only the C++ object; the run below still changes `scene.py` on disk.
  const TempProject project({{"scene.py", scene}});
  // Both fix options are passed, since the insertion under test belongs to the unsafe fixes. A
  // single run reports and rewrites, so the output and the file can be checked against each other.
  const auto r = run_vesk({"check", "--no-cache", "--format", "concise", "--min-confidence",
                           "medium", "--select", "MLC111", "--fix", "--unsafe-fixes"},
                          {.cwd = project.root()});
  EXPECT_EQ(finding_positions(r.out), (std::vector<std::string>{"19:9 MLC111"})) << r.out;
  std::string fixed = scene;
  // The same wait statement occurs four times, so `rfind` is needed to reach the last one.
  // Inserting at its start, indentation included, puts the new statement on a line of its own
  // directly before it.
  fixed.insert(fixed.rfind("        self.wait(1)\n"), "        self.add(label)\n");
  // Comparing the entire file also shows that no `self.add(dot)` or `self.add(w)` was slipped in
  // elsewhere and that the remaining text is unchanged.
  EXPECT_EQ(project.read("scene.py"), fixed);
}

TEST(CheckLifecycle, BothClassesOfOneSceneNameAreAnalyzedEachWithItsOwnMethods) {
  // The later class statement rebinds the name; the earlier one is still a scene a user renders,
  // run with its own methods: its helper, its __init__.
  const TempProject project({{"scene.py",
                              "from manim import *\n"
                              "\n"
                              "\n"
                              "class Intro(Scene):\n"
                              "    def __init__(self, **kwargs):\n"
                              "        self.count = 1\n"
                              "\n"
                              "    def helper(self):\n"
                              "        self.wait(-1)\n"
                              "\n"
                              "    def construct(self):\n"
                              "        self.helper()\n"
                              "\n"
                              "\n"
                              "class Intro(Scene):\n"
                              "    def __init__(self, **kwargs):\n"
                              "        super().__init__(**kwargs)\n"
                              "\n"
                              "    def helper(self):\n"
                              "        self.wait(1)\n"
                              "\n"
                              "    def construct(self):\n"
                              "        self.helper()\n"
                              "        self.wait(-2)\n"}});
  // Two rules are enough: MLC104 for the negative waits and MLC128 for the `__init__` that does
  // not call its parent.
  const auto r = run_vesk({"check", "--no-cache", "--format", "concise", "--select", "MLC104",
                           "--select", "MLC128"},
                          {.cwd = project.root()});
  // Holds the path and position of each output line, without the rule ID. Unlike
  // `finding_positions`, this keeps every line, so any extra text on standard output makes the
  // comparison fail.
  std::vector<std::string> lines;
  // `end` is assigned in the condition before the step expression reads it. Each pass takes the
  // text up to the first space, so `scene.py:9:19: MLC104 ...` yields `scene.py:9:19:` with its
  // trailing colon. Text after the last newline is ignored.
  for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(r.out.substr(at, r.out.find(' ', at) - at));
  EXPECT_EQ(lines, (std::vector<std::string>{"scene.py:5:5:", "scene.py:9:19:",
                                             "scene.py:24:19:"}))
      << r.out;
  EXPECT_EQ(r.exit_code, 1);
}

}  // namespace
