// The static-facts command end to end: its exit codes and errors, the same bytes on one CPU and
// eight and on a second run, and valid documents for the real projects of the corpus.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/corpus.hpp"
#include "support/e2e.hpp"
#include "support/risks.hpp"
#include "util/json.hpp"

namespace {

namespace fs = std::filesystem;
using vesk::testing::risk_certainties;
using vesk::testing::DeepChain;
using vesk::testing::run_program;
using vesk::testing::run_vesk;
using vesk::testing::RunResult;
using vesk::testing::TempProject;

constexpr const char* kTaskset = "/usr/bin/taskset";

const char* const kScene = R"(from manim import *


class Intro(Scene):
    def construct(self):
        c = Circle()
        for i in range(2):
            self.play(Create(c))
        self.wait()
)";

TEST(StaticFactsE2e, PrintsOneDocumentAndExitsZero) {
  const TempProject project({{"scenes.py", kScene}});
  const RunResult r = run_vesk({"static-facts"}, {.cwd = project.root()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto document = vesk::util::json::parse(r.out);
  ASSERT_TRUE(document.ok());
  EXPECT_EQ(*document->get("knowledge_profile")->get("name")->as_string(), "upstream_0_20");
  EXPECT_EQ(document->get("scenes")->as_array()->size(), 1u);
}

// A file that cannot be read is listed as not analysed, as `check` reports it, and the rest of
// the tree is still described: a FIFO (refused before it is read, even as root) and a file whose
// path passes the system's limit.
TEST(StaticFactsE2e, AnUnreadableFileIsListedNotAnalysed) {
  const TempProject project({{"a.py", "x = 1\n"}});
  ASSERT_EQ(::mkfifo((project.root() / "b.py").c_str(), 0600), 0);
  const std::string name(200, 'd');
  DeepChain chain(project.root(), 21, name, "deep.py", "x = 1\n");
  const RunResult r = run_vesk({"static-facts"}, {.cwd = project.root()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto document = vesk::util::json::parse(r.out);
  ASSERT_TRUE(document.ok());
  std::map<std::string, std::string> status;
  for (const auto& file : *document->get("files")->as_array()) {
    const std::string path = *file.get("path")->as_string();
    status[path.ends_with("deep.py") ? "deep.py" : path] =
        *file.get("analysis")->get("status")->as_string();
  }
  EXPECT_EQ(status, (std::map<std::string, std::string>{
                        {"a.py", "analyzed"}, {"b.py", "unknown"}, {"deep.py", "unknown"}}));
}

TEST(StaticFactsE2e, ManimVersionOutsideTheProfileFails) {
  const TempProject project({{"a.py", "x = 1\n"}});
  project.write("pyproject.toml", "[tool.vesk]\nmanim-version = \"0.18.0\"\n");
  const RunResult r = run_vesk({"static-facts"}, {.cwd = project.root()});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("vesk: error: ")) << r.err;
}

TEST(StaticFactsE2e, SameBytesOnOneCpuAndEightAndOnASecondRun) {
  if (::access(kTaskset, X_OK) != 0) GTEST_SKIP() << "no taskset";
  const TempProject project({{"scenes.py", kScene}, {"more.py", kScene}});
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  const std::string eight = "0-" + std::to_string(online >= 8 ? 7 : online - 1);
  const auto on = [&](const std::string& cpus) {
    return run_program(kTaskset, {"-c", cpus, VESK_BINARY, "static-facts"},
                       {.cwd = project.root()});
  };
  const RunResult one = on("0");
  EXPECT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(on(eight).out, one.out);
  EXPECT_EQ(on("0").out, one.out);
}

// Many objects, each bound to a name of its own and added: every snapshot of the scene holds
// every earlier name. The binding candidates were once found by comparing each object with each
// name of each snapshot (past five minutes for this scene); only what changes between
// snapshots is looked at now.
TEST(StaticFactsE2e, EachOfManyObjectsHasItsOwnBindingName) {
  constexpr int kObjects = 4000;
  std::string scene = "from manim import *\n\n\nclass Many(Scene):\n    def construct(self):\n";
  for (int k = 0; k < kObjects; ++k) {
    const std::string name = "d" + std::to_string(k);
    scene += "        " + name + " = Dot()\n        self.add(" + name + ")\n";
  }
  const TempProject project({{"many.py", scene}});
  const RunResult r = run_vesk({"static-facts"}, {.cwd = project.root()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto document = vesk::util::json::parse(r.out);
  ASSERT_TRUE(document.ok());
  const auto& objects = *document->get("objects")->as_array();
  ASSERT_EQ(objects.size(), static_cast<std::size_t>(kObjects));
  std::set<std::string> names;
  for (const auto& object : objects) {
    const auto& values = *object.get("binding_candidates")->get("values")->as_array();
    ASSERT_EQ(values.size(), 1u);
    const std::string& name = *values.front().as_string();
    // The allocation's line gives the name: d0 is on line 6, d1 on line 8.
    const auto line = *object.get("allocation_anchor")->get("unicode_span")->get("start")->get(
        "line")->as_unsigned();
    EXPECT_EQ(name, "d" + std::to_string((line - 6) / 2));
    names.insert(name);
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kObjects));
}


// The same of the active-updater risks.
std::vector<std::string> active_updater_certainties(const std::string& text, std::uint64_t at,
                                                    const std::string& other = "") {
  return risk_certainties(text, at, "active-updater", other);
}

// The same at a `self.wait(1)` put after `head`, the end of a `construct`.
std::vector<std::string> certainties_at_wait(const std::string& head,
                                             const std::string& other = "") {
  const auto line = static_cast<std::uint64_t>(std::count(head.begin(), head.end(), '\n') + 1);
  return active_updater_certainties(head + "        self.wait(1)\n", line, other);
}

// A scene whose group of two dots has an updater and is in the scene, `construct` open for more.
constexpr const char* kBallsScene =
    "class Direct(Scene):\n"
    "    def construct(self):\n"
    "        balls = VGroup(Dot(), Dot())\n"
    "        balls.add_updater(lambda m, dt: m.shift(dt * RIGHT))\n"
    "        self.add(balls)\n";

// Each line of `text` after `prefix`, each ended.
std::string indented(std::string_view text, std::string_view prefix) {
  std::string out;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    out.append(prefix).append(rest.substr(0, end)).append("\n");
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return out;
}

// A def or lambda a helper gives back and a call the analysis does not follow is handed may be
// run there: the call may change what the body may change, and nothing where the body only
// reads (through getters, builtins, numpy and the scene's own methods that only read). The wait's
// updater is then certainly active.
TEST(StaticFactsE2e, AClosureHandedOnChangesWhatItsBodyMayChange) {
  struct Case {
    const char* body;       // what `total` gives back
    const char* statement;  // the call handed a closure
    const char* certainty;  // of the wait's active-updater risk
  };
  const Case cases[] = {
      {"sum(c.get_center()[0] for c in circles)", "np.vectorize(around(balls))(np.arange(3))",
       "certain"},
      // Moving them keeps their updaters; taking them off does not.
      {"sum(c.shift(RIGHT).get_center()[0] for c in circles)",
       "np.vectorize(around(balls))(np.arange(3))", "certain"},
      {"sum(c.clear_updaters().get_center()[0] for c in circles)",
       "np.vectorize(around(balls))(np.arange(3))", "possible"},
      {"0", "np.vectorize(self.reader(balls))(np.arange(3))", "certain"},
      {"0", "np.vectorize(self.pusher(balls))(np.arange(3))", "possible"},
  };
  constexpr std::uint64_t kWaitLine = 29;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const std::string text = std::string(
                                 "from manim import *\n"
                                 "import numpy as np\n\n\n"
                                 "def around(circles):\n"
                                 "    def total(point):\n"
                                 "        return ") +
                             c.body +
                             "\n"
                             "    return total\n\n\n"
                             "class Handed(Scene):\n"
                             "    def field(self, point, group):\n"
                             "        return np.linalg.norm(point - group.get_center())\n\n"
                             "    def push(self, point, group):\n"
                             "        group.shift(point * UP)\n\n"
                             "    def reader(self, group):\n"
                             "        return lambda p: self.field(p, group)\n\n"
                             "    def pusher(self, group):\n"
                             "        return lambda p: self.push(p, group)\n\n"
                             "    def construct(self):\n"
                             "        balls = VGroup(Circle(), Circle())\n"
                             "        self.play(FadeIn(balls))\n"
                             "        " +
                             c.statement +
                             "\n"
                             "        balls.add_updater(lambda m, dt: m.shift(RIGHT * dt))\n"
                             "        self.wait(1)\n";
    EXPECT_EQ(active_updater_certainties(text, kWaitLine), std::vector<std::string>{c.certainty});
  }
}

// A def or lambda handed on reads only where all the code it may run is seen to read: a name it
// changes in place must hold a value it made; the project's methods are judged by their bodies
// whatever their names, and so are its special methods, properties and generators, which run
// where no call is written; decorators and the callables builtins are given are called; a name
// bound anywhere around it is no builtin; numpy's functions read only where they give a new
// value. Each case that may change beside one that only reads.
TEST(StaticFactsE2e, AClosureHandedOnReadsOnlyWhereAllItRunsReads) {
  struct Case {
    const char* module;  // after the imports
    const char* before;  // in `construct` before the updater
    const char* after;   // in `construct` after it
    const char* parameters;
    const char* body;       // of the mapped def, indented by 12
    const char* certainty;  // of the wait's active-updater risk
  };
  const char* const helper =
      "class Helper:\n"
      "    def __init__(self, m):\n"
      "        self.m = m\n\n";
  const std::string clears = "        self.m.clear_updaters()\n        return 1\n\n";
  const std::string reads = "        return self.m.get_center()\n\n";
  const auto with = [&](const char* member, const std::string& body) {
    return std::string(helper) + "    " + member + "\n" + body;
  };
  const std::string getter_clears = with("def get_ready(self):", clears);
  const std::string getter_reads = with("def get_ready(self):", reads);
  const std::string property_clears = with("@property\n    def ready(self):", clears);
  const std::string property_reads = with("@property\n    def ready(self):", reads);
  const std::string become_property = with(
      "@property\n    def ready(self):", "        self.m.become(self.m.copy())\n        return 1\n\n");
  const std::string len_clears = with("def __len__(self):", clears);
  const std::string len_reads = with("def __len__(self):", "        return 1\n\n");
  const std::string str_clears =
      with("def __str__(self):", "        self.m.clear_updaters()\n        return ''\n\n");
  const std::string str_reads = with("def __str__(self):", "        return 'h'\n\n");
  const std::string getattr_clears = with("def __getattr__(self, name):", clears);
  const std::string getattr_reads = with("def __getattr__(self, name):", reads);
  const std::string iter_clears =
      with("def __iter__(self):", "        self.m.clear_updaters()\n        yield 1\n\n");
  const std::string iter_reads =
      with("def __iter__(self):", "        yield self.m.get_center()\n\n");
  const char* const ball_clears =
      "class Ball(VGroup):\n"
      "    def get_center(self):\n"
      "        self.clear_updaters()\n"
      "        return ORIGIN\n\n";
  const char* const become_clears =
      "class Ball(VGroup):\n"
      "    def become(self, m):\n"
      "        self.clear_updaters()\n"
      "        return self\n\n";
  const char* const ball_reads =
      "class Ball(VGroup):\n"
      "    def get_center(self):\n"
      "        return ORIGIN\n\n";
  const char* const gen_clears = "def gen(m):\n    m.clear_updaters()\n    yield 1\n\n";
  const char* const gen_reads = "def gen(m):\n    yield m.get_center()\n\n";
  const char* const deco_clears =
      "        def deco(g):\n            balls.clear_updaters()\n            return g\n";
  const char* const deco_reads =
      "        def deco(g):\n            balls.get_center()\n            return g\n";
  const char* const key_clears = "        def key(m):\n            return m.clear_updaters()\n";
  const char* const key_reads = "        def key(m):\n            return m.get_center()[0]\n";
  const char* const clears_balls =
      "        def key(m):\n            return balls.clear_updaters()\n";
  const char* const h = "        h = Helper(balls)\n";
  const char* const g = "        g = gen(balls)\n";
  const Case cases[] = {
      // In place: a captured object, a parameter's default, a name bound to what it captured.
      {"", "", "", "_", "ups = balls.updaters\nups *= 0", "possible"},
      {"", "", "        ups = balls.updaters\n", "_", "ups *= 0", "possible"},
      {"", "", "", "_, ups=balls.updaters", "ups *= 0", "possible"},
      {"", "", "", "_", "ups = [len(balls.updaters)]\nups *= 0", "certain"},
      // The project's methods by their bodies, named like getters or not.
      {getter_clears.c_str(), "", h, "_", "h.get_ready()", "possible"},
      {getter_reads.c_str(), "", h, "_", "h.get_ready()", "certain"},
      {ball_clears, "        balls = Ball(Circle())\n", "", "_", "balls.get_center()", "possible"},
      {ball_reads, "        balls = Ball(Circle())\n", "", "_", "balls.get_center()", "certain"},
      // A decorator is called with the def.
      {"", "", "", "_", "@balls.clear_updaters\ndef inner():\n    pass", "possible"},
      {"", "", deco_clears, "_", "@deco\ndef inner():\n    pass", "possible"},
      {"", "", deco_reads, "_", "@deco\ndef inner():\n    pass", "certain"},
      // A builtin calls what it is given; a name bound around the body is no builtin.
      {"", "", "", "_", "sorted([balls], key=Mobject.clear_updaters)", "possible"},
      {"", "", "", "_", "sorted([balls], key=Mobject.get_center)", "certain"},
      {"", "", key_clears, "_", "max([balls], key=key)", "possible"},
      {"", "", key_reads, "_", "max([balls], key=key)", "certain"},
      {"", "", key_clears, "_", "list(map(key, [balls]))", "possible"},
      {"", "", key_reads, "_", "list(map(key, [balls]))", "certain"},
      {"", "", key_clears, "_", "list(filter(key, [balls]))", "possible"},
      {"", "", key_reads, "_", "list(filter(key, [balls]))", "certain"},
      {"", "", "", "_", "len = balls.clear_updaters\nlen()", "possible"},
      {"len = Mobject.clear_updaters\n\n", "", "", "_", "len(balls)", "possible"},
      {"", "", "", "_", "len(balls)", "certain"},
      // numpy: a new value only.
      {"", "", "", "_", "np.random.shuffle(balls.submobjects)", "possible"},
      {"", "", "", "_", "np.flip(balls.submobjects)", "certain"},
      {"", "", "", "_", "np.copyto(balls.points, 0)", "possible"},
      {"", "", "", "_", "np.add(balls.points, 1, out=balls.points)", "certain"},
      {"", "", "", "_", "np.add(balls.points, 1)", "certain"},
      // A write into an array keeps the updaters; `become` keeps them too.
      {"", "", "", "_", "np.multiply(balls.points, 1.0, out=balls.points)", "certain"},
      {"", "", "", "_", "np.multiply(balls.updaters, 1.0, out=balls.points)", "certain"},
      {"", "", "", "_", "balls.become(balls.copy())", "certain"},
      {"", "", "", "_", "balls.become(balls.copy()).clear_updaters()", "possible"},
      {become_property.c_str(), "", h, "_", "h.ready", "certain"},
      {become_clears, "", "", "_", "balls.become(balls.copy())", "possible"},
      // Code run where no call is written.
      {property_clears.c_str(), "", h, "_", "h.ready", "possible"},
      {property_reads.c_str(), "", h, "_", "h.ready", "certain"},
      {len_clears.c_str(), "", h, "_", "len(h)", "possible"},
      {len_reads.c_str(), "", h, "_", "len(h)", "certain"},
      {str_clears.c_str(), "", h, "_", "text = f'{h}'", "possible"},
      {str_clears.c_str(), "", h, "_", "str(h)", "possible"},
      {str_reads.c_str(), "", h, "_", "text = f'{h}' + str(h)", "certain"},
      {getattr_clears.c_str(), "", h, "_", "h.anything", "possible"},
      {getattr_reads.c_str(), "", h, "_", "h.anything", "certain"},
      {gen_clears, g, "", "_", "for v in g:\n    here = balls.get_center()", "possible"},
      {gen_reads, g, "", "_", "for v in g:\n    here = balls.get_center()", "certain"},
      {iter_clears.c_str(), "", h, "_", "for v in h:\n    pass", "possible"},
      {iter_reads.c_str(), "", h, "_", "for v in h:\n    pass", "certain"},
      // What never runs, or changes what nothing else holds.
      {"", "", clears_balls, "_", "sorted([], key=key)", "certain"},
      {"", "", clears_balls, "_", "min([], key=key, default=None)", "certain"},
      {"", "", clears_balls, "_", "min([0], key=key, default=None)", "possible"},
      {"", "", clears_balls, "_", "list(map(key, []))", "certain"},
      {"", "", "", "_", "ups = balls.updaters\nups += []", "certain"},
      {"", "", "", "_", "ups = balls.updaters\nups += [0]", "possible"},
      {"", "", "", "_", "u = balls.updaters[:]\nu *= 0", "certain"},
      {"", "", "", "_", "np.random.shuffle(list(balls.submobjects))", "certain"},
  };
  for (const Case& c : cases) {
    const std::string body = indented(c.body, "            ");
    SCOPED_TRACE(std::string(c.module) + c.after + body);
    const std::string head = std::string(
                                 "from manim import *\n"
                                 "import numpy as np\n\n\n") +
                             c.module +
                             "\n"
                             "class Handed(Scene):\n"
                             "    def construct(self):\n"
                             "        balls = VGroup(Circle(), Circle())\n" +
                             c.before +
                             "        self.play(FadeIn(balls))\n"
                             "        balls.add_updater(lambda m, dt: m.shift(RIGHT * dt))\n" +
                             c.after + "        def mapped(" + c.parameters + "):\n" + body +
                             "            return 0\n\n"
                             "        list(map(mapped, [0]))\n";
    EXPECT_EQ(certainties_at_wait(head), std::vector<std::string>{c.certainty});
  }
}

// A mapped def that changes only the updaters leaves the members and their draw order known, and
// one that keeps the updaters leaves an attached one certain: each certainty of the wait's
// risks of both kinds, beside a body that changes the other aspect too.
TEST(StaticFactsE2e, AMappedDefChangesOnlyWhatItsBodyTouches) {
  struct Case {
    const char* module;  // after the imports
    const char* body;    // of the mapped def, indented by 12
    std::vector<std::string> order;    // the wait's unknown-render-order certainties
    const char* updater;               // its active-updater certainty
  };
  const char* const own_clear =
      "class Ball(VGroup):\n    def clear_updaters(self, recursive=True):\n"
      "        self.submobjects.reverse()\n        return self\n\n";
  const std::vector<std::string> known;
  const std::vector<std::string> unknown{"possible"};
  const Case cases[] = {
      {"", "balls.clear_updaters()", known, "possible"},
      {"", "balls.suspend_updating()", known, "possible"},
      {"", "balls.remove_updater(move)", known, "possible"},
      {"", "balls.clear_updaters()\nballs.shift(UP)", unknown, "possible"},
      {"", "balls.clear_updaters()\nballs.add(Dot())", unknown, "possible"},
      {own_clear, "balls.clear_updaters()", unknown, "possible"},
      {"", "balls.resume_updating()", unknown, "possible"},
      {"", "balls.become(balls.copy())", unknown, "certain"},
      {"", "balls.get_center()", known, "certain"},
  };
  for (const Case& c : cases) {
    const std::string body = indented(c.body, "            ");
    SCOPED_TRACE(std::string(c.module) + body);
    const std::string text = std::string("from manim import *\n\n\n") + c.module +
                             "\n"
                             "class Handed(Scene):\n"
                             "    def construct(self):\n"
                             "        balls = VGroup(Circle(), Circle())\n"
                             "        self.play(FadeIn(balls))\n"
                             "        move = lambda m, dt: m.shift(RIGHT * dt)\n"
                             "        balls.add_updater(move)\n"
                             "        def mapped(_):\n" +
                             body +
                             "            return 0\n\n"
                             "        list(map(mapped, [0]))\n"
                             "        self.wait(1)\n";
    const auto wait_line = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(risk_certainties(text, wait_line, "unknown-render-order"), c.order);
    EXPECT_EQ(risk_certainties(text, wait_line, "active-updater"),
              std::vector<std::string>{c.updater});
  }
}

// A removal that may run doubts only the updaters the object holds then: one added after it is
// surely attached until the next removal that may run. Both facts of each wait, its dynamic-wait
// and active-updater certainties; each shape beside the twin that adds before the removal, in a
// branch, or takes the new one off again.
TEST(StaticFactsE2e, APossibleRemovalDoubtsOnlyTheUpdatersHeldThen) {
  struct Case {
    std::string before;  // between `f`'s registration and the first wait
    std::string after;   // between the two waits
    std::vector<std::string> first;   // the first wait's (dynamic-wait, active-updater)
    std::vector<std::string> second;  // the second's
  };
  const std::string maybe_clear = "if random.random() > 0.5:\n    balls.clear_updaters()\n";
  const std::string maybe_add = "if random.random() > 0.5:\n    balls.add_updater(g)\n";
  const std::vector<std::string> certain{"certain", "certain"};
  const std::vector<std::string> possible{"possible", "possible"};
  const Case cases[] = {
      {maybe_clear, "balls.add_updater(g)", possible, certain},
      {maybe_clear, "balls.add_updater(f)", possible, certain},
      {"balls.add_updater(g)\n" + maybe_clear, "", possible, possible},
      {maybe_clear, "balls.add_updater(g)\n" + maybe_clear, possible, possible},
      {maybe_clear, maybe_add, possible, possible},
      // `f` may be gone and `still` is not time-based: the wait may be static, `still` runs.
      {maybe_clear, "balls.add_updater(still)", possible, {"possible", "certain"}},
      {maybe_clear, "balls.add_updater(g)\nballs.remove_updater(g)", possible, possible},
      {maybe_clear, "balls.add_updater(g)\nballs.remove_updater(random.choice([f, g]))", possible,
       possible},
      {maybe_clear, "balls.add_updater(g)\nlist(map(lambda _: balls.clear_updaters(), [0]))",
       possible, possible},
      {maybe_clear, "balls.add_updater(g)\ncopy = balls.copy()\nself.remove(balls)\nself.add(copy)",
       possible, certain},
      // A branch that only adds leaves `f` attached on both paths.
      {"", maybe_add, certain, certain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before + "|" + c.after);
    const std::string text = "from manim import *\nimport random\n\n\n"
                             "class Later(Scene):\n"
                             "    def construct(self):\n"
                             "        balls = VGroup(Circle(), Circle())\n"
                             "        self.add(balls)\n"
                             "        def f(m, dt):\n"
                             "            m.shift(RIGHT * dt)\n\n"
                             "        def g(m, dt):\n"
                             "            m.shift(UP * dt)\n\n"
                             "        def still(m):\n"
                             "            m.set_opacity(1)\n\n"
                             "        balls.add_updater(f)\n" +
                             indented(c.before, "        ") + "        self.wait(1)\n" +
                             indented(c.after, "        ") + "        self.wait(1)\n";
    const auto first = static_cast<std::uint64_t>(
        std::count(text.begin(), text.begin() + text.find("self.wait"), '\n') + 1);
    const auto second = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    const auto facts = [&](std::uint64_t line) {
      std::vector<std::string> out = risk_certainties(text, line, "dynamic-wait");
      const std::vector<std::string> active = active_updater_certainties(text, line);
      out.insert(out.end(), active.begin(), active.end());
      return out;
    };
    EXPECT_EQ(facts(first), c.first);
    EXPECT_EQ(facts(second), c.second);
  }
}

// A def or lambda handed to any call the analysis does not follow (`np.vectorize(f)`, written
// there or given back by a project helper) is judged as one handed to `map`: what it changes
// directly, through an alias, `setattr` or a generator, weakens the updater, and what only
// reads leaves it certain. Each case that may change beside one that only reads.
TEST(StaticFactsE2e, AClosureHandedToAnyCallIsJudgedAlike) {
  struct Case {
    const char* module;  // after the imports
    const char* body;    // of `f`, indented by 12
    const char* call;    // in `construct`
    const char* certainty;
  };
  const char* const gen_clears = "def gen(m):\n    m.clear_updaters()\n    yield 1\n\n";
  const char* const gen_reads = "def gen(m):\n    yield m.get_center()\n\n";
  const char* const helper_clears =
      "class Helper:\n    def __init__(self, m):\n        self.m = m\n\n"
      "    @property\n    def ready(self):\n        self.m.clear_updaters()\n        return 1\n\n"
      "    def __len__(self):\n        self.m.clear_updaters()\n        return 1\n\n";
  const char* const helper_reads =
      "class Helper:\n    def __init__(self, m):\n        self.m = m\n\n"
      "    @property\n    def ready(self):\n        return self.m.get_center()\n\n"
      "    def __len__(self):\n        return 1\n\n";
  const char* const around_clears =
      "def around(group):\n    def total(p):\n        group.clear_updaters()\n"
      "        return p\n    return total\n\n";
  const char* const around_reads =
      "def around(group):\n    def total(p):\n        return p + group.get_x()\n"
      "    return total\n\n";
  const char* const inline_call = "np.vectorize(f)(np.arange(3))";
  const Case cases[] = {
      {"", "balls.clear_updaters()", inline_call, "possible"},
      {"", "balls.get_center()", inline_call, "certain"},
      {"", "balls.updaters[:] = []", inline_call, "possible"},
      {"", "u = balls.updaters[:]\nu *= 0", inline_call, "certain"},
      {"", "balls.updating_suspended = True", inline_call, "possible"},
      {"", "flag = balls.updating_suspended", inline_call, "certain"},
      {"", "setattr(balls, 'updating_suspended', True)", inline_call, "possible"},
      {"", "isinstance(balls, VGroup)", inline_call, "certain"},
      {"", "b = balls\nb.clear_updaters()", inline_call, "possible"},
      {"", "b = balls\nb.get_center()", inline_call, "certain"},
      {"", "getattr(balls, 'clear_updaters')()", inline_call, "possible"},
      {gen_clears, "for v in gen(balls):\n    pass", inline_call, "possible"},
      {gen_reads, "for v in gen(balls):\n    pass", inline_call, "certain"},
      {"", "ups = balls.updaters\nups *= 0", inline_call, "possible"},
      {"", "ups = [len(balls.updaters)]\nups *= 0", inline_call, "certain"},
      {"", "sorted([balls], key=Mobject.clear_updaters)", inline_call, "possible"},
      {"", "sorted([balls], key=Mobject.get_center)", inline_call, "certain"},
      {helper_clears, "h.ready", inline_call, "possible"},
      {helper_reads, "h.ready", inline_call, "certain"},
      {helper_clears, "len(h)", inline_call, "possible"},
      {helper_reads, "len(h)", inline_call, "certain"},
      {around_clears, "pass", "np.vectorize(around(balls))(np.arange(3))", "possible"},
      {around_reads, "pass", "np.vectorize(around(balls))(np.arange(3))", "certain"},
  };
  for (const Case& c : cases) {
    const std::string body = indented(c.body, "            ");
    SCOPED_TRACE(std::string(c.module) + body + c.call);
    const std::string head = std::string(
                                 "from manim import *\n"
                                 "import numpy as np\n\n\n") +
                             c.module +
                             "\n"
                             "class Handed(Scene):\n"
                             "    def construct(self):\n"
                             "        balls = VGroup(Circle(), Circle())\n" +
                             (std::string_view(c.module).find("class Helper") != std::string_view::npos
                                  ? "        h = Helper(balls)\n"
                                  : "") +
                             "        self.play(FadeIn(balls))\n"
                             "        balls.add_updater(lambda m, dt: m.shift(RIGHT * dt))\n"
                             "        def f(p):\n" +
                             body + "            return 0\n\n        " + c.call + "\n";
    EXPECT_EQ(certainties_at_wait(head), std::vector<std::string>{c.certainty});
  }
}

// Code Python runs where no call is written counts only where it may be the receiver's: a
// special method or a property of a class in a module no render of the scene loads, or of a
// class the receiver cannot be (a Manim-built group runs Manim's own), never runs, however many
// classes define one. Each case that never runs beside one that may.
TEST(StaticFactsE2e, WhatRunsUnwrittenIsTheReceiversOwn) {
  struct Case {
    std::string module;  // after the imports of `scenes.py`
    std::string other;   // `other.py`, a module of the project
    const char* before;  // in `construct`, after `balls` is made
    const char* body;    // of the mapped def
    const char* certainty;
  };
  const std::string clearing_item =
      "class Board:\n    def __init__(self, m):\n        self.m = m\n\n"
      "    def __getitem__(self, key):\n        self.m.clear_updaters()\n        return 0\n\n"
      "    def __len__(self):\n        self.m.clear_updaters()\n        return 0\n\n";
  const std::string ball =
      "class Ball(VGroup):\n    def __len__(self):\n        self.clear_updaters()\n"
      "        return 1\n\n    @property\n    def width(self):\n        self.clear_updaters()\n"
      "        return 1\n\n";
  std::string many;  // 64 classes that define `__len__`, each only reading
  for (int k = 0; k < 64; ++k)
    many += "class Sized" + std::to_string(k) + ":\n    def __len__(self):\n        return " +
            std::to_string(k) + "\n\n";
  const char* const board = "        board = Board(balls)\n";
  const Case cases[] = {
      // A module the scene never imports.
      {"", clearing_item, "", "balls[0]", "certain"},
      {"", clearing_item, "", "len(balls)", "certain"},
      {"from other import Board\n", clearing_item, board, "board[0]", "possible"},
      {"from other import Board\n", clearing_item, board, "len(board)", "possible"},
      // Imported, but the receiver is a group Manim made.
      {"from other import Board\n", clearing_item, board, "balls[0]", "certain"},
      {clearing_item, "", board, "len(balls)", "certain"},
      {clearing_item, "", board, "if balls:\n                pass", "certain"},
      {clearing_item, "", board, "if board:\n                pass", "possible"},
      // A subclass the receiver is not, or is.
      {ball, "", "", "len(balls)", "certain"},
      {ball, "", "", "w = balls.width", "certain"},
      {ball, "", "        balls = Ball(Circle())\n", "len(balls)", "possible"},
      {ball, "", "        balls = Ball(Circle())\n", "w = balls.width", "possible"},
      // No budget turns the answer.
      {many, "", "", "len(balls)", "certain"},
      {many + clearing_item, "", board, "len(board)", "possible"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module + c.other + c.before + c.body);
    const std::string head = "from manim import *\n\n\n" + c.module +
                             "\n"
                             "class Handed(Scene):\n"
                             "    def construct(self):\n"
                             "        balls = VGroup(Circle(), Circle())\n" +
                             c.before +
                             "        self.play(FadeIn(balls))\n"
                             "        balls.add_updater(lambda m, dt: m.shift(RIGHT * dt))\n"
                             "        def mapped(_):\n"
                             "            " +
                             c.body +
                             "\n"
                             "            return 0\n\n"
                             "        list(map(mapped, [0]))\n";
    EXPECT_EQ(certainties_at_wait(head, c.other), std::vector<std::string>{c.certainty});
  }
}

// A builtin written in `construct` calls what it is given as `key`: it reads only where that
// reads, a def or lambda by its body, a function of the project by its, a builtin or a Manim
// method by its name. Each case that may change beside one that only reads.
TEST(StaticFactsE2e, ABuiltinCallsWhatItIsGivenAsKey) {
  struct Case {
    const char* module;     // after the imports
    const char* before;     // in `construct` before the call
    const char* statement;  // the call, in `construct`
    const char* certainty;  // of the wait's active-updater risk
  };
  const char* const key_clears = "        def key(m):\n            return m.clear_updaters()\n";
  const char* const key_reads = "        def key(m):\n            return m.get_center()[0]\n";
  const char* const clears_x = "        def key(m):\n            return x.clear_updaters()\n";
  const char* const tidy_clears = "def tidy(m):\n    m.clear_updaters()\n    return 0\n\n";
  const char* const tidy_reads = "def tidy(m):\n    return m.get_x()\n\n";
  const Case cases[] = {
      {"", "", "sorted([x], key=Mobject.clear_updaters)", "possible"},
      {"", "", "sorted([x], key=Mobject.get_center)", "certain"},
      {"", key_clears, "max([x], key=key)", "possible"},
      {"", key_reads, "max([x], key=key)", "certain"},
      {"", "", "min([x, x], key=lambda m: m.clear_updaters())", "possible"},
      {"", "", "min([x, x], key=lambda m: m.get_x())", "certain"},
      {tidy_clears, "", "sorted([x], key=tidy)", "possible"},
      {tidy_reads, "", "sorted([x], key=tidy)", "certain"},
      {"len = Mobject.clear_updaters\n\n", "", "sorted([x], key=len)", "possible"},
      {"", "", "sorted([x], key=len)", "certain"},
      {"", "", "list(map(Mobject.clear_updaters, [x]))", "possible"},
      // A builtin that goes through nothing calls nothing.
      {"", clears_x, "sorted([], key=key)", "certain"},
      {"", clears_x, "min([], key=key, default=None)", "certain"},
      {"", clears_x, "min([0], key=key, default=None)", "possible"},
      {"", clears_x, "list(map(key, []))", "certain"},
      {"", clears_x, "list(map(key, [0]))", "possible"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + c.before + c.statement);
    const std::string text = std::string("from manim import *\n\n\n") + c.module +
                             "\n"
                             "class Direct(Scene):\n"
                             "    def construct(self):\n"
                             "        x = Dot()\n"
                             "        x.add_updater(lambda m, dt: m.shift(dt * RIGHT))\n"
                             "        self.add(x)\n" +
                             c.before + "        " + c.statement + "\n";
    EXPECT_EQ(certainties_at_wait(text), std::vector<std::string>{c.certainty});
  }
}

// What only reads an object changes nothing of it: a number read off it and handed to a numeric
// function, a number read off it and stored in an item or in an attribute of a class, a key
// whose only unknown call draws at random, given the object. Each beside a twin that may change
// the object.
TEST(StaticFactsE2e, ANumberReadOffAnObjectHoldsNothingOfIt) {
  struct Case {
    const char* statement;  // in `construct` after the updater, each line indented by 8
    const char* certainty;  // of the wait's active-updater risk
  };
  const Case cases[] = {
      {"self.play(sq.animate.shift(np.tan(x.width) * RIGHT))", "certain"},
      {"self.play(sq.animate.shift(math.sqrt(x.height + x.width) * RIGHT))", "certain"},
      {"np.copyto(x.points, x.width)", "possible"},
      {"samples = {}\nsamples[(0.0, 0.0)] = x.width\nfor v in samples.values():\n"
       "    v.clear_updaters()",
       "certain"},
      {"samples = {}\nsamples[(0.0, 0.0)] = x\nfor v in samples.values():\n    v.clear_updaters()",
       "possible"},
      // A class of the project is a global of its module: its attributes keep what is stored.
      {"Cell.held = x.height\nCell.held.clear_updaters()", "certain"},
      {"Cell.held: float = x.height\nCell.held.clear_updaters()", "certain"},
      {"Cell.held = x\nCell.held.clear_updaters()", "possible"},
      {"sorted([x], key=lambda p: p.width * 0.5 + random.random())", "certain"},
      {"sorted([x], key=lambda p: random.choice([p, 1]))", "certain"},
      {"sorted([x], key=lambda p: random.shuffle(p.submobjects))", "possible"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const std::string text = std::string(
                                 "from manim import *\n"
                                 "import math\n"
                                 "import random\n"
                                 "import numpy as np\n\n\n"
                                 "class Cell:\n"
                                 "    held = None\n\n\n"
                                 "class Direct(Scene):\n"
                                 "    def construct(self):\n"
                                 "        sq = Square()\n"
                                 "        x = Dot()\n"
                                 "        x.add_updater(lambda m, dt: m.shift(dt * RIGHT))\n"
                                 "        self.add(sq, x)\n") +
                             indented(c.statement, "        ");
    EXPECT_EQ(certainties_at_wait(text), std::vector<std::string>{c.certainty});
  }
}

// A body a call the analysis does not follow may run is judged aspect by aspect: one that only
// moves, styles or rebuilds a mobject keeps its updaters, and one that only reads keeps
// everything, through a function of the project handed to `map`, a project `__iter__` that
// goes through the children, and a property that calls `become`. Each beside a twin that may
// take the updaters off.
TEST(StaticFactsE2e, AHandedBodyIsJudgedAspectByAspect) {
  struct Case {
    const char* statement;  // in `construct` after the updater
    const char* certainty;  // of the wait's active-updater risk
  };
  const Case cases[] = {
      {"np.vectorize(lambda p: balls.set_color(RED))(np.arange(2))", "certain"},
      {"np.vectorize(lambda p: balls.shift(RIGHT))(np.arange(2))", "certain"},
      {"np.vectorize(lambda p: balls.match_points(Dot()))(np.arange(2))", "certain"},
      {"np.vectorize(lambda p: balls.become(VGroup(Dot(), Dot(), Dot())))(np.arange(2))",
       "certain"},
      {"list(map(lambda p: balls.set_color(RED), [1]))", "certain"},
      {"np.vectorize(lambda p: balls.clear_updaters())(np.arange(2))", "possible"},
      {"np.vectorize(lambda p: balls.suspend_updating())(np.arange(2))", "possible"},
      {"np.vectorize(lambda p: balls.apply_function(lambda q: q))(np.arange(2))", "possible"},
      {"list(map(walks, [balls]))", "certain"},
      {"list(map(clears, [balls]))", "possible"},
      {"list(map(lambda m: m.fresh, [balls]))", "certain"},
      {"list(map(lambda m: m.spent, [balls]))", "possible"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const std::string text = std::string(
                                 "from manim import *\n"
                                 "import numpy as np\n\n\n"
                                 "class Ball(VGroup):\n"
                                 "    def __iter__(self):\n"
                                 "        return iter(self.submobjects)\n\n"
                                 "    @property\n"
                                 "    def fresh(self):\n"
                                 "        self.become(VGroup(Dot(), Dot(), Dot()))\n"
                                 "        return 1\n\n"
                                 "    @property\n"
                                 "    def spent(self):\n"
                                 "        self.clear_updaters()\n"
                                 "        return 1\n\n\n"
                                 "def walks(group):\n"
                                 "    for m in group:\n"
                                 "        m.get_center()\n"
                                 "    return 0\n\n\n"
                                 "def clears(group):\n"
                                 "    for m in group:\n"
                                 "        m.clear_updaters()\n"
                                 "    return 0\n\n\n"
                                 "class Direct(Scene):\n"
                                 "    def construct(self):\n"
                                 "        balls = Ball(Dot(), Dot())\n"
                                 "        balls.add_updater(lambda m, dt: m.shift(dt * RIGHT))\n"
                                 "        self.add(balls)\n"
                                 "        ") +
                             c.statement + "\n";
    EXPECT_EQ(certainties_at_wait(text), std::vector<std::string>{c.certainty});
  }
}

// Testing, iterating, subscripting, unpacking or searching a value in `construct` runs the
// project's special methods of its class: a `Holder` whose `__iter__`, `__getitem__`, `__bool__`
// and `__contains__` each clear what it holds may take the updaters off, one whose methods only
// read keeps them, and so does building one and using it for nothing.
TEST(StaticFactsE2e, UsingAValueRunsTheProjectsSpecialMethods) {
  struct Case {
    const char* statement;  // in `construct` after the updater
    const char* certainty;  // of the wait's active-updater risk
  };
  const Case cases[] = {
      {"for _ in Holder(balls):\n            pass", "possible"},
      {"Holder(balls)[0]", "possible"},
      {"if Holder(balls):\n            pass", "possible"},
      {"while Holder(balls):\n            break", "possible"},
      {"3 in Holder(balls)", "possible"},
      {"[*Holder(balls)]", "possible"},
      {"for _ in Reader(balls):\n            pass", "certain"},
      {"Reader(balls)[0]", "certain"},
      {"if Reader(balls):\n            pass", "certain"},
      {"3 in Reader(balls)", "certain"},
      {"[*Reader(balls)]", "certain"},
      {"h = Holder(balls)", "certain"},
      {"if balls:\n            pass", "certain"},
  };
  const auto holder = [](const char* name, const char* first) {
    std::string text = std::string("class ") + name +
                       ":\n"
                       "    def __init__(self, m):\n"
                       "        self.m = m\n";
    for (const char* special :
         {"__iter__(self)", "__getitem__(self, i)", "__bool__(self)", "__contains__(self, x)"}) {
      text += std::string("\n    def ") + special + ":\n        " + first +
              "\n        return iter([self.m])\n";
    }
    return text + "\n\n";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    // One class a module: a value the reading cannot tell may be of any class it defines.
    const bool reads = std::string_view(c.statement).find("Reader") != std::string_view::npos;
    const std::string text = "from manim import *\n\n\n" +
                             (reads ? holder("Reader", "self.m.get_x()")
                                    : holder("Holder", "self.m.clear_updaters()")) +
                             kBallsScene + "        " +
                             c.statement + "\n";
    EXPECT_EQ(certainties_at_wait(text), std::vector<std::string>{c.certainty});
  }
}

// What Python runs where no call is written, each construct in `construct` and in a body handed
// to `map`: the method the construct runs clears what the helper holds, or only reads it; where
// Python runs none of the helper's (`h is None`, a list holding `h` searched for `h` itself, a
// comparison with `3` of a class that defines no `__eq__`) nothing changes. A store or an
// in-place operator in a handed body may change what it stores into whatever runs: both twins
// there are possible.
TEST(StaticFactsE2e, WhatPythonRunsUnwrittenChangesOnlyWhereItRuns) {
  struct Case {
    const char* members;    // of `H`, `$` standing for the line that clears or reads `self.m`
    const char* statement;  // after `h = H(balls)`, in `construct` and in the handed def
    std::array<const char*, 4> certainties;  // construct clears, reads; handed clears, reads
  };
  constexpr std::array<const char*, 4> kRuns = {"possible", "certain", "possible", "certain"};
  constexpr std::array<const char*, 4> kNone = {"certain", "certain", "certain", "certain"};
  constexpr std::array<const char*, 4> kStores = {"possible", "certain", "possible", "possible"};
  const char* const kBool = "def __bool__(self):\n        $\n        return True";
  const char* const kLen = "def __len__(self):\n        $\n        return 1";
  const char* const kIter = "def __iter__(self):\n        $\n        return iter([])";
  const char* const kItem = "def __getitem__(self, i):\n        $\n        raise IndexError";
  const char* const kEq = "def __eq__(self, other):\n        $\n        return False";
  const char* const kLt = "def __lt__(self, other):\n        $\n        return False";
  const char* const kGt = "def __gt__(self, other):\n        $\n        return False";
  const char* const kHash = "def __hash__(self):\n        $\n        return 1";
  const char* const kKeys = "def keys(self):\n        $\n        return []";
  const char* const kStr = "def __str__(self):\n        $\n        return ''";
  const char* const kRepr = "def __repr__(self):\n        $\n        return ''";
  const char* const kAdd = "def __add__(self, other):\n        $\n        return 0";
  const char* const kRadd = "def __radd__(self, other):\n        $\n        return 0";
  const char* const kEverything =
      "def __eq__(self, other):\n        $\n        return False\n\n"
      "    def __bool__(self):\n        $\n        return True\n\n"
      "    def __hash__(self):\n        $\n        return 1";
  const Case cases[] = {
      // Truth: `__bool__`, else `__len__`.
      {kBool, "if h:\n    pass", kRuns},
      {kLen, "x = not h", kRuns},
      {kBool, "x = h and 1", kRuns},
      {kBool, "x = 1 if h else 2", kRuns},
      {kBool, "x = bool(h)", kRuns},
      {kBool, "while h:\n    break", kRuns},
      {kBool, "xs = [1 for _ in [0] if h]", kRuns},
      // Iteration and unpacking: `__iter__`, else `__getitem__`.
      {kIter, "for _ in h:\n    pass", kRuns},
      {kItem, "for _ in h:\n    pass", kRuns},
      {kIter, "a, *b = h", kRuns},
      {kIter, "xs = [*h]", kRuns},
      {kIter, "print(*h)", kRuns},
      {kIter, "xs = list(zip(h))", kRuns},
      {kIter, "xs = tuple(h)", kRuns},
      {kIter, "def g():\n    yield from h\n\nxs = list(g())", kRuns},
      // Membership and comparison, with the reflected methods; none of `h`'s runs for `is`, for
      // `h` looked for in a list that holds it first, nor for `3` compared where `H` has no
      // `__eq__`.
      {"def __contains__(self, x):\n        $\n        return False", "x = 3 in h", kRuns},
      {kEq, "x = 3 in [h]", kRuns},
      {kLen, "x = 3 in [h]", kNone},
      {kEq, "x = h in [h]", kNone},
      {kEverything, "x = h is None", kNone},
      {kEq, "x = h == 3", kRuns},
      {kEq, "x = 3 == h", kRuns},
      {kLt, "x = h < 3", kRuns},
      {kGt, "x = 3 < h", kRuns},
      {kEq, "x = h != 3", kRuns},
      // `sorted`, `min`, `max` order what they are given.
      {kLt, "xs = sorted([h, h])", kRuns},
      {kGt, "x = max([h, h])", kRuns},
      {kLt, "x = min([h, h])", kRuns},
      // Mappings: `keys`, then each key's item.
      {kKeys, "d = {**h}", kRuns},
      {kKeys, "d = dict(h)", kRuns},
      {kKeys, "d = dict(**h)", kRuns},
      {kKeys, "print(**h)", kRuns},
      // Hashing.
      {kHash, "s = {h}", kRuns},
      {kHash, "d = {h: 1}", kRuns},
      {kHash, "x = h in {1}", kRuns},
      {kHash, "d = {}\nx = d[h] if h in d else 0", kRuns},
      // Attributes: a property, `__getattr__`, a descriptor's `__set__`.
      {"@property\n    def ready(self):\n        $\n        return 1", "x = h.ready", kRuns},
      {"def __getattr__(self, name):\n        $\n        return 1", "x = h.anything", kRuns},
      // A method looked up is read first: `__getattr__` runs where the class has none of it.
      // What it gave is called, which a handed body cannot tell from any call.
      {"def __getattr__(self, name):\n        $\n        return lambda: 0", "x = h.missing()",
       kStores},
      {"def __delattr__(self, name):\n        $", "del h.z", kStores},
      {"d = Setter()", "h.d = 1", kStores},
      // Items.
      {"def __getitem__(self, k):\n        $\n        return 0", "x = h[0]", kRuns},
      {"def __setitem__(self, k, v):\n        $", "h[0] = 1", kStores},
      {"def __delitem__(self, k):\n        $", "del h[0]", kStores},
      // Formatting and text.
      {"def __format__(self, format_spec):\n        $\n        return ''", "t = f'{h}'", kRuns},
      {kStr, "t = str(h)", kRuns},
      {kStr, "print(h)", kRuns},
      {kStr, "t = '%s' % h", kRuns},
      {kRepr, "t = repr(h)", kRuns},
      {kRepr, "t = f'{h!r}'", kRuns},
      // `with`.
      {"def __enter__(self):\n        $\n        return self\n\n"
       "    def __exit__(self, *exc):\n        return False",
       "with h:\n    pass", kRuns},
      // Operators, with the reflected one, and in place.
      {kAdd, "x = h + 1", kRuns},
      {kRadd, "x = 1 + h", kRuns},
      {"def __neg__(self):\n        $\n        return 0", "x = -h", kRuns},
      {"def __iadd__(self, other):\n        $\n        return self", "h += 1", kStores},
  };
  const auto module = [](const char* members, const char* line) {
    std::string text = members;
    for (std::size_t at = text.find('$'); at != std::string::npos; at = text.find('$'))
      text.replace(at, 1, line);
    // A descriptor whose `__set__` clears what the scene's helper holds, or reads it.
    std::string setter = std::string("class Setter:\n    def __set__(self, owner, value):\n        ") +
                         line + "\n\n\n";
    for (std::size_t at = setter.find("self.m"); at != std::string::npos; at = setter.find("self.m"))
      setter.replace(at, 6, "owner.m");
    return "from manim import *\n\n\n" + setter +
           "class H:\n    def __init__(self, m):\n        self.m = m\n\n    " + text + "\n\n\n";
  };
  for (const Case& c : cases) {
    for (int handed = 0; handed < 2; ++handed) {
      for (int reads = 0; reads < 2; ++reads) {
        const std::string head =
            module(c.members, reads ? "self.m.get_x()" : "self.m.clear_updaters()") + kBallsScene +
            "        h = H(balls)\n";
        const std::string text =
            handed ? head + "        def mapped(_):\n" + indented(c.statement, "            ") +
                         "            return 0\n\n        list(map(mapped, [0]))\n"
                   : head + indented(c.statement, "        ");
        SCOPED_TRACE(text);
        EXPECT_EQ(certainties_at_wait(text),
                  std::vector<std::string>{c.certainties[static_cast<std::size_t>(handed * 2 + reads)]});
      }
    }
  }
}

// Manim keeps an object's updaters in its list `updaters`, which `get_updaters` gives too
// (mobject.py:121, 1013) and `update` runs (mobject.py:946-952): emptying it takes every updater
// off, in `construct` and in a handed body, for the wait's risks and for the cost; reading it
// changes nothing. In a handed body a write may have run: the updaters may be gone.
TEST(StaticFactsE2e, ManimsListOfUpdatersIsTheObjectsUpdaters) {
  struct Case {
    const char* statement;  // after the updater, in `construct` and in the handed def
    std::vector<std::string> in_construct;  // the wait's active-updater, dynamic-wait risks
    std::vector<std::string> handed;
  };
  const std::vector<std::string> kKept{"certain", "certain"};
  const std::vector<std::string> kMaybe{"possible", "possible"};
  const std::vector<std::string> kGone{};
  const Case cases[] = {
      {"balls.updaters.clear()", kGone, kMaybe},
      {"n = len(balls.updaters)", kKept, kKept},
      {"balls.updaters = []", kGone, kMaybe},
      {"fs = balls.updaters", kKept, kKept},
      {"del balls.updaters[:]", kGone, kMaybe},
      {"fs = balls.updaters[:]", kKept, kKept},
      {"balls.get_updaters().clear()", kGone, kMaybe},
      {"fs = balls.get_updaters().copy()", kKept, kKept},
      {"ups = balls.updaters\nups *= 0", kGone, kMaybe},
      {"ups = balls.updaters\nups += []", kKept, kKept},
      // Something else put in, or one taken out: any may be gone.
      {"balls.updaters.append(print)", kMaybe, kMaybe},
      {"balls.updaters.pop()", kMaybe, kMaybe},
  };
  for (const Case& c : cases) {
    for (const bool handed : {false, true}) {
      const std::string head =
          std::string("from manim import *\n\n\n") + kBallsScene +
          (handed ? "        def mapped(_):\n" + indented(c.statement, "            ") +
                        "            return 0\n\n        list(map(mapped, [0]))\n"
                  : indented(c.statement, "        "));
      SCOPED_TRACE(head);
      const auto line = static_cast<std::uint64_t>(std::count(head.begin(), head.end(), '\n') + 1);
      const std::string text = head + "        self.wait(1)\n";
      std::vector<std::string> found = risk_certainties(text, line, "active-updater");
      const std::vector<std::string> waits = risk_certainties(text, line, "dynamic-wait");
      found.insert(found.end(), waits.begin(), waits.end());
      EXPECT_EQ(found, handed ? c.handed : c.in_construct);
      if (handed) continue;
      // The cost counts the updater's frames only where it surely runs.
      const TempProject project({{"scenes.py", text}});
      const RunResult cost = run_vesk({"cost", "."}, {.cwd = project.root()});
      EXPECT_EQ(cost.out.find("proven execution plays: scenes.py") != std::string::npos,
                c.in_construct == kKept)
          << cost.out;
    }
  }
}

// Manim's methods that only read (mobject.py:1762-2432: `get_center`, `get_x`, `get_width`,
// `get_top`, `has_points`) change no updater and no draw order, in `construct` and in a handed
// body; a method the analysis does not know may change both.
TEST(StaticFactsE2e, ManimsReadersReadWhereverTheyRun) {
  const char* const readers[] = {"balls.get_center()", "balls.get_x()", "balls.get_width()",
                                 "balls.get_top()", "balls.has_points()"};
  for (const char* reader : readers) {
    for (const bool changes : {false, true}) {
      for (const bool handed : {false, true}) {
        const std::string statement =
            changes ? std::string(reader).replace(std::string(reader).find(".get_") == std::string::npos
                                                      ? std::string(reader).find(".has_")
                                                      : std::string(reader).find(".get_"),
                                                  5, ".tweak_")
                    : std::string(reader);
        const std::string text =
            std::string("from manim import *\n\n\n") + kBallsScene +
            (handed ? "        def mapped(_):\n            " + statement +
                          "\n            return 0\n\n        list(map(mapped, [0]))\n"
                    : "        " + statement + "\n") +
            "        self.wait(1)\n";
        SCOPED_TRACE(text);
        const auto document = [&] {
          const TempProject project({{"scenes.py", text}});
          const RunResult r = run_vesk({"static-facts"}, {.cwd = project.root()});
          EXPECT_EQ(r.exit_code, 0) << r.err;
          auto parsed = vesk::util::json::parse(r.out);
          return parsed.ok() ? std::move(*parsed) : vesk::util::json::Value();
        }();
        const auto* plays = document.get("plays");
        ASSERT_TRUE(plays != nullptr && plays->as_array()->size() == 1u);
        const auto* during = plays->as_array()->front().get("render_order")->get("during");
        EXPECT_EQ(*during->get("status")->as_string(), changes ? "unknown" : "known");
        const auto line =
            static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
        EXPECT_EQ(active_updater_certainties(text, line),
                  std::vector<std::string>{changes ? "possible" : "certain"});
      }
    }
  }
}

// A tuple or list a helper gives back keeps its positions where it is unpacked or indexed: what
// is done to one part leaves the others as they were, in `construct` and in a local def it calls.
TEST(StaticFactsE2e, ATupleGivenBackKeepsItsPositions) {
  struct Case {
    const char* statement;
    std::vector<std::string> certainties;  // of the wait's active-updater risk
  };
  const Case cases[] = {
      {"x, y = pair(balls)\ny.clear_updaters()", {"certain"}},
      {"x, y = pair(balls)\nx.clear_updaters()", {}},
      {"t = pair(balls)\nt[1].clear_updaters()", {"certain"}},
      {"t = pair(balls)\nt[-2].clear_updaters()", {}},
      {"x, *rest = self.three(balls)\nrest[1].clear_updaters()", {"certain"}},
      {"*rest, z = self.three(balls)\nrest[0].clear_updaters()", {}},
      {"a, b = balls, Dot()\nb.clear_updaters()", {"certain"}},
      // A part the run cannot tell (a position not constant) may be any of them.
      {"t = pair(balls)\nt[len(t) - 1].clear_updaters()", {"possible"}},
  };
  for (const Case& c : cases) {
    for (const bool nested : {false, true}) {
      const std::string text =
          std::string("from manim import *\n\n\ndef pair(a):\n    return a, Dot()\n\n\n") +
          "class Direct(Scene):\n"
          "    def three(self, a):\n"
          "        return [a, Dot(), Square()]\n\n"
          "    def construct(self):\n"
          "        balls = VGroup(Dot(), Dot())\n"
          "        balls.add_updater(lambda m, dt: m.shift(dt * RIGHT))\n"
          "        self.add(balls)\n" +
          (nested ? "        def inner():\n" + indented(c.statement, "            ") +
                        "\n        inner()\n"
                  : indented(c.statement, "        "));
      SCOPED_TRACE(text);
      EXPECT_EQ(certainties_at_wait(text), c.certainties);
    }
  }
}

// A def, lambda or bound method kept in a dict, a list or a name, or a method of the scene read
// off `self`, runs where it is called through what keeps it: the one that clears the updaters
// beside the one that reads, in `construct` and in a handed body.
TEST(StaticFactsE2e, ACallableKeptAnywhereRunsWhereItIsCalled) {
  struct Case {
    const char* kept;       // in `construct`; `$` standing for `clear_updaters` or `get_x`
    const char* call;       // in `construct`, or in the def handed to `map`
    const char* clears;     // the wait's active-updater certainty where it clears, in construct
    // The call in the handed def, where not `call`, and the certainty where it clears.
    const char* handed_call = nullptr;
    const char* handed_clears = "possible";
  };
  const Case cases[] = {
      {"acts = {'zap': lambda: balls.$()}", "acts['zap']()", "possible"},
      {"cleanups = [lambda: balls.$()]", "for c in cleanups:\n    c()", "possible",
       "cleanups[0]()"},
      {"fs = [lambda: balls.$(), lambda: 0]", "fs[k]()", "possible"},
      {"stop = balls.$", "stop()", nullptr},
      {"z = self.zap", "z()", nullptr},
      // Handed on, the method that makes it is read with the closure it makes.
      {"z = self.maker", "list(map(z(), [1]))", "possible", "z()"},
  };
  for (const Case& c : cases) {
    for (const bool reads : {false, true}) {
      for (const bool handed : {false, true}) {
        std::string kept = c.kept;
        if (const std::size_t at = kept.find('$'); at != std::string::npos)
          kept.replace(at, 1, reads ? "get_x" : "clear_updaters");
        const std::string line = reads ? "get_x" : "clear_updaters";
        const std::string text =
            "from manim import *\n\n\nk = 0\n\n\nclass Direct(Scene):\n"
            "    def zap(self):\n        self.balls." + line + "()\n\n"
            "    def maker(self):\n        return lambda _: self.balls." + line + "()\n\n"
            "    def construct(self):\n"
            "        balls = VGroup(Dot(), Dot())\n"
            "        self.balls = balls\n"
            "        balls.add_updater(lambda m, dt: m.shift(dt * RIGHT))\n"
            "        self.add(balls)\n" + indented(kept, "        ") +
            (handed ? "        def mapped(_):\n" +
                          indented(c.handed_call != nullptr ? c.handed_call : c.call,
                                   "            ") +
                          "            return 0\n\n        list(map(mapped, [0]))\n"
                    : indented(c.call, "        "));
        SCOPED_TRACE(text);
        const char* expected = reads ? "certain" : handed ? c.handed_clears : c.clears;
        EXPECT_EQ(certainties_at_wait(text),
                  expected == nullptr ? std::vector<std::string>{}
                                      : std::vector<std::string>{expected});
      }
    }
  }
}

// A generator runs its body when it is iterated, not where it is made: made before the updater
// and drained after it, one that clears what it goes through makes the wait's updater not
// certain, one that reads leaves it; made and never iterated, it changes nothing. Drained in
// `construct` and in a body handed to `map`.
TEST(StaticFactsE2e, AGeneratorRunsWhereItIsIterated) {
  struct Case {
    const char* made;     // before the updater; `$` standing for `clear_updaters` or `get_x`
    const char* drained;  // after it, in `construct` or in the handed def
    bool runs = true;
    // Handed on too: the reading cannot follow the call of the closure a call gives back.
    bool handed = true;
  };
  const Case cases[] = {
      {"gen = (m.$() for m in [balls])", "list(gen)"},
      {"gen = (m.$() for m in [balls])", "for _ in gen:\n    pass"},
      {"gen = (m.$() for m in [balls])", "next(gen)"},
      {"gen = (m.$() for m in [balls])", "x = 1", false},
      {"g = drain(balls)", "next(g)"},
      {"g = drain(balls)", "for _ in g:\n    pass"},
      {"g = drain(balls)", "x = 1", false},
      {"gen = drain(balls)", "np.vectorize(around(gen))(np.arange(2))", true, false},
  };
  for (const Case& c : cases) {
    for (const bool reads : {false, true}) {
      for (const bool handed : {false, true}) {
        if (handed && !c.handed) continue;
        const std::string line = reads ? "get_x" : "clear_updaters";
        std::string made = c.made;
        if (const std::size_t at = made.find('$'); at != std::string::npos)
          made.replace(at, 1, line);
        const std::string text =
            "import numpy as np\nfrom manim import *\n\n\n"
            "def drain(group):\n    for b in group:\n        b." + line + "()\n        yield b\n\n\n"
            "def around(g):\n    def inner(p):\n        for _ in g:\n            pass\n"
            "        return 0\n\n    return inner\n\n\n"
            "class Direct(Scene):\n"
            "    def construct(self):\n"
            "        balls = VGroup(Dot(), Dot())\n"
            "        self.add(balls)\n" + indented(made, "        ") +
            "        balls.add_updater(lambda m, dt: m.shift(dt * RIGHT))\n" +
            (handed ? "        def mapped(_):\n" + indented(c.drained, "            ") +
                          "            return 0\n\n        list(map(mapped, [0]))\n"
                    : indented(c.drained, "        "));
        SCOPED_TRACE(text);
        EXPECT_EQ(certainties_at_wait(text),
                  std::vector<std::string>{c.runs && !reads ? "possible" : "certain"});
      }
    }
  }
}

// A decorated name is bound to what its decorator gives, whatever the level and wherever the
// decorator comes from: a wrapper of the project's that clears what it is given clears it at
// every call of the name (directly, as a sort key, through `map`, from a local def), one that
// only reads leaves it; a class used as a decorator may call the def from its `__init__`. A
// call in `construct`, and the same call in a body handed to `map`.
TEST(StaticFactsE2e, ADecoratedNameRunsWhatItsDecoratorGave) {
  struct Case {
    std::string module;     // `$` standing for `clear_updaters` or `get_x`
    std::string statement;  // after the updater
    // The reading cannot tell which def a class's `__init__` calls: it may change anything.
    bool twin = true;
  };
  const char* const wrapper =
      "def wrap(fn):\n    def wrapper(m):\n        m.$()\n        return 0\n\n    return wrapper\n";
  const std::string imported = "from other import wrap\n";
  const std::string local_def = "@wrap\ndef g(m):\n    pass\n";
  const std::string module_def = std::string(wrapper) + "\n\n@wrap\ndef helper(m):\n    pass\n";
  const std::string maker =
      std::string("def maker(d):\n    return d\n\n\n@maker\n") + wrapper;
  const std::string calling =
      "def wrap(fn):\n    def wrapper(m):\n        m.$()\n        return fn(m)\n\n"
      "    return wrapper\n";
  const Case cases[] = {
      {wrapper, local_def + "g(balls)"},
      {wrapper, local_def + "xs = sorted([balls], key=g)"},
      {wrapper, local_def + "xs = list(map(g, [balls]))"},
      {wrapper, local_def + "def h():\n    g(balls)\nh()"},
      {imported, local_def + "g(balls)"},
      {module_def, "helper(balls)"},
      {maker, local_def + "g(balls)"},
      {"def keep(fn):\n    return fn\n\n\n" "\n@keep\n" "def helper(m):\n    m.$()\n",
       "helper(balls)"},
      {"class Runner:\n    def __init__(self, fn):\n        fn(balls_of())\n\n\n"
       "def balls_of():\n    return HELD[0]\n\n\nHELD = []\n",
       "HELD.append(balls)\n@Runner\ndef g(m):\n    m.$()", false},
      // The wrapper calls the def it was given, which is judged by its own body.
      {calling, local_def + "g(balls)"},
      {calling, local_def + "xs = list(map(g, [balls]))"},
      {calling + "\n\n@wrap\ndef helper(m):\n    pass\n", "helper(balls)"},
      {calling + "\n\n@wrap\ndef cleared(m):\n    m.$()\n", "cleared(balls)"},
  };
  for (const Case& c : cases) {
    for (const bool reads : {false, true}) {
      for (const bool handed : {false, true}) {
        const auto fill = [&](std::string text) {
          for (std::size_t at = text.find('$'); at != std::string::npos; at = text.find('$'))
            text.replace(at, 1, reads ? "get_x" : "clear_updaters");
          return text;
        };
        const std::string statement = fill(c.statement);
        const std::string text =
            "from manim import *\n" + fill(c.module) + "\n\n" + kBallsScene +
            (handed ? "        def mapped(_):\n" + indented(statement, "            ") +
                          "            return 0\n\n        list(map(mapped, [0]))\n"
                    : indented(statement, "        "));
        SCOPED_TRACE(text);
        EXPECT_EQ(certainties_at_wait(text, fill(wrapper)),
                  std::vector<std::string>{reads && c.twin ? "certain" : "possible"});
      }
    }
  }
  // The name runs what the decorator gave, not the def: a wrapper that never calls it leaves
  // what the def would clear, which the reading does not tell from one that may.
  const std::string never =
      "from manim import *\ndef wrap(fn):\n    def wrapper(m):\n        return 0\n\n"
      "    return wrapper\n\n\n" + std::string(kBallsScene) +
      "        @wrap\n        def g(m):\n            m.clear_updaters()\n        g(balls)\n";
  EXPECT_EQ(certainties_at_wait(never), std::vector<std::string>{"possible"});
}

// A closure a scene method gives back, or a lambda written in `construct`, that reaches the
// scene's objects through `self` and is handed to a call the analysis does not follow may change
// them there: each beside its twin that only reads.
TEST(StaticFactsE2e, AClosureReachingTheSceneThroughSelfChangesWhatTheSceneHolds) {
  struct Case {
    const char* statement;  // in `construct` after the updater
    const char* certainty;  // of the wait's active-updater risk
  };
  const Case cases[] = {
      {"np.vectorize(self.zapper())(np.arange(3))", "possible"},
      {"list(map(self.zapper(), [1]))", "possible"},
      {"np.vectorize(lambda p: self.balls.clear_updaters())(np.arange(3))", "possible"},
      {"np.vectorize(self.reader())(np.arange(3))", "certain"},
      {"list(map(self.reader(), [1]))", "certain"},
      {"np.vectorize(lambda p: self.balls.get_x())(np.arange(3))", "certain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const std::string text = std::string(
                                 "from manim import *\n"
                                 "import numpy as np\n\n\n"
                                 "class Direct(Scene):\n"
                                 "    def zapper(self):\n"
                                 "        return lambda p: self.balls.clear_updaters()\n\n"
                                 "    def reader(self):\n"
                                 "        return lambda p: self.balls.get_x()\n\n"
                                 "    def construct(self):\n"
                                 "        balls = VGroup(Dot(), Dot())\n"
                                 "        self.balls = balls\n"
                                 "        balls.add_updater(lambda m, dt: m.shift(dt * RIGHT))\n"
                                 "        self.add(balls)\n"
                                 "        ") +
                             c.statement + "\n";
    EXPECT_EQ(certainties_at_wait(text), std::vector<std::string>{c.certainty});
  }
}

// A key that unpacks a mapping of the project's (`{**q}`, `dict(q)`, `dict(**q)`, `f(**q)`)
// runs its `keys` and `__getitem__`: one whose `keys` clears what it holds may take the updaters
// off, one whose `keys` only reads keeps them.
TEST(StaticFactsE2e, UnpackingAMappingRunsItsKeys) {
  for (const bool clears : {true, false}) {
    for (const char* key : {"{**q}", "dict(q)", "dict(**q)", "print(**q)"}) {
      SCOPED_TRACE(std::string(key) + (clears ? " clearing" : " reading"));
      const std::string text = std::string(
                                   "from manim import *\n\n\n"
                                   "class Query:\n"
                                   "    def __init__(self, m):\n"
                                   "        self.m = m\n\n"
                                   "    def keys(self):\n"
                                   "        ") +
                               (clears ? "self.m.clear_updaters()" : "self.m.get_x()") +
                               "\n"
                               "        return ['a']\n\n"
                               "    def __getitem__(self, k):\n"
                               "        return 1\n\n\n"
                               "class Direct(Scene):\n"
                               "    def construct(self):\n"
                               "        balls = VGroup(Dot(), Dot())\n"
                               "        balls.add_updater(lambda m, dt: m.shift(dt * RIGHT))\n"
                               "        self.add(balls)\n"
                               "        q = Query(balls)\n"
                               "        sorted([1], key=lambda p: " +
                               key + ")\n";
      EXPECT_EQ(certainties_at_wait(text),
                std::vector<std::string>{clears ? "possible" : "certain"});
    }
  }
}

// A module helper handed the scene, or a closure it gives back, that calls a scene method
// removing every mobject may change what the scene holds; one that only reads keeps it.
TEST(StaticFactsE2e, AHelperHandedTheSceneMayChangeWhatItHolds) {
  struct Case {
    const char* statement;  // in `construct` after the updater
    const char* certainty;  // of the wait's active-updater risk
  };
  const Case cases[] = {
      {"np.vectorize(make(self))(np.arange(2))", "possible"},
      {"np.vectorize(self.reader(balls))(np.arange(2))", "possible"},
      {"list(map(ready, [self]))", "possible"},
      {"list(map(looks, [self]))", "certain"},
      {"list(map(lambda s: s.get_x(), [self]))", "certain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const std::string text = std::string(
                                 "from manim import *\n"
                                 "import numpy as np\n\n\n"
                                 "def make(scene):\n"
                                 "    return lambda p: scene.get_ready()\n\n\n"
                                 "def ready(s):\n"
                                 "    s.get_ready()\n"
                                 "    return 0\n\n\n"
                                 "def looks(s):\n"
                                 "    return s.camera\n\n\n"
                                 "class Direct(Scene):\n"
                                 "    def get_ready(self):\n"
                                 "        self.remove(*self.mobjects)\n\n"
                                 "    def reader(self, balls):\n"
                                 "        return lambda p: self.get_ready()\n\n"
                                 "    def construct(self):\n"
                                 "        balls = VGroup(Dot(), Dot())\n"
                                 "        balls.add_updater(lambda m, dt: m.shift(dt * RIGHT))\n"
                                 "        self.add(balls)\n"
                                 "        ") +
                             c.statement + "\n";
    EXPECT_EQ(certainties_at_wait(text), std::vector<std::string>{c.certainty});
  }
}

// A decorator a factory gives back is project code: where its body clears what a module's global
// holds, an object the scene stored there may lose its updaters; one that only reads, or a store
// that never happened, keeps them.
TEST(StaticFactsE2e, AFactorysDecoratorMayClearWhatAModuleGlobalHolds) {
  struct Case {
    const char* deco;       // what `deco` does
    const char* before;     // in `construct` before the decorated def
    const char* certainty;  // of the wait's active-updater risk
  };
  const Case cases[] = {
      {"REG['b'].clear_updaters()", "REG['b'] = balls", "possible"},
      {"REG['b'].clear_updaters()", "pass", "certain"},
      {"REG['b'].get_x()", "REG['b'] = balls", "certain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.deco) + " / " + c.before);
    const std::string text = std::string(
                                 "from manim import *\n\n"
                                 "REG = {}\n\n\n"
                                 "def mark_with(n):\n"
                                 "    def deco(fn):\n"
                                 "        ") +
                             c.deco +
                             "\n"
                             "        return fn\n"
                             "    return deco\n\n\n" +
                             kBallsScene + "        " +
                             c.before +
                             "\n"
                             "        @mark_with(1)\n"
                             "        def g():\n"
                             "            pass\n";
    EXPECT_EQ(certainties_at_wait(text), std::vector<std::string>{c.certainty});
  }
}

// Code written directly in `construct` that runs a body the run does not follow is judged as
// a def handed to `map` is: a key `list.sort` calls, a generator expression a builtin reads, a
// decorator, a project special method or property, a def a helper gave back, a scene method a
// mapped def calls. Each case that may change beside one that only reads or never runs.
TEST(StaticFactsE2e, ABodyWrittenInTheSceneIsJudgedWhereItRuns) {
  struct Case {
    const char* module;       // after the imports
    const char* statement;    // in `construct` after the updater, each line indented by 8
    const char* certainty;    // of the wait's active-updater risk
    const char* before = "";  // in `construct` before the updater, each line indented by 8
  };
  const auto helper = [](const char* member, const char* body) {
    return std::string("class Helper:\n    def __init__(self, m):\n        self.m = m\n\n    ") +
           member + "\n" + body + "\n";
  };
  const std::string len_clears =
      helper("def __len__(self):", "        self.m.clear_updaters()\n        return 1\n");
  const std::string len_reads = helper("def __len__(self):", "        return 1\n");
  const std::string ready_clears = helper("@property\n    def ready(self):",
                                          "        self.m.clear_updaters()\n        return 1\n");
  const std::string ready_reads =
      helper("@property\n    def ready(self):", "        return self.m.get_x()\n");
  const std::string format_clears = helper("def __format__(self, how):",
                                           "        self.m.clear_updaters()\n        return ''\n");
  const std::string format_reads = helper("def __format__(self, how):", "        return ''\n");
  const char* const around_clears =
      "def around(m):\n    def inner():\n        m.clear_updaters()\n\n    return inner\n\n";
  const char* const around_reads =
      "def around(m):\n    def inner():\n        return m.get_x()\n\n    return inner\n\n";
  const char* const deco_clears = "def deco(f):\n    x.clear_updaters()\n    return f\n";
  const char* const deco_reads = "def deco(f):\n    x.get_x()\n    return f\n";
  const auto decorated = [](const char* deco, const char* what) {
    return std::string(deco) + "@deco\n" + what + "\n    pass";
  };
  const std::string def_clears = decorated(deco_clears, "def g():");
  const std::string def_reads = decorated(deco_reads, "def g():");
  const std::string class_clears = decorated(deco_clears, "class K:");
  const std::string class_reads = decorated(deco_reads, "class K:");
  const auto factory = [](const char* line) {
    return std::string("def factory():\n    def deco(f):\n        ") + line +
           "\n        return f\n\n    return deco\n@factory()\ndef g():\n    pass";
  };
  const std::string factory_clears = factory("x.clear_updaters()");
  const std::string factory_reads = factory("x.get_x()");
  const auto globals = [](const char* body) {
    return std::string(
               "TRACKED = []\nSTATE = {}\nheld = None\n\n\nclass Reg:\n    items = []\n\n\n"
               "def track(m):\n"
               "    TRACKED.append(m)\n\n\ndef freeze():\n    ") +
           body + "\n";
  };
  const std::string tracked_clears = globals("for m in TRACKED:\n        m.clear_updaters()");
  const std::string tracked_reads = globals("for m in TRACKED:\n        m.get_x()");
  const std::string state_clears = globals("STATE['m'].suspend_updating()");
  const std::string state_reads = globals("STATE['m'].get_x()");
  const std::string looped_clears = "import random\n" + state_clears;
  const std::string class_held_clears = globals("for m in Reg.items:\n        m.clear_updaters()");
  const std::string class_held_reads = globals("for m in Reg.items:\n        m.get_x()");
  const std::string held_clears = globals("held.clear_updaters()");
  const std::string held_reads = globals("held.get_x()");
  const Case cases[] = {
      // `list.sort` calls the key even on one element, and never on none.
      {"", "[x].sort(key=lambda m: m.clear_updaters() is None)", "possible"},
      {"", "[x].sort(key=lambda m: m.get_x())", "certain"},
      {"", "[].sort(key=lambda m: m.clear_updaters() is None)", "certain"},
      // A generator expression's body runs as the builtin reads it.
      {"", "list(m.clear_updaters() for m in [x])", "possible"},
      {"", "list(m.get_x() for m in [x])", "certain"},
      // A decorator is called with the def or class, a factory's result too.
      {"", def_clears.c_str(), "possible"},
      {"", def_reads.c_str(), "certain"},
      {"", class_clears.c_str(), "possible"},
      {"", class_reads.c_str(), "certain"},
      {"", factory_clears.c_str(), "possible"},
      {"", factory_reads.c_str(), "certain"},
      // The project's special methods and properties run where no call is written.
      {len_clears.c_str(), "h = Helper(x)\nlen(h)", "possible"},
      {len_reads.c_str(), "h = Helper(x)\nlen(h)", "certain"},
      {ready_clears.c_str(), "h = Helper(x)\nh.ready", "possible"},
      {ready_reads.c_str(), "h = Helper(x)\nh.ready", "certain"},
      {format_clears.c_str(), "h = Helper(x)\ntext = f'{h}'", "possible"},
      {format_reads.c_str(), "h = Helper(x)\ntext = f'{h}'", "certain"},
      // A def a helper gave back, called there, or never.
      {around_clears, "around(x)()", "possible"},
      {around_reads, "around(x)()", "certain"},
      {around_clears, "around(x)", "certain"},
      // A mapped def reaches through the scene what its methods change.
      {"", "def mapped(_):\n    self.freeze()\n    return 0\nlist(map(mapped, [0]))", "possible"},
      {"", "def mapped(_):\n    self.peek()\n    return 0\nlist(map(mapped, [0]))", "certain"},
      // A module's function finds in a global what the run stored there (`list.append` being a
      // call the run does not follow, a play first animates the object).
      {tracked_clears.c_str(), "self.play(FadeIn(x))\nfreeze()", "possible", "track(x)"},
      {tracked_reads.c_str(), "self.play(FadeIn(x))\nfreeze()", "certain", "track(x)"},
      {tracked_clears.c_str(), "self.play(FadeIn(x))\nfreeze()", "certain"},
      {class_held_clears.c_str(), "self.play(FadeIn(x))\nfreeze()", "possible",
       "Reg.items.append(x)"},
      {class_held_reads.c_str(), "self.play(FadeIn(x))\nfreeze()", "certain",
       "Reg.items.append(x)"},
      {state_clears.c_str(), "freeze()", "possible", "STATE['m'] = x"},
      {state_reads.c_str(), "freeze()", "certain", "STATE['m'] = x"},
      // A loop's later pass reads what its first stored.
      {state_clears.c_str(), "for _ in range(2):\n    freeze()\n    STATE['m'] = x", "possible"},
      {looped_clears.c_str(),
       "while True:\n    freeze()\n    if random.random() > 0.5:\n        break\n"
       "    STATE['m'] = x",
       "possible"},
      {held_clears.c_str(), "freeze()", "possible", "global held\nheld = x"},
      {held_reads.c_str(), "freeze()", "certain", "global held\nheld = x"},
      {held_clears.c_str(), "list(map(lambda _: freeze(), [0]))", "possible",
       "global held\nheld = x"},
      // Manim's methods that take updaters off or switch them go on down the family, unless
      // told not to, and may reach each object a value the run does not know may be.
      {"", "VGroup(x).clear_updaters()", "possible"},
      {"", "VGroup(x).suspend_updating()", "possible"},
      {"", "VGroup(x).clear_updaters(recursive=False)", "certain"},
      {"", "for m in [x]:\n    m.clear_updaters()", "possible"},
      {"", "for m in [x]:\n    m.get_x()", "certain"},
      {"", "t = [None]\nt[0] = x\nt[0].suspend_updating()", "possible"},
      {"", "t = [None]\nt[0] = x\nt[0].get_x()", "certain"},
      {"", "d = {}\nd['m'] = x\nfor m in d.values():\n    m.clear_updaters()", "possible"},
      // Taken off on one path, the updater may be gone where the paths meet.
      {"import random\n", "if random.random() > 0.5:\n    x.clear_updaters()", "possible"},
      {"import random\n", "if random.random() > 0.5:\n    pass", "certain"},
  };
  for (const Case& c : cases) {
    const std::string statement = indented(c.statement, "        ");
    const std::string before = indented(c.before, "        ");
    SCOPED_TRACE(std::string(c.module) + before + statement);
    const std::string text = std::string("from manim import *\n\n\n") + c.module +
                             "\n"
                             "class Direct(Scene):\n"
                             "    def freeze(self):\n"
                             "        self.x.clear_updaters()\n\n"
                             "    def peek(self):\n"
                             "        return self.x.get_x()\n\n"
                             "    def construct(self):\n"
                             "        x = Dot()\n"
                             "        self.x = x\n" +
                             before +
                             "        x.add_updater(lambda m, dt: m.shift(dt * RIGHT))\n"
                             "        self.add(x)\n" +
                             statement;
    const auto wait_line =
        static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n') + 1);
    EXPECT_EQ(active_updater_certainties(text + "        self.wait(1)\n", wait_line),
              std::vector<std::string>{c.certainty});
  }
}

// Code that never runs changes nothing: a generator expression never iterated, a wrapper
// `np.vectorize` makes and nobody calls, a decorator's wrapper never called. Each beside the twin
// that runs it, and where it runs later than it is made, it changes what is there by then.
TEST(StaticFactsE2e, CodeThatNeverRunsChangesNothing) {
  struct Case {
    const char* module;       // after the imports
    const char* statement;    // in `construct` after the updater, each line indented by 8
    const char* certainty;    // of the wait's active-updater risk; null: none
    const char* before = "";  // in `construct` before the updater, each line indented by 8
  };
  const char* const wraps =
      "STATE = {}\n\n\ndef once(fn):\n    @functools.wraps(fn)\n    def wrapper(*a):\n"
      "        STATE['m'].clear_updaters()\n        return fn(*a)\n\n    return wrapper\n";
  const char* const now =
      "STATE = {}\n\n\ndef now(fn):\n    STATE['m'].clear_updaters()\n    return fn\n";
  const char* const factory =
      "def with_reset(m):\n    def deco(fn):\n        def wrapper():\n"
      "            m.clear_updaters()\n            return fn()\n\n        return wrapper\n\n"
      "    return deco\n";
  const char* const local =
      "def deco(fn):\n    def wrapper():\n        x.clear_updaters()\n        return fn()\n"
      "    return wrapper\n@deco\ndef g():\n    pass";
  const std::string local_called = std::string(local) + "\ng()";
  // A wrapper that changes what it is called with: the scene, whose attribute holds the dot.
  // Its call of the def it wraps is one the run does not follow, so the twin that only reads
  // calls nothing.
  const auto on_scene = [](const char* line, const char* back) {
    return std::string("def on_scene(fn):\n    @functools.wraps(fn)\n    def wrapper(*a):\n        ") +
           line + "\n        return " + back + "\n\n    return wrapper\n";
  };
  const std::string scene_clears = on_scene("a[0].x.clear_updaters()", "fn(*a)");
  const std::string scene_reads = on_scene("a[0].x.get_x()", "1");
  const Case cases[] = {
      {"", "g = (m.clear_updaters() for m in [x])", "certain"},
      {"", "(m.clear_updaters() for m in [x])", "certain"},
      {"", "g = (m.clear_updaters() for m in [x])\nlist(g)", "possible"},
      {"", "g = (m.clear_updaters() for m in [x])\nfor _ in g:\n    pass", "possible"},
      // Its first iterable is evaluated where it is made: the updater is gone.
      {"", "g = (m for m in [x.clear_updaters()])", nullptr},
      {"", "v = np.vectorize(lambda p: x.clear_updaters())", "certain"},
      {"", "np.vectorize(lambda p: x.clear_updaters(), otypes=[object])", "certain"},
      {"", "v = np.vectorize(lambda p: x.clear_updaters())\nv(np.arange(2))", "possible"},
      {"", "np.vectorize(lambda p: x.clear_updaters())(np.arange(2))", "possible"},
      {"", "v = np.vectorize(lambda p: x.set_color(RED))\nv(np.arange(2))", "certain"},
      {"", "def f(p):\n    x.clear_updaters()\nv = np.vectorize(f)\nlist(map(v, [0]))",
       "possible"},
      {"", "v(np.arange(2))", "possible", "v = np.vectorize(lambda p: x.clear_updaters())"},
      {wraps, "@once\ndef g():\n    pass", "certain", "STATE['m'] = x"},
      {wraps, "@once\ndef g():\n    pass\ng()", "possible", "STATE['m'] = x"},
      {now, "@now\ndef g():\n    pass", "possible", "STATE['m'] = x"},
      {scene_clears.c_str(), "@on_scene\ndef g(s):\n    return 1\ng(self)", "possible",
       "self.x = x"},
      {scene_reads.c_str(), "@on_scene\ndef g(s):\n    return 1\ng(self)", "certain",
       "self.x = x"},
      {scene_clears.c_str(), "@on_scene\ndef g(s):\n    return 1", "certain", "self.x = x"},
      {"", local, "certain"},
      {"", local_called.c_str(), "possible"},
      {factory, "@with_reset(x)\ndef g():\n    pass", "certain"},
      {factory, "@with_reset(x)\ndef g():\n    pass\ng()", "possible"},
      // A decorator handed the def may call it.
      {"", "def run_now(fn):\n    fn()\n    return fn\n@run_now\ndef g():\n    x.clear_updaters()",
       "possible"},
      {"", "def run_now(fn):\n    fn()\n    return fn\n@run_now\ndef g():\n    x.get_x()",
       "certain"},
  };
  for (const Case& c : cases) {
    const std::string statement = indented(c.statement, "        ");
    const std::string before = indented(c.before, "        ");
    SCOPED_TRACE(std::string(c.module) + before + statement);
    const std::string text = std::string(
                                 "import functools\n\nimport numpy as np\nfrom manim import *\n\n\n") +
                             c.module +
                             "\n\n"
                             "class Direct(Scene):\n"
                             "    def construct(self):\n"
                             "        x = Dot()\n" +
                             before +
                             "        x.add_updater(lambda m, dt: m.shift(dt * RIGHT))\n"
                             "        self.add(x)\n" +
                             statement;
    EXPECT_EQ(certainties_at_wait(text),
              c.certainty == nullptr ? std::vector<std::string>{}
                                     : std::vector<std::string>{c.certainty});
  }
}

// A generator a helper makes and a def handed on iterates runs where the def runs: one whose
// body clears what it goes through may take the updaters off, and where the project's
// generators only read, nothing does.
TEST(StaticFactsE2e, AGeneratorHandedOnRunsWhereItIsIterated) {
  struct Case {
    const char* generator;  // the body of `gen(group)`'s loop over the group
    const char* statement;  // in `construct` after the updater
    const char* certainty;  // of the wait's active-updater risk
  };
  const Case cases[] = {
      {"b.clear_updaters()\n        yield b", "np.vectorize(around(gen(balls)))(np.arange(3))",
       "possible"},
      {"yield b.get_center()", "np.vectorize(around(gen(balls)))(np.arange(3))", "certain"},
      {"b.clear_updaters()\n        yield b", "list(map(around(gen(balls)), [1]))", "possible"},
      {"yield b.get_center()", "list(map(around(gen(balls)), [1]))", "certain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.generator) + " / " + c.statement);
    const std::string text =
        std::string("import numpy as np\nfrom manim import *\n\n\n"
                    "def gen(group):\n    for b in group:\n        ") +
        c.generator +
        "\n\n\n"
        "def around(g):\n    def inner(p):\n        for _ in g:\n            pass\n"
        "        return 0\n\n    return inner\n\n\n" +
        kBallsScene + "        " + c.statement + "\n";
    EXPECT_EQ(certainties_at_wait(text), std::vector<std::string>{c.certainty});
  }
}

// `remove_updater` of a value the analysis cannot name may take off any updater, so the wait's
// updater may be gone, for both risks; one named takes off that one or none.
TEST(StaticFactsE2e, AnUpdaterTakenOffByAValueNotKnownMayBeAnyOfThem) {
  struct Case {
    const char* statement;           // in `construct` after the updater, indented by 8
    std::vector<std::string> risks;  // the wait's active-updater then dynamic-wait certainties
  };
  const std::vector<std::string> possible{"possible", "possible"};
  const Case cases[] = {
      {"balls.remove_updater(balls.updaters[0])", possible},
      {"fs = [mover]\nballs.remove_updater(fs[len(fs) - 1])", possible},
      // A list of known length holds its element where it was put.
      {"fs = [mover]\nballs.remove_updater(fs[0])", {}},
      {"for u in balls.get_updaters():\n    balls.remove_updater(u)", possible},
      {"balls.remove_updater(mover)", {}},
      {"balls.remove_updater(other)", {"certain", "certain"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const std::string head = std::string(
                                 "from manim import *\n\n\n"
                                 "def mover(m, dt):\n    m.shift(dt * RIGHT)\n\n\n"
                                 "def other(m, dt):\n    m.shift(dt * LEFT)\n\n\n"
                                 "class Direct(Scene):\n"
                                 "    def construct(self):\n"
                                 "        balls = VGroup(Dot(), Dot())\n"
                                 "        balls.add_updater(mover)\n"
                                 "        self.add(balls)\n") +
                             indented(c.statement, "        ");
    const auto line = static_cast<std::uint64_t>(std::count(head.begin(), head.end(), '\n') + 1);
    const std::string text = head + "        self.wait(1)\n";
    std::vector<std::string> found = risk_certainties(text, line, "active-updater");
    const std::vector<std::string> waits = risk_certainties(text, line, "dynamic-wait");
    found.insert(found.end(), waits.begin(), waits.end());
    EXPECT_EQ(found, c.risks);
  }
}

// `Scene.bring_to_back` removes the objects, which takes their families out of the foreground,
// and puts them before every member: the group is drawn first, a member and no foreground
// member, whether it was a foreground member, held one, or was not in the scene before.
TEST(StaticFactsE2e, AGroupBroughtBackIsDrawnFirst) {
  const char* const cases[] = {
      "        self.add_foreground_mobject(g)\n",
      "        self.add_foreground_mobject(c)\n",
      "",
  };
  for (const char* before : cases) {
    SCOPED_TRACE(before);
    const TempProject project({{"scenes.py", std::string("from manim import *\n\n\n"
                                                         "class Back(Scene):\n"
                                                         "    def construct(self):\n"
                                                         "        a = Square()\n"
                                                         "        c = Circle()\n"
                                                         "        g = VGroup(c, Dot())\n"
                                                         "        self.add(a)\n") +
                                                 before +
                                                 "        self.bring_to_back(g)\n"
                                                 "        self.wait(1)\n"}});
    const RunResult r = run_vesk({"static-facts"}, {.cwd = project.root()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto document = vesk::util::json::parse(r.out);
    ASSERT_TRUE(document.ok());
    std::map<std::string, std::string> ids;  // by binding name
    for (const auto& object : *document->get("objects")->as_array()) {
      const auto& names = *object.get("binding_candidates")->get("values")->as_array();
      if (names.size() != 1) continue;
      const std::string name = *names.front().as_string();
      ids[name] = *object.get("id")->as_string();
      const auto& membership = *object.get("final_membership");
      EXPECT_EQ(vesk::util::json::to_compact(*membership.get("foreground")),
                R"({"status":"known","value":"no"})")
          << name;
      if (name == "g") {
        EXPECT_EQ(vesk::util::json::to_compact(*membership.get("scene_root")),
                  R"({"status":"known","value":"present"})");
      }
    }
    ASSERT_TRUE(ids.contains("g") && ids.contains("a"));
    const auto& plays = *document->get("plays")->as_array();
    ASSERT_EQ(plays.size(), 1u);
    const auto* during = plays.front().get("render_order")->get("during");
    ASSERT_EQ(*during->get("status")->as_string(), "known")
        << vesk::util::json::to_compact(*during);
    std::vector<std::string> order;
    for (const auto& id : *during->get("object_ids")->as_array()) order.push_back(*id.as_string());
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), ids["g"]);
    EXPECT_EQ(order.back(), ids["a"]);
  }
}

// The document `static-facts` gives for a project of one file, `scenes.py`, whose `construct`
// is `body`.
vesk::util::json::Value facts_of_construct(const std::string& body) {
  const std::string head = "from manim import *\n\n\nclass S(Scene):\n    def construct(self):\n";
  const TempProject project({{"scenes.py", head + body}});
  const RunResult r = run_vesk({"static-facts"}, {.cwd = project.root()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  auto document = vesk::util::json::parse(r.out);
  if (!document.ok()) {
    ADD_FAILURE() << "no document";
    return vesk::util::json::Value();
  }
  return std::move(*document);
}

// `become` pads the shorter of each pair of submobject lists it aligns, or pushes a mobject with
// points into its own submobjects beside one without (mobject.py:3047-3100): a shown family so
// padded holds members the analysis does not, and the wait after cannot draw it in a known order.
// Where neither shown family gains a member, the order stays known.
TEST(StaticFactsE2e, BecomeLeavesTheDrawOrderKnownOnlyWhereNoShownFamilyIsPadded) {
  const struct {
    const char* body;
    const char* order;
  } cases[] = {
      {"        balls = VGroup(Dot())\n        self.add(balls)\n"
       "        balls.become(VGroup(Dot(), Dot(), Dot()))\n",
       "unknown"},
      {"        balls = VGroup(Dot(), Dot())\n        self.add(balls)\n"
       "        balls.become(VGroup(Dot(), Dot()))\n",
       "known"},
      {"        balls = VGroup(Dot(), Dot(), Dot())\n        self.add(balls)\n"
       "        balls.become(VGroup(Dot()))\n",
       "known"},
      // The argument is padded, and it is shown.
      {"        balls = VGroup(Dot(), Dot(), Dot())\n        small = VGroup(Dot())\n"
       "        self.add(balls, small)\n        balls.become(small)\n",
       "unknown"},
      {"        g = VGroup(VGroup(Dot()), VGroup(Dot()))\n        self.add(g)\n"
       "        g.become(VGroup(VGroup(Dot(), Dot())))\n",
       "unknown"},
      {"        c = Circle()\n        self.add(c)\n        c.become(Square(fill_opacity=0.2))\n",
       "known"},
      // A grid is a submobject of the square's own.
      {"        c = Circle()\n        self.add(c)\n        c.become(Square(grid_xstep=0.5))\n",
       "unknown"},
      {"        d = Dot()\n        self.add(d)\n        d.become(VGroup(Dot()))\n", "unknown"},
      // The dot given is pushed into its own submobjects; the group keeps its one.
      {"        g = VGroup(Dot())\n        self.add(g)\n        g.become(Dot())\n", "known"},
      {"        t = Text(\"a\")\n        self.add(t)\n        t.become(Text(\"bc\"))\n", "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto document = facts_of_construct(std::string(c.body) + "        self.wait(1)\n");
    const auto* plays = document.get("plays");
    ASSERT_TRUE(plays != nullptr && plays->as_array()->size() == 1u);
    const auto* during = plays->as_array()->front().get("render_order")->get("during");
    EXPECT_EQ(*during->get("status")->as_string(), c.order)
        << vesk::util::json::to_compact(*during);
  }
}

// Each animation of a composition sets its own mobject up in the scene, and an introducer adds
// one the scene does not show as a root of its own (composition.py:98-100, animation.py:255-261):
// the parts of a group played by an introducer each, over the group's elements, may be roots.
// Played by name they surely are; the elements of a list holding the group are the group, and
// the parts of a shown group are not added.
TEST(StaticFactsE2e, APartAnIntroducerPlaysMayBecomeARoot) {
  const std::string dots =
      "        group = VGroup()\n        for i in range(3):\n            d = Dot()\n"
      "            group.add(d)\n";
  const std::string named = "        a = Dot()\n        b = Dot()\n        group = VGroup(a, b)\n";
  const struct {
    std::string body;
    const char* name;
    const char* root;
  } cases[] = {
      {dots + "        self.play(LaggedStart(*[FadeIn(x) for x in group]))\n", "d", "unknown"},
      {dots + "        self.play(*[FadeIn(x) for x in group])\n", "d", "unknown"},
      {dots + "        for x in group:\n            self.play(FadeIn(x))\n", "d", "unknown"},
      {named + "        self.play(LaggedStart(*[FadeIn(x) for x in group]))\n", "a", "unknown"},
      {named + "        self.play(LaggedStart(FadeIn(a), FadeIn(b)))\n", "a", "present"},
      {named + "        self.play(LaggedStart(*[FadeIn(x) for x in [group]]))\n", "a", "absent"},
      {named + "        self.add(group)\n"
               "        self.play(LaggedStart(*[FadeIn(x) for x in group]))\n",
       "a", "absent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto document = facts_of_construct(c.body + "        self.wait(1)\n");
    const auto* objects = document.get("objects");
    ASSERT_NE(objects, nullptr);
    bool found = false;
    for (const auto& object : *objects->as_array()) {
      const auto& names = *object.get("binding_candidates")->get("values")->as_array();
      if (names.size() != 1 || *names.front().as_string() != c.name) continue;
      found = true;
      const auto& root = *object.get("final_membership")->get("scene_root");
      const auto* value = root.get("value");
      EXPECT_EQ(value != nullptr ? *value->as_string() : *root.get("status")->as_string(), c.root)
          << vesk::util::json::to_compact(root);
    }
    EXPECT_TRUE(found);
  }
}

// Whether an updater is still attached at a wait is one answer, read alike by whether the wait
// renders its frames (`Scene.should_update_mobjects`) and by whether the updater is active: a
// call the analysis does not follow that may take the time-based updater off leaves both
// possible, after a play that suspends and resumes it too; one that only reads keeps both certain.
TEST(StaticFactsE2e, AnUpdaterThatMayBeTakenOffLeavesTheWaitPossiblyStatic) {
  struct Case {
    const char* statement;
    const char* certainty;  // of the wait's dynamic-wait and active-updater risks
  };
  const Case cases[] = {
      {"sorted([d], key=lambda q: q.clear_updaters() is None)", "possible"},
      {"sorted([d], key=lambda q: q.get_x())", "certain"},
      {"list(map(clear, [d]))", "possible"},
      {"list(map(read, [d]))", "certain"},
      {"list(filter(lambda q: q.clear_updaters(), [d]))", "possible"},
      {"list(filter(lambda q: q.get_x() > 0, [d]))", "certain"},
      {"sorted([d], key=lambda q: q.clear_updaters() is None); self.play(d.animate.shift(UP))",
       "possible"},
      {"sorted([d], key=lambda q: q.get_x()); self.play(d.animate.shift(UP))", "certain"},
  };
  constexpr std::uint64_t kWaitLine = 17;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const std::string text = std::string(
                                 "from manim import *\n\n\n"
                                 "class Waits(Scene):\n"
                                 "    def construct(self):\n"
                                 "        d = Dot()\n"
                                 "        d.add_updater(lambda m, dt: m.shift(RIGHT * dt))\n"
                                 "        self.add(d)\n\n"
                                 "        def clear(q):\n"
                                 "            q.clear_updaters()\n\n"
                                 "        def read(q):\n"
                                 "            return q.get_x()\n\n"
                                 "        ") +
                             c.statement + "\n        self.wait(1)\n";
    const std::vector<std::string> expected{c.certainty};
    EXPECT_EQ(risk_certainties(text, kWaitLine, "dynamic-wait"), expected);
    EXPECT_EQ(active_updater_certainties(text, kWaitLine), expected);
  }
}

// A class whose project `__new__`, its own or a base's, only gives `super().__new__(cls)` with
// nothing but object's beyond it makes an instance, which the call initialises: the updater is on
// that mobject, added to the scene, so it is certainly active at the wait. Any other `__new__`
// may give anything, and the wait holds no updater the analysis can name.
TEST(StaticFactsE2e, AClassCalledThroughAProjectNewThatPassesItOnIsTheUpdaterHost) {
  struct Case {
    std::string module;     // after the imports
    const char* made;       // what `balls` is bound to
    const char* certainty;  // of the wait's active-updater risk, "" for none
  };
  const std::string passes =
      "class B(VGroup):\n    def __new__(cls, *args, **kwargs):\n"
      "        return super().__new__(cls)\n\n";
  const Case cases[] = {
      {passes, "B(Circle(), Square())", "certain"},
      {"class B(VGroup):\n    def __new__(cls, *args, radius=1, **kwargs):\n"
       "        \"A new group.\"\n        return super().__new__(cls)\n\n",
       "B(Circle(), Square())", "certain"},
      {passes + "class C(B):\n    pass\n\n", "C(Circle())", "certain"},
      {"class B(VGroup):\n    def __new__(cls, *args, **kwargs):\n"
       "        return VGroup(*args)\n\n",
       "B(Circle(), Square())", ""},
      {"class B(VGroup):\n    def __new__(cls, *args, **kwargs):\n        cls.made = True\n"
       "        return super().__new__(cls)\n\n",
       "B(Circle(), Square())", ""},
      {"class B(VGroup):\n    def __new__(cls, *args, **kwargs):\n"
       "        return super().__new__(cls, *args)\n\n",
       "B(Circle(), Square())", ""},
      // The `__new__` it passes the class on to gives something else, or needs an argument.
      {"class A(VGroup):\n    def __new__(cls, *args, **kwargs):\n        return VGroup()\n\n"
       "class B(A):\n    def __new__(cls, *args, **kwargs):\n"
       "        return super().__new__(cls)\n\n",
       "B(Circle(), Square())", ""},
      {"class A(VGroup):\n    def __new__(cls, side, *args):\n"
       "        return super().__new__(cls)\n\n"
       "class B(A):\n    def __new__(cls, *args, **kwargs):\n"
       "        return super().__new__(cls)\n\n",
       "B(Circle(), Square())", ""},
      // A base outside Manim may have a `__new__` of its own.
      {"from helpers import Tagged\n\n\nclass B(VGroup, Tagged):\n"
       "    def __new__(cls, *args, **kwargs):\n        return super().__new__(cls)\n\n",
       "B(Circle(), Square())", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module + c.made);
    const std::string head = "from manim import *\n\n\n" + c.module +
                             "\n"
                             "class Hosts(Scene):\n"
                             "    def construct(self):\n"
                             "        balls = " +
                             c.made +
                             "\n"
                             "        balls.add_updater(lambda m, dt: m.rotate(dt))\n"
                             "        self.add(balls)\n";
    const std::vector<std::string> expected =
        *c.certainty != '\0' ? std::vector<std::string>{c.certainty} : std::vector<std::string>{};
    EXPECT_EQ(certainties_at_wait(head), expected);
  }
}

// A stop condition of `None` is none, wherever it is given (a play sets its keywords on a lone
// `Wait`, so it replaces the wait's own); a wait that may stop early, by a stop condition given or
// one a `**` mapping may give, lasts from no time up to its length.
TEST(StaticFactsE2e, AWaitThatMayStopEarlyHasNoExactDuration) {
  struct Case {
    const char* call;
    const char* duration;  // compact
    bool stop_risk;        // a "stop-condition" risk at the call
  };
  const char* const exact = R"({"status":"exact","value":2})";
  const char* const early = R"({"lower_inclusive":0.0,"status":"interval","upper_inclusive":2.0})";
  const Case cases[] = {
      {"self.wait(2)", exact, false},
      {"self.wait(2, stop_condition=None)", exact, false},
      {"self.wait(2, None)", exact, false},
      {"self.play(Wait(2, stop_condition=None))", exact, false},
      {"self.play(Wait(2), stop_condition=None)", exact, false},
      {"self.play(Wait(2, stop_condition=done), stop_condition=None)", exact, false},
      {"self.wait(2, stop_condition=done)", early, true},
      {"self.wait(2, done)", early, true},
      {"self.play(Wait(2, stop_condition=done))", early, true},
      {"self.play(Wait(run_time=2, stop_condition=done))", early, true},
      {"self.play(Wait(2), stop_condition=done)", early, true},
      // A `**` mapping may pass a stop condition the call does not show.
      {"self.wait(2, **options)", early, false},
      {"self.play(Wait(2, **options))", early, false},
      // `Scene.wait_until(stop_condition, max_time)` waits `max_time` with that stop condition.
      {"self.wait_until(done, 2)", early, true},
      {"self.wait_until(max_time=2, stop_condition=done)", early, true},
      {"self.wait_until(None, 2)", exact, false},
  };
  std::string text =
      "from manim import *\n\n\ndef done():\n    return True\n\n\n"
      "class Waits(Scene):\n    def construct(self):\n"
      "        options = {\"stop_condition\": done}\n";
  constexpr std::uint64_t kFirstLine = 11;
  for (const Case& c : cases) text += std::string("        ") + c.call + "\n";
  const TempProject project({{"scenes.py", text}});
  const RunResult r = run_vesk({"static-facts"}, {.cwd = project.root()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto document = vesk::util::json::parse(r.out);
  ASSERT_TRUE(document.ok());
  const auto line_of = [](const vesk::util::json::Value& anchor) {
    return *anchor.get("unicode_span")->get("start")->get("line")->as_unsigned();
  };
  std::map<std::uint64_t, std::string> durations;
  for (const auto& play : *document->get("plays")->as_array())
    durations[line_of(*play.get("call_anchor"))] =
        vesk::util::json::to_compact(*play.get("duration"));
  std::set<std::uint64_t> stops;
  for (const auto& risk : *document->get("renderer_risks")->as_array()) {
    if (*risk.get("kind")->as_string() == "stop-condition")
      stops.insert(line_of(*risk.get("anchor")));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].call);
    EXPECT_EQ(durations[kFirstLine + i], cases[i].duration);
    EXPECT_EQ(stops.contains(kFirstLine + i), cases[i].stop_risk);
  }
}

// The final "scene_root" of each object named: its value, or "unknown". An object is named by
// its binding in `construct`, or as "line N" by the line it is made on; every object so named
// must agree.
std::map<std::string, std::string> final_roots(const vesk::util::json::Value& document) {
  std::map<std::string, std::string> out;
  const auto* objects = document.get("objects");
  if (objects == nullptr) return out;
  for (const auto& object : *objects->as_array()) {
    const auto& root = *object.get("final_membership")->get("scene_root");
    const auto* value = root.get("value");
    const std::string fact =
        value != nullptr ? *value->as_string() : *root.get("status")->as_string();
    std::vector<std::string> names;
    for (const auto& name : *object.get("binding_candidates")->get("values")->as_array())
      names.push_back(*name.as_string());
    // The copies an animation or `.animate` makes stand on the play's line: named by none.
    const auto& relations = *object.get("relations")->as_array();
    if (std::none_of(relations.begin(), relations.end(), [](const auto& relation) {
          return relation.get("kind")->as_string()->ends_with("-of");
        })) {
      const auto& start = *object.get("allocation_anchor")->get("unicode_span")->get("start");
      names.push_back("line " + std::to_string(*start.get("line")->as_unsigned()));
    }
    for (const std::string& name : names) {
      const auto [it, fresh] = out.try_emplace(name, fact);
      if (!fresh && it->second != fact) it->second = "disagree";
    }
  }
  return out;
}

struct RootCase {
  const char* body;
  std::vector<std::pair<const char*, const char*>> roots;  // name, final scene_root
};

void expect_roots(const std::string& head, const RootCase& c) {
  SCOPED_TRACE(c.body);
  const TempProject project({{"scenes.py", head + c.body + "        self.wait(1)\n"}});
  const RunResult r = run_vesk({"static-facts"}, {.cwd = project.root()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto document = vesk::util::json::parse(r.out);
  ASSERT_TRUE(document.ok());
  const std::map<std::string, std::string> roots = final_roots(*document);
  for (const auto& [name, root] : c.roots) {
    const auto found = roots.find(name);
    ASSERT_NE(found, roots.end()) << name;
    EXPECT_EQ(found->second, root) << name;
  }
}

// `Scene.add` first takes the families of what it adds out of the scene's list
// (`restructure_mobjects` over `extract_mobject_family_members`, scene.py:530,691): a member in
// one leaves the list, and a member holding one dissolves into its other submobjects (:756). A
// play adds an animation's mobject the scene does not show that way (scene.py:535-545), and a
// part of a shown group is not added. Where a link or the add itself is not certain, the members
// it may change are unknown.
TEST(StaticFactsE2e, AnAddTakesTheFamiliesAddedOutOfTheSceneList) {
  const std::string head =
      "import random\nfrom manim import *\n\n\nclass S(Scene):\n    def construct(self):\n"
      "        a = Square()\n        b = Circle()\n        c = Dot()\n";
  const RootCase cases[] = {
      {"        made = VGroup(a, b)\n        self.add(made)\n        other = VGroup(b, c)\n"
       "        self.play(other.animate.set_color(BLUE))\n",
       {{"made", "absent"}, {"a", "present"}, {"b", "absent"}, {"other", "present"}}},
      {"        old = Dot()\n        self.add(old)\n        made = VGroup(a, b)\n"
       "        self.play(ReplacementTransform(old, made))\n        other = VGroup(b, c)\n"
       "        self.play(other.animate.set_color(BLUE))\n",
       {{"made", "absent"}, {"a", "present"}, {"old", "absent"}, {"other", "present"}}},
      {"        made = VGroup(a, b)\n        self.add(made)\n        self.add(b)\n",
       {{"made", "absent"}, {"a", "present"}, {"b", "present"}}},
      {"        self.add(a, b)\n        self.add(VGroup(a, c))\n",
       {{"a", "absent"}, {"b", "present"}}},
      // Dissolving goes on down: the inner group holds what is added too.
      {"        inner = VGroup(a, b)\n        outer = VGroup(inner, c)\n        self.add(outer)\n"
       "        self.add(b)\n",
       {{"outer", "absent"}, {"inner", "absent"}, {"a", "present"}, {"c", "present"},
        {"b", "present"}}},
      // Nothing of the family added is shown: the list keeps its members.
      {"        made = VGroup(a, b)\n        self.add(made)\n        other = VGroup(c)\n"
       "        self.play(other.animate.set_color(BLUE))\n",
       {{"made", "present"}, {"a", "absent"}, {"other", "present"}}},
      // A part of a shown group is not added.
      {"        made = VGroup(a, b)\n        self.add(made)\n"
       "        self.play(b.animate.shift(UP))\n",
       {{"made", "present"}, {"a", "absent"}, {"b", "absent"}}},
      {"        made = VGroup(a, b)\n        self.add(made)\n"
       "        if random.random() > 0.5:\n            self.add(b)\n",
       {{"made", "unknown"}, {"a", "unknown"}, {"b", "unknown"}}},
      {"        made = VGroup(a)\n        if random.random() > 0.5:\n            made.add(b)\n"
       "        self.add(made)\n        self.add(b)\n",
       {{"made", "unknown"}, {"a", "unknown"}, {"b", "present"}}},
  };
  for (const RootCase& c : cases) expect_roots(head, c);
}

// A reading method of Manim's gives back nothing of its receiver, but may give back what it is
// given: `get_x_axis_label(label)` places `label` and returns it (coordinate_systems.py:380-385),
// so playing what it gave may add the label; given only a text, it gives back a new object.
TEST(StaticFactsE2e, AReadingMethodGivesBackWhatItIsGiven) {
  const std::string head =
      "from manim import *\n\n\nclass S(Scene):\n    def construct(self):\n"
      "        axes = Axes()\n        label = MathTex(\"x\")\n";
  const RootCase cases[] = {
      {"        xl = axes.get_x_axis_label(label)\n        self.play(Write(xl))\n",
       {{"label", "unknown"}, {"axes", "absent"}}},
      {"        xl = axes.get_x_axis_label(\"x\")\n        self.play(Write(xl))\n",
       {{"label", "absent"}, {"axes", "absent"}}},
      {"        at = axes.get_center()\n        self.play(Write(label))\n",
       {{"label", "present"}, {"axes", "absent"}}},
  };
  for (const RootCase& c : cases) expect_roots(head, c);
}

// An attribute of an object other than the scene is read back as what was stored there
// (`self.path = Line(...)` in the class's `__init__`): a play of `flow.path` adds that line as a
// root of its own (animation.py:255-261); through a value that may be any of several flows, or an
// attribute that may hold either of two objects, each may be one.
TEST(StaticFactsE2e, AnAttributeIsReadBackAsWhatWasStoredThere) {
  const std::string head =
      "import random\nfrom manim import *\n\n\nclass Flow(VGroup):\n"
      "    def __init__(self):\n        super().__init__()\n"
      "        self.path = Line(LEFT, RIGHT)\n"  // line 8
      "        self.mark = Dot() if random.random() > 0.5 else Square()\n"  // line 9
      "        self.add(self.path, self.mark)\n\n\n"
      "class S(Scene):\n    def construct(self):\n";
  const RootCase cases[] = {
      {"        flow = Flow()\n        self.play(Create(flow.path))\n",
       {{"line 8", "present"}, {"flow", "absent"}}},
      {"        flows = VGroup(Flow(), Flow())\n"
       "        for flow in flows:\n            self.play(Create(flow.path))\n",
       {{"line 8", "unknown"}}},
      {"        flow = Flow()\n        self.play(FadeIn(flow.mark))\n",
       {{"line 9", "unknown"}, {"line 8", "absent"}}},
      {"        flow = Flow()\n        self.add(flow)\n        self.play(Create(flow.path))\n",
       {{"line 8", "absent"}, {"flow", "present"}}},
      {"        flow = Flow()\n", {{"line 8", "absent"}, {"flow", "absent"}}},
  };
  for (const RootCase& c : cases) expect_roots(head, c);
}

// A replacing transform puts its target in its source's place at clean-up (transform.py:219-222),
// each given by position or by name, also a target the analysis does not follow (`Brace` is no
// class the knowledge profile describes): the source leaves the scene, and while the play runs
// it is still there.
TEST(StaticFactsE2e, AReplacingTransformTakesOutItsSourceWhateverItsTarget) {
  const std::string head =
      "from manim import *\n\n\nclass S(Scene):\n    def construct(self):\n"
      "        line = Line(LEFT, RIGHT)\n        label = Dot()\n        self.add(line, label)\n";
  const RootCase cases[] = {
      {"        self.play(ReplacementTransform(label, Brace(line, DOWN)))\n",
       {{"label", "absent"}, {"line", "present"}}},
      {"        self.play(ReplacementTransform(label, Square()))\n",
       {{"label", "absent"}, {"line", "present"}}},
      {"        self.play(Transform(label, Brace(line, DOWN)))\n",
       {{"label", "present"}, {"line", "present"}}},
      // The source and the target given by their parameters' names.
      {"        box = Square()\n"
       "        self.play(ReplacementTransform(label, target_mobject=box))\n",
       {{"label", "absent"}, {"box", "present"}}},
      {"        box = Square()\n"
       "        self.play(ReplacementTransform(mobject=label, target_mobject=box))\n",
       {{"label", "absent"}, {"box", "present"}}},
      {"        box = Square()\n        self.play(Transform(label, target_mobject=box))\n",
       {{"label", "present"}, {"box", "absent"}}},
  };
  for (const RootCase& c : cases) expect_roots(head, c);

  const std::string replaced =
      "        self.play(ReplacementTransform(label, Brace(line, DOWN)))\n";
  const TempProject project({{"scenes.py", head + replaced}});
  const RunResult r = run_vesk({"static-facts"}, {.cwd = project.root()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto document = vesk::util::json::parse(r.out);
  ASSERT_TRUE(document.ok());
  const auto& plays = *document->get("plays")->as_array();
  ASSERT_EQ(plays.size(), 1u);
  const auto& membership = *plays.front().get("membership");
  EXPECT_EQ(*membership.get("during")->get("status")->as_string(), "known");
  EXPECT_EQ(membership.get("during")->get("entries")->as_array()->size(), 2u);
}

TEST(StaticFactsE2e, RealProjectsGiveValidDocuments) {
  const auto corpus = vesk::testing::corpus_root();
  if (!corpus) GTEST_SKIP() << "no corpus";
  for (const fs::path& project :
       {*corpus / "manim-ce" / "example_scenes", *corpus / "manim-for-economics"}) {
    SCOPED_TRACE(project.string());
    const RunResult r = run_vesk({"static-facts", project.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto document = vesk::util::json::parse(r.out);
    ASSERT_TRUE(document.ok()) << document.error().to_string();
    EXPECT_FALSE(document->get("scenes")->as_array()->empty());
  }
}

}  // namespace
