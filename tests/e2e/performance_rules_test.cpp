// Performance rules whose claims rest on what the selected knowledge profile declares.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

// Under the default rules a per-frame text is reported once: as a frame-varying key (MLP226)
// where an f-string field reads a value, as a construction (MLP201) where the key is fixed,
// an f-string without a field or with constant fields included.
TEST(HotTextRules, AFixedKeyIsAConstructionAVaryingOneAKeyFinding) {
  TempProject project;
  project.write("scene.py",
                "from manim import *\n"
                "\n"
                "class Arc(Scene):\n"
                "    def construct(self):\n"
                "        t = ValueTracker(0)\n"
                "        a = always_redraw(lambda: Text(f\"s = r·θ\"))\n"
                "        b = always_redraw(lambda: Text(f\"s = {t.get_value():.1f}\"))\n"
                "        c = always_redraw(lambda: MathTex(f\"{1}^{'2'!r:>4}\"))\n"
                "        self.add(a, b, c)\n"
                "        self.play(t.animate.set_value(1), run_time=2)\n");
  auto result = run_vesk({"check", "--no-cache", "--format", "concise"}, {.cwd = project.root()});
  std::vector<std::string> found;
  for (std::size_t at = 0; at < result.out.size();) {
    const std::size_t end = result.out.find('\n', at);
    const std::string line = result.out.substr(at, end - at);
    if (line.starts_with("scene.py:")) found.push_back(line.substr(0, line.find(" warning")));
    at = end == std::string::npos ? result.out.size() : end + 1;
  }
  EXPECT_EQ(found, (std::vector<std::string>{"scene.py:6:35: MLP201", "scene.py:7:35: MLP226",
                                             "scene.py:8:35: MLP201"}))
      << result.out;
}

// A program that chooses the renderer itself renders under OpenGL, or may on some paths,
// whatever the profile says: the Cairo surface cost is not shown.
TEST(SurfaceWorkloadRule, SilentWhereTheProgramMayChooseTheRenderer) {
  const std::string scene =
      "class Wave(ThreeDScene):\n"
      "    def construct(self):\n"
      "        surface = Surface(lambda u, v: [u, v, 0], resolution=(32, 32))\n"
      "        self.play(surface.animate.shift(RIGHT), run_time=3)\n";
  const struct {
    std::string setting;
    bool reported;
  } cases[] = {
      {"", true},
      {"config.renderer = \"cairo\"\n", true},
      {"config.renderer = \"opengl\"\n", false},
      {"config[\"renderer\"] = \"opengl\"\n", false},
      {"import sys\nif \"--gl\" in sys.argv:\n    config.renderer = \"opengl\"\n", false},
      {"def run():\n    with tempconfig({\"renderer\": \"opengl\"}):\n        Wave().render()\n",
       false},
  };
  for (const auto& c : cases) {
    TempProject project;
    project.write("scene.py", "from manim import *\n" + c.setting + "\n" + scene);
    auto result = run_vesk({"check", "--select", "MLP213", "--min-confidence", "low", "--no-cache",
                            "--format", "concise"},
                           {.cwd = project.root()});
    EXPECT_EQ(result.out.find("MLP213") != std::string::npos, c.reported) << c.setting << result.out;
  }
}

// A module's statements run only in the renders that load it: a renderer chosen in another file
// counts for a scene only when a render of the scene may load that file.
TEST(SurfaceWorkloadRule, ARendererChosenElsewhereCountsOnlyWhereARenderLoadsIt) {
  const std::string scene =
      "\nclass Wave(ThreeDScene):\n"
      "    def construct(self):\n"
      "        surface = Surface(lambda u, v: [u, v, 0], resolution=(32, 32))\n"
      "        self.play(Create(surface))\n";
  const std::string opengl = "from manim import *\nconfig.renderer = \"opengl\"\n";
  const struct {
    const char* name;
    std::string scene_imports;
    std::vector<std::pair<std::string, std::string>> others;
    bool reported;
  } cases[] = {
      {"nothing loads it", "", {{"other.py", opengl}}, true},
      {"the scene imports it", "import other\n", {{"other.py", opengl}}, false},
      {"through a helper",
       "from helpers import *\n",
       {{"other.py", opengl}, {"helpers.py", "from other import *\n"}},
       false},
      {"in a function of a loaded module",
       "import other\n",
       {{"other.py", "from manim import *\ndef gl():\n    config.renderer = \"opengl\"\n"}},
       false},
      // Rendering gl.py shows Wave under OpenGL, rendering scene.py under Cairo.
      {"only some renders load it", "", {{"gl.py", "from scene import *\n" + opengl}}, false},
  };
  for (const auto& c : cases) {
    TempProject project;
    project.write("scene.py", "from manim import *\n" + c.scene_imports + scene);
    for (const auto& [path, text] : c.others) project.write(path, text);
    auto result = run_vesk({"check", "--select", "MLP213", "--min-confidence", "low", "--no-cache",
                            "--format", "concise"},
                           {.cwd = project.root()});
    EXPECT_EQ(result.out.find("scene.py:") != std::string::npos, c.reported)
        << c.name << "\n" << result.out;
  }
}

}  // namespace

// A traced path grows while the updater it attached to itself is attached and not suspended at
// each play, as the run left it there. Each scene builds the path, runs its lines, then plays the
// dot twice for 3 s: `reported` when the path still grows through both plays.
struct TraceCase {
  std::string name;
  std::vector<std::string> lines;
  bool reported;
};

void expect_traced_path_findings(const std::vector<TraceCase>& cases) {
  std::string text = "from manim import *\n";
  std::vector<int> path_lines;
  int line = 1;
  const auto add = [&](const std::string& each) {
    text += each + "\n";
    ++line;
  };
  for (const TraceCase& c : cases) {
    add("");
    add("class " + c.name + "(Scene):");
    add("    def construct(self):");
    add("        dot = Dot()");
    add("        trace = TracedPath(dot.get_center)");
    path_lines.push_back(line);
    add("        self.add(dot, trace)");
    for (const std::string& each : c.lines) add("        " + each);
    add("        self.play(dot.animate.shift(RIGHT), run_time=3)");
    add("        self.play(dot.animate.shift(LEFT), run_time=3)");
  }
  TempProject project;
  project.write("scene.py", text);
  const auto result = run_vesk({"check", "--select", "MLP220", "--no-cache", "--format", "concise"},
                               {.cwd = project.root()});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string at = "scene.py:" + std::to_string(path_lines[i]) + ":17: MLP220 ";
    EXPECT_EQ(result.out.find(at) != std::string::npos, cases[i].reported)
        << cases[i].name << "\n"
        << result.out;
  }
}

TEST(TracedPathRule, GrowsWhileItsOwnUpdaterIsAttachedAtEachPlay) {
  const std::string readd = "trace.add_updater(trace.update_path)";
  expect_traced_path_findings({
      {"Cleared", {"trace.clear_updaters()"}, false},
      {"ClearedReadded", {"trace.clear_updaters()", readd}, true},
      {"Removed", {"trace.remove_updater(trace.update_path)"}, false},
      {"RemovedReadded", {"trace.remove_updater(trace.update_path)", readd}, true},
      {"MaybeReadded", {"trace.clear_updaters()", "if dot.get_x() > 0:", "    " + readd}, false},
      {"Suspended", {"trace.suspend_updating()"}, false},
      {"SuspendedResumed", {"trace.suspend_updating()", "trace.resume_updating()"}, true},
      {"ClearedUnderTrue", {"if True:", "    trace.clear_updaters()"}, false},
      {"ClearedUnderFalse", {"if False:", "    trace.clear_updaters()"}, true},
      {"ClearedOnceInLoop", {"for _ in range(1):", "    trace.clear_updaters()"}, false},
      {"ClearedInEmptyLoop", {"for _ in range(0):", "    trace.clear_updaters()"}, true},
      // `remove_updater` takes off only an equal function (mobject.py:1125-1126).
      {"RemovedOtherMethod", {"trace.remove_updater(dot.get_center)"}, true},
      {"RemovedOtherPath",
       {"other = TracedPath(dot.get_center)", "trace.remove_updater(other.update_path)"},
       true},
      {"RemovedUnnamed", {"f = trace.update_path", "trace.remove_updater(f)"}, false},
      {"ListClearedReadded", {"trace.updaters.clear()", readd}, true},
      {"ListEmptiedReadded", {"trace.updaters = []", readd}, true},
      {"StopCalledReadded", {"stop = trace.clear_updaters", "stop()", readd}, true},
      {"StopNotCalled", {"stop = trace.clear_updaters"}, true},
  });
}

// Manim's list of updaters emptied in place or replaced, and a bound `clear_updaters` called
// through a name, take the path's updater off as well; reading the list, or calling a reading
// method through a name, leaves it on.
TEST(TracedPathRule, StopsWhereTheUpdaterListIsEmptiedOrACallThroughANameClearsIt) {
  expect_traced_path_findings({
      {"ListCleared", {"trace.updaters.clear()"}, false},
      {"ListEmptied", {"trace.updaters = []"}, false},
      {"StopCalled", {"stop = trace.clear_updaters", "stop()"}, false},
      {"ListSliceDeleted", {"del trace.updaters[:]"}, false},
      // Reading the list, or a name bound to a reading method, leaves the updater on.
      {"ListCopied", {"kept = trace.updaters.copy()"}, true},
      {"ReadCalled", {"read = trace.get_center", "read()"}, true},
  });
}
