// The static-facts command end to end: its exit codes and errors, the same bytes on one CPU and
// eight and on a second run, and valid documents for the real projects of the corpus.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/corpus.hpp"
#include "support/e2e.hpp"
#include "util/json.hpp"

namespace {

namespace fs = std::filesystem;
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
      {"sum(c.shift(RIGHT).get_center()[0] for c in circles)",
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
    const TempProject project({{"scenes.py", text}});
    const RunResult r = run_vesk({"static-facts"}, {.cwd = project.root()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto document = vesk::util::json::parse(r.out);
    ASSERT_TRUE(document.ok());
    std::vector<std::string> found;
    for (const auto& risk : *document->get("renderer_risks")->as_array()) {
      const auto line =
          *risk.get("anchor")->get("unicode_span")->get("start")->get("line")->as_unsigned();
      if (*risk.get("kind")->as_string() == "active-updater" && line == kWaitLine)
        found.push_back(*risk.get("certainty")->as_string());
    }
    EXPECT_EQ(found, std::vector<std::string>{c.certainty});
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

// A stop condition of `None` is none, wherever it is given (a play sets its keywords on a lone
// `Wait`, so it replaces the wait's own); a wait that may stop early lasts from no time up to its
// length.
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
  };
  std::string text =
      "from manim import *\n\n\ndef done():\n    return True\n\n\n"
      "class Waits(Scene):\n    def construct(self):\n";
  constexpr std::uint64_t kFirstLine = 10;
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
