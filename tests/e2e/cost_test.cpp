// The cost command end to end: the report on fixture projects (plays, hot contexts, per-frame
// constructions, key growth, the fork section under the overlay profile), its usage errors, and
// clean, CPU-count-independent runs over the real-code corpora.

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/corpus.hpp"
#include "support/e2e.hpp"
#include "support/golden.hpp"
#include "util/json.hpp"

namespace {

namespace fs = std::filesystem;
using vesk::testing::corpus_root;
using vesk::testing::expect_run;
using vesk::testing::run_program;
using vesk::testing::run_vesk;
using vesk::testing::TempProject;

const fs::path kData = fs::path(VESK_TEST_DATA) / "cost";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A copy of a fixture folder (the fixture's own pyproject.toml, else an empty one).
void copy_fixture(TempProject& project, const std::string& name) {
  for (const auto& entry : fs::directory_iterator(kData / name)) {
    project.write(entry.path().filename().string(), read_file(entry.path()));
  }
}

TEST(CostCommand, ReportsOnFixtures) {
  for (const std::string name : {"hot", "fork"}) {
    SCOPED_TRACE(name);
    TempProject project;
    copy_fixture(project, name);
    const auto r = run_vesk({"cost", "."}, {.cwd = project.root()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    vesk::testing::expect_matches_golden(kData / (name + ".txt"), r.out);
  }
}

TEST(CostCommand, SceneSelectionAndErrors) {
  TempProject project;
  copy_fixture(project, "hot");
  const auto all = run_vesk({"cost", "."}, {.cwd = project.root()});
  // The short name and the full name select the same scene.
  const auto by_short = run_vesk({"cost", ".", "--scene", "Quiet"}, {.cwd = project.root()});
  const auto by_full = run_vesk({"cost", ".", "--scene", "scenes.Quiet"}, {.cwd = project.root()});
  EXPECT_EQ(by_short.exit_code, 0);
  EXPECT_EQ(by_short.out, by_full.out);
  EXPECT_EQ(by_short.out.substr(0, by_short.out.find('\n')), all.out.substr(0, all.out.find('\n')));
  EXPECT_NE(all.out.find(by_short.out.substr(by_short.out.find('\n'))), std::string::npos);
  EXPECT_EQ(by_short.out.find("scene scenes.Intro"), std::string::npos);

  const auto unknown = run_vesk({"cost", ".", "--scene", "quiet"}, {.cwd = project.root()});
  EXPECT_NE(unknown.exit_code, 0);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find("unknown scene: quiet (discovered scenes: scenes.Intro, scenes.Quiet)"),
            std::string::npos)
      << unknown.err;

  const TempProject empty({{"util.py", "x = 1\n"}});
  const auto none = run_vesk({"cost", "."}, {.cwd = empty.root()});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.out, "profiles: default (cairo, 1920x1080, 60 fps)\nno scenes discovered\n");
  const auto none_named = run_vesk({"cost", ".", "--scene", "Intro"}, {.cwd = empty.root()});
  EXPECT_NE(none_named.err.find("unknown scene: Intro (no scenes were discovered)"),
            std::string::npos)
      << none_named.err;

  const auto missing = run_vesk({"cost", "does-not-exist"}, {.cwd = empty.root()});
  EXPECT_NE(missing.exit_code, 0);
  EXPECT_EQ(missing.out, "");
}

// A scene is found only with the file of its base class: named alone, its file yields no scene
// for `cost` as for `static-facts`, and the folder of both, or both files, yields it. Where no
// scene is selected and the files named hold a class that may be a scene on a base the analysis
// cannot follow, a hint after the fixed texts gives the advice.
TEST(CostCommand, ASceneWhoseBaseClassIsInAFileNotNamedIsNotFound) {
  const TempProject project(
      {{"scenes/base.py",
        "from manim import *\n\n\nclass BaseScene(Scene):\n    def setup(self):\n"
        "        self.title = Text(\"Title\")\n"},
       {"scenes/intro.py",
        "from manim import *\n\nfrom scenes.base import BaseScene\n\n\n"
        "class Intro(BaseScene):\n    def construct(self):\n        self.wait(1)\n"},
       {"scenes/mixed.py",
        "from manim import *\nfrom scenes.base import BaseScene\n\n\nclass Plain(Scene):\n"
        "    def construct(self):\n        self.wait(1)\n\n\nclass Outro(BaseScene):\n"
        "    def construct(self):\n        self.wait(1)\n"},
       {"scenes/shapes.py",
        "from manim import *\nfrom shapes_lib import Mixin\n\n\nclass Dot2(Dot):\n    pass\n\n\n"
        "class Plain:\n    pass\n\n\nclass Box(VGroup, Mixin):\n    pass\n"}});
  const std::string profiles = "profiles: default (cairo, 1920x1080, 60 fps)\n";
  const auto hint = [](const std::string& named, const std::string& scene) {
    return "vesk: hint: " + named +
           " may be a scene on a base class the analysis cannot follow, and was not analysed: for "
           "a base class in a project file not named, `cost` takes one path: name the folder that "
           "holds both files and pick the scene (vesk cost <folder> --scene " +
           scene + ")\n";
  };
  const std::string intro = hint("`Intro` (scenes/intro.py:6)", "Intro");
  const std::string outro = hint("`Outro` (scenes/mixed.py:10)", "Outro");
  const std::vector<std::pair<std::vector<std::string>, vesk::testing::Expect>> runs{
      {{"scenes/intro.py"}, {profiles + "no scenes discovered\n", intro, 0}},
      {{"scenes/intro.py", "--scene", "Intro"},
       {"", "vesk: error: unknown scene: Intro (no scenes were discovered)\n" + intro, 2}},
      {{"scenes/intro.py", "--scene", "Other"},
       {"", "vesk: error: unknown scene: Other (no scenes were discovered)\n" + intro, 2}},
      {{"scenes/mixed.py", "--scene", "Outro"},
       {"", "vesk: error: unknown scene: Outro (discovered scenes: scenes.mixed.Plain)\n" + outro,
        2}},
      // The argument picks no class whose base is unresolved: the error alone.
      {{"scenes/mixed.py", "--scene", "Other"},
       {"", "vesk: error: unknown scene: Other (discovered scenes: scenes.mixed.Plain)\n", 2}},
      // A mobject with an unknown mixin and a class without bases are no scenes.
      {{"scenes/shapes.py"}, {profiles + "no scenes discovered\n", "", 0}},
  };
  for (const auto& [args, expected] : runs) {
    SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args.back() : ""));
    std::vector<std::string> all{"cost"};
    all.insert(all.end(), args.begin(), args.end());
    expect_run(run_vesk(all, {.cwd = project.root()}), expected);
  }
  const auto folder = run_vesk({"cost", "scenes", "--scene", "Intro"}, {.cwd = project.root()});
  EXPECT_EQ(folder.exit_code, 0) << folder.err;
  EXPECT_EQ(folder.err, "");
  EXPECT_TRUE(folder.out.starts_with(profiles + "\nscene scenes.intro.Intro (scenes/intro.py)\n"
                                                "  plays:\n    scenes/intro.py:8:9 wait "))
      << folder.out;

  const auto scenes = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "static-facts");
    const auto r = run_vesk(args, {.cwd = project.root()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out.find("\"qualified_name\": \"scenes.intro.Intro\"") != std::string::npos;
  };
  EXPECT_FALSE(scenes({"scenes/intro.py"}));
  EXPECT_TRUE(scenes({"scenes/intro.py", "scenes/base.py"}));
}

// Names from file names and the configuration reach the terminal escaped, each on its line.
TEST(CostCommand, NamesCannotDriveTheTerminalOrForgeLines) {
  const std::string name = "x\x1b]0;t\x07\x1b[2J\ny";
  const std::string shown = "x\\u{1b}]0;t\\u{7}\\u{1b}[2J\\u{a}y";
  const TempProject project(
      {{name + ".py",
        "from manim import *\n\n\ndef grow(m):\n    m.become(Square())\n\n\n"
        "class S(Scene):\n    def construct(self):\n        c = Circle()\n"
        "        c.add_updater(grow)\n        self.add(c)\n        self.play(Create(c))\n"},
       {"pyproject.toml",
        "[tool.vesk]\ndefault-profile = \"p\\u001b[2J\\nq\"\n\n[[tool.vesk.profile]]\n"
        "name = \"p\\u001b[2J\\nq\"\n"}});
  const auto r = run_vesk({"cost", "."}, {.cwd = project.root()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find_first_of("\x1b\x07"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.starts_with("profiles: p\\u{1b}[2J\\u{a}q (cairo")) << r.out;
  EXPECT_NE(r.out.find("\nscene " + shown + ".S (" + shown + ".py)\n  plays:\n    " + shown +
                       ".py:13:9 play "),
            std::string::npos)
      << r.out;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.empty() || line.starts_with("profiles: ") || line.starts_with("scene ") ||
                line.starts_with("  "))
        << line;
  }
  const auto unknown = run_vesk({"cost", ".", "--scene", "No\nne"}, {.cwd = project.root()});
  EXPECT_EQ(unknown.err, "vesk: error: unknown scene: No\\u{a}ne (discovered scenes: " + shown +
                             ".S)\n");
}

// The cost report and the static facts give each play and wait one duration: `Wait`'s run time
// given first, and a wait's duration written before a splat, which Python binds there; a `*`
// splat may pass a stop condition, so the wait may end early, where an empty dict passes none.
TEST(CostCommand, DurationsAgreeWithTheStaticFacts) {
  struct Case {
    const char* statement;
    const char* seconds;   // the cost report's
    const char* duration;  // the static facts', compact
  };
  const char* const early = R"({"lower_inclusive":0.0,"status":"interval","upper_inclusive":2.0})";
  const Case cases[] = {
      {"self.play(Wait(3))", "play duration 3 s", R"({"status":"exact","value":3})"},
      {"self.play(Wait(run_time=3))", "play duration 3 s", R"({"status":"exact","value":3})"},
      {"self.wait(2, **opts)", "wait duration 2 s", R"({"status":"exact","value":2})"},
      {"self.wait(2, *rest)", "wait duration 0 s to 2 s", early},
      {"self.wait_until(done, 2)", "wait duration 0 s to 2 s", early},
  };
  // The same argument says why a duration is not known.
  const char* const unknown = "self.play(Wait(t))";
  constexpr std::uint64_t kFirstLine = 9;
  std::string text =
      "from manim import *\n\n\nclass Durations(Scene):\n    def construct(self):\n"
      "        opts = {}\n        rest = []\n        done = lambda: True\n";
  for (const Case& c : cases) text += std::string("        ") + c.statement + "\n";
  text += std::string("        t = 1\n        ") + unknown + "\n";
  const TempProject project({{"scenes.py", text}});
  const auto cost = run_vesk({"cost", "."}, {.cwd = project.root()});
  ASSERT_EQ(cost.exit_code, 0) << cost.err;
  const auto facts = run_vesk({"static-facts"}, {.cwd = project.root()});
  ASSERT_EQ(facts.exit_code, 0) << facts.err;
  const auto document = vesk::util::json::parse(facts.out);
  ASSERT_TRUE(document.ok());
  std::map<std::uint64_t, const vesk::util::json::Value*> durations;  // by line
  for (const auto& play : *document->get("plays")->as_array()) {
    const auto line =
        *play.get("call_anchor")->get("unicode_span")->get("start")->get("line")->as_unsigned();
    durations[line] = play.get("duration");
  }
  for (std::uint64_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.statement);
    const std::uint64_t line = kFirstLine + i;
    EXPECT_NE(cost.out.find("    scenes.py:" + std::to_string(line) + ":9 " + c.seconds + " -> "),
              std::string::npos)
        << cost.out;
    ASSERT_TRUE(durations.contains(line));
    EXPECT_EQ(vesk::util::json::to_compact(*durations[line]), c.duration);
  }
  const std::uint64_t line = kFirstLine + std::size(cases) + 1;
  EXPECT_NE(cost.out.find("    scenes.py:" + std::to_string(line) + ":9 play duration unknown"),
            std::string::npos)
      << cost.out;
  ASSERT_TRUE(durations.contains(line));
  const auto& reasons = *durations[line]->get("reasons")->as_array();
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_EQ(*reasons.front().get("kind")->as_string(), "non-literal-expression");
}

// A `**` mapping the analysis reads whole passes `Scene.wait` only what it holds, and one that
// holds no stop condition but `None` leaves the wait its whole length; one that may hold another
// stop condition, or that it cannot read, may end the wait early. Each case is a scene of its own,
// its wait marked, with any helper it calls beside it; each wait that lasts its length stands
// beside its twin that may stop.
TEST(CostCommand, AMappingWithoutAStopConditionKeepsTheWaitWhole) {
  struct Case {
    const char* helper;  // module-level code
    const char* body;    // the lines of `construct`
    bool whole;
  };
  const Case cases[] = {
      {"", "opts = {}\nself.wait(2, **opts)  # wait", true},
      {"", "opts = {'stop_condition': done}\nself.wait(2, **opts)  # wait", false},
      {"", "opts = {'frozen_frame': True}\nself.wait(2, **opts)  # wait", true},
      {"",
       "opts = {'frozen_frame': True, 'stop_condition': lambda: True}\n"
       "self.wait(2, **opts)  # wait",
       false},
      {"", "self.wait(2, **{'stop_condition': None})  # wait", true},
      {"", "self.wait(2, **{'stop_condition': lambda: True})  # wait", false},
      // What the body puts into the mapping, or hands it to, counts as well.
      {"", "opts = {}\nopts['x'] = 1\nopts.get('y')\nself.wait(2, **opts)  # wait", true},
      {"", "opts = {}\nopts['stop_condition'] = done\nself.wait(2, **opts)  # wait", false},
      {"", "opts = {}\nopts.update(frozen_frame=False)\nself.wait(2, **opts)  # wait", true},
      {"", "opts = {}\nopts.update(stop_condition=done)\nself.wait(2, **opts)  # wait", false},
      {"",
       "opts = {}\nmore = opts\nmore['stop_condition'] = done\n"
       "self.wait(2, **opts)  # wait",
       false},
      {"", "opts = {}\nconfigure(opts)\nself.wait(2, **opts)  # wait", false},
      {"", "for opts in [{}, {'stop_condition': done}]:\n    self.wait(2, **opts)  # wait", false},
      {"", "self.wait(2, **dict(frozen_frame=True))  # wait", true},
      {"", "self.wait(2, **dict(stop_condition=done))  # wait", false},
      {"", "self.wait(2, **dict([('stop_condition', done)]))  # wait", false},
      {"",
       "dict = lambda **k: {'stop_condition': done}\n"
       "self.wait(2, **dict(frozen_frame=True))  # wait",
       false},
      {"", "self.wait(2, **GLOBAL_OPTIONS)  # wait", false},
      // A helper's `**` parameter holds what its call passes beyond the named parameters.
      {"def hold_a(scene, **kwargs):\n    scene.wait(2, **kwargs)  # wait\n", "hold_a(self)", true},
      {"def hold_b(scene, **kwargs):\n    scene.wait(2, **kwargs)  # wait\n",
       "hold_b(self, stop_condition=lambda: True)", false},
      {"def hold_c(scene, **kwargs):\n    scene.wait(2, **kwargs)  # wait\n",
       "hold_c(self, stop_condition=None)", true},
      {"def hold_d(scene, **kwargs):\n    scene.wait(2, **kwargs)  # wait\n",
       "hold_d(self, **self.options)", false},
      {"def hold_e(scene, stop_condition=None, **kwargs):\n    scene.wait(2, **kwargs)  # wait\n",
       "hold_e(self, stop_condition=done)", true},
      {"def hold_f(scene, **kwargs):\n    kwargs.setdefault('stop_condition', done)\n"
       "    scene.wait(2, **kwargs)  # wait\n",
       "hold_f(self)", false},
      {"def hold_g(scene, **kwargs):\n    scene.wait(2, **kwargs)  # wait\n\n\n"
       "def outer_g(scene, **kw):\n    hold_g(scene, frozen_frame=True, **kw)\n",
       "outer_g(self)", true},
      {"def hold_h(scene, **kwargs):\n    scene.wait(2, **kwargs)  # wait\n\n\n"
       "def outer_h(scene, **kw):\n    hold_h(scene, frozen_frame=True, **kw)\n",
       "outer_h(self, stop_condition=done)", false},
  };
  std::string text =
      "from manim import *\n\nGLOBAL_OPTIONS = {}\n\n\ndef done():\n    return True\n\n\n"
      "def configure(options):\n    options['stop_condition'] = done\n\n\n";
  const auto indent = [](std::string_view lines, std::string_view by) {
    std::string out;
    for (std::size_t at = 0; at < lines.size();) {
      const std::size_t end = std::min(lines.find('\n', at), lines.size());
      out.append(by).append(lines.substr(at, end - at)).append("\n");
      at = end + 1;
    }
    return out;
  };
  std::vector<std::uint64_t> wait_lines;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::string part = std::string(cases[i].helper) + (*cases[i].helper ? "\n\n" : "") +
                       "class Case" + std::to_string(i) + "(Scene):\n    def construct(self):\n" +
                       indent(cases[i].body, "        ") + "\n\n";
    const std::size_t marker = part.find("  # wait");
    ASSERT_NE(marker, std::string::npos);
    const auto newlines =
        std::count(text.begin(), text.end(), '\n') +
        std::count(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(marker), '\n');
    wait_lines.push_back(static_cast<std::uint64_t>(newlines) + 1);
    text += part;
  }
  const TempProject project({{"scenes.py", text}});
  const auto cost = run_vesk({"cost", "."}, {.cwd = project.root()});
  ASSERT_EQ(cost.exit_code, 0) << cost.err;
  const auto facts = run_vesk({"static-facts"}, {.cwd = project.root()});
  ASSERT_EQ(facts.exit_code, 0) << facts.err;
  const auto document = vesk::util::json::parse(facts.out);
  ASSERT_TRUE(document.ok());
  std::map<std::uint64_t, std::vector<std::string>> durations;  // by line
  for (const auto& play : *document->get("plays")->as_array()) {
    const auto line =
        *play.get("call_anchor")->get("unicode_span")->get("start")->get("line")->as_unsigned();
    durations[line].push_back(vesk::util::json::to_compact(*play.get("duration")));
  }
  std::map<std::uint64_t, std::vector<std::string>> reported;  // the cost report's, by line
  std::istringstream lines(cost.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find("scenes.py:");
    const std::size_t seconds = line.find(" wait duration ");
    if (at == std::string::npos || seconds == std::string::npos) continue;
    reported[std::stoull(line.substr(at + 10))].push_back(
        line.substr(seconds + 1, line.find(" -> ") - seconds - 1));
  }
  const std::string exact = R"({"status":"exact","value":2})";
  const std::string early = R"({"lower_inclusive":0.0,"status":"interval","upper_inclusive":2.0})";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].helper) + cases[i].body);
    const std::uint64_t line = wait_lines[i];
    EXPECT_EQ(reported[line], std::vector<std::string>{cases[i].whole ? "wait duration 2 s"
                                                                      : "wait duration 0 s to 2 s"})
        << cost.out;
    EXPECT_EQ(durations[line], std::vector<std::string>{cases[i].whole ? exact : early});
  }
}

// A wait renders every frame, and so runs the updaters, as Manim reads its `frozen_frame`: a true
// value freezes it, a false one (`0` too) renders it, and with none given only a time-based
// updater does; `self.play(Wait(...))` alone is such a wait, and so is one of a project class
// that descends from `Wait`, with the options it gives `Wait`.
TEST(CostCommand, AFrozenWaitRunsNoUpdater) {
  struct Case {
    const char* statement;
    bool runs_dt;     // proven to run the `dt` updater
    bool runs_plain;  // proven to run the one without `dt`
  };
  const Case cases[] = {
      {"self.play(Wait(1, frozen_frame=True))", false, false},
      {"self.play(Wait(1, None, True))", false, false},
      {"self.play(Wait(1, frozen_frame=1))", false, false},
      {"self.wait(1, frozen_frame=True)", false, false},
      {"self.play(Wait(1))", true, false},
      {"self.wait(1)", true, false},
      {"self.play(Wait(1, None, 0))", true, true},
      {"self.play(Wait(1, frozen_frame=False))", true, true},
      {"self.wait(1, frozen_frame=0)", true, true},
      {"self.play(Create(Circle()))", true, true},
      {"self.play(Frozen(1))", false, false},
      {"self.play(Bare(1, frozen_frame=True))", false, false},
      {"self.play(Unfrozen(1))", true, true},
      {"self.play(Bare(1))", true, false},
  };
  const std::string classes =
      "class Frozen(Wait):\n    def __init__(self, t):\n"
      "        super().__init__(t, frozen_frame=True)\n\n\n"
      "class Unfrozen(Wait):\n    def __init__(self, t):\n"
      "        super().__init__(t, frozen_frame=False)\n\n\n"
      "class Bare(Wait):\n    pass\n\n\n";
  const auto scene = [&](const char* name, const char* updater) {
    std::string text = std::string("class ") + name +
                       "(Scene):\n    def construct(self):\n        d = Dot()\n"
                       "        self.add(d)\n        d.add_updater(" +
                       updater + ")\n";
    for (const Case& c : cases) text += std::string("        ") + c.statement + "\n";
    return text;
  };
  const std::string text = "from manim import *\n\n\n" + classes +
                           scene("Dt", "lambda m, dt: m.rotate(dt)") + "\n\n" +
                           scene("Plain", "lambda m: m.set_x(0)");
  const std::size_t dt_first = 9 + std::count(classes.begin(), classes.end(), '\n');
  const std::size_t plain_first = dt_first + std::size(cases) + 7;
  const TempProject project({{"scenes.py", text}});
  const auto r = run_vesk({"cost", "."}, {.cwd = project.root()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto proven = [&](std::size_t updater_line) {
    const std::string head = "    scenes.py:" + std::to_string(updater_line) + ":23 entry updater";
    const auto at = r.out.find(head);
    if (at == std::string::npos) return std::string("(no line)");
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    const std::string mark = "proven execution plays: ";
    const auto from = line.find(mark);
    return from == std::string::npos ? line : line.substr(from + mark.size());
  };
  std::string dt;
  std::string plain;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto add = [&](std::string& list, std::size_t line) {
      list += (list.empty() ? "" : ", ") + ("scenes.py:" + std::to_string(line) + ":9");
    };
    if (cases[i].runs_dt) add(dt, dt_first + i);
    if (cases[i].runs_plain) add(plain, plain_first + i);
  }
  EXPECT_EQ(proven(dt_first - 1), dt) << r.out;
  EXPECT_EQ(proven(plain_first - 1), plain) << r.out;
}

// A wait that may stop early lasts from no time up to its length in the cost report and the
// static facts alike; a stop condition of `None` is none.
TEST(CostCommand, AWaitThatMayStopEarlyLastsUpToItsLength) {
  const TempProject project({{"scenes.py",
                              "from manim import *\n\n\nclass Stops(Scene):\n"
                              "    def construct(self):\n"
                              "        self.wait(2, stop_condition=lambda: True)\n"
                              "        self.play(Wait(2), stop_condition=lambda: True)\n"
                              "        self.wait(2, stop_condition=None)\n"}});
  const auto cost = run_vesk({"cost", "."}, {.cwd = project.root()});
  ASSERT_EQ(cost.exit_code, 0) << cost.err;
  EXPECT_NE(cost.out.find("  plays:\n"
                          "    scenes.py:6:9 wait duration 0 s to 2 s -> frames ~0 to ~120\n"
                          "    scenes.py:7:9 play duration 0 s to 2 s -> frames ~0 to ~120\n"
                          "    scenes.py:8:9 wait duration 2 s -> frames ~120\n"),
            std::string::npos)
      << cost.out;
}

// A clear that may take an updater off counts from where it runs: the plays before it keep their
// proven runs, through helpers too (a host handed back in a tuple, cleared in another helper),
// and the play after it may run without the updater. A clear of another object unproves none.
TEST(CostCommand, AClearUnprovesOnlyThePlaysAfterIt) {
  const auto scenes = [](const char* cleared) {
    return std::string("from manim import *\n\n\n"
                       "class Loop(Scene):\n"
                       "    def construct(self):\n"
                       "        a = Dot()\n"
                       "        b = Dot()\n"
                       "        a.add_updater(lambda m: m.set_x(0))\n"
                       "        self.add(a, b)\n"
                       "        self.wait(1, frozen_frame=False)\n"
                       "        for m in ") +
           cleared +
           ":\n"
           "            m.clear_updaters()\n"
           "        self.wait(1, frozen_frame=False)\n\n\n"
           "class Helpers(Scene):\n"
           "    def build(self):\n"
           "        a = Dot()\n"
           "        b = Dot()\n"
           "        a.add_updater(lambda m: m.set_y(0))\n"
           "        self.add(a, b)\n"
           "        return a, b\n\n"
           "    def finish(self, a, b):\n"
           "        self.wait(1, frozen_frame=False)\n"
           "        for m in " +
           cleared +
           ":\n"
           "            m.clear_updaters()\n"
           "        self.wait(1, frozen_frame=False)\n\n"
           "    def construct(self):\n"
           "        a, b = self.build()\n"
           "        self.wait(1, frozen_frame=False)\n"
           "        self.finish(a, b)\n";
  };
  const auto proven = [](const std::string& report, const std::string& head) {
    const auto at = report.find("    scenes.py:" + head + " entry updater");
    if (at == std::string::npos) return std::string("(no line)");
    const std::string line = report.substr(at, report.find('\n', at) - at);
    const std::string mark = "proven execution plays: ";
    const auto from = line.find(mark);
    return from == std::string::npos ? line : line.substr(from + mark.size());
  };
  const struct {
    const char* cleared;
    std::string loop;
    std::string helpers;
  } cases[] = {
      {"(a, b)", "scenes.py:10:9", "scenes.py:25:9, scenes.py:32:9"},
      {"[Dot()]", "scenes.py:10:9, scenes.py:13:9", "scenes.py:25:9, scenes.py:28:9, scenes.py:32:9"},
  };
  for (const auto& c : cases) {
    const TempProject project({{"scenes.py", scenes(c.cleared)}});
    const auto r = run_vesk({"cost", "."}, {.cwd = project.root()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(proven(r.out, "8:23"), c.loop) << c.cleared << "\n" << r.out;
    EXPECT_EQ(proven(r.out, "20:23"), c.helpers) << c.cleared << "\n" << r.out;
  }
}

// A file that could not be analysed is reported as check reports it, and the command fails:
// the report of what was analysed alone would pass for a complete one.
TEST(CostCommand, AFileThatCouldNotBeAnalysedFailsTheCommand) {
  const std::string profiles = "profiles: default (cairo, 1920x1080, 60 fps)\n";
  TempProject project({{"broken.py", "class A(Scene):\n    def construct(self)\n"},
                       {"big.py", std::string(4194305, '#')},
                       {"fine.py", "x = 1\n"}});
  const auto broken = run_vesk({"cost", "broken.py"}, {.cwd = project.root()});
  EXPECT_EQ(broken.out, profiles + "no scenes discovered\n");
  EXPECT_EQ(broken.err,
            "broken.py:2:24: MLC000 error syntax error: invalid syntax. Got unexpected token "
            "Newline\nvesk: error: 1 file could not be analysed\n");
  EXPECT_EQ(broken.exit_code, 2);
  const auto all = run_vesk({"cost", "."}, {.cwd = project.root()});
  EXPECT_EQ(all.out, profiles + "no scenes discovered\n");
  EXPECT_NE(all.err.find("big.py:1:1: MLC000 error "), std::string::npos) << all.err;
  EXPECT_TRUE(all.err.ends_with("\nvesk: error: 2 files could not be analysed\n")) << all.err;
  EXPECT_EQ(all.exit_code, 2);
  const auto fine = run_vesk({"cost", "fine.py"}, {.cwd = project.root()});
  EXPECT_EQ(fine.err, "");
  EXPECT_EQ(fine.exit_code, 0);
}

TEST(CostCommand, RealCodeRunsCleanOnOneAndEightCpus) {
  const auto corpus = corpus_root();
  if (!corpus) GTEST_SKIP() << "no corpus (set VESK_CORPUS_ROOT)";
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  const std::string eight = "0-" + std::to_string(online >= 8 ? 7 : online - 1);
  for (const fs::path& project :
       {*corpus / "manim-ce" / "example_scenes", *corpus / "manim-for-economics"}) {
    if (!fs::is_directory(project)) continue;
    SCOPED_TRACE(project.string());
    const auto one = run_program("/usr/bin/taskset", {"-c", "0", VESK_BINARY, "cost", "."},
                                 {.cwd = project});
    const auto many = run_program("/usr/bin/taskset", {"-c", eight, VESK_BINARY, "cost", "."},
                                  {.cwd = project});
    EXPECT_EQ(one.exit_code, 0) << one.err;
    EXPECT_EQ(one.err, "");
    EXPECT_NE(one.out.find("\nscene "), std::string::npos);
    EXPECT_EQ(one.out, many.out);
  }
}

}  // namespace
