#include <gtest/gtest.h>

#include <sstream>

#include "semantic/interpreter/inline.hpp"
#include "semantic/interpreter/support.hpp"
#include "semantic/summaries/summarize.hpp"

namespace {

using namespace vesk::semantic::interpreter;
using vesk::semantic::heap::AllocationSite;
using vesk::semantic::heap::Cardinality;
using vesk::semantic::heap::SceneState;
using vesk::testing::Files;
using vesk::testing::Interpreted;

const ObjectId kScene{{0, 0, 1}, {}, Cardinality::Singleton};

// Runs `m.S.construct` as a scene run would, and returns its exit state.
AbstractState run_construct(const Interpreted& project, RunRecording& recording) {
  InterpreterContext context = project.context_for("m.S.construct", recording);
  context.scene_object = kScene;
  AbstractState entry;
  entry.heap.join_scene(kScene, SceneState{});
  entry.locals.emplace("self", Value::self_ref());
  return exec::run_to_fixed_point(context, project.definitions().at("m.S.construct").body, entry);
}

AllocationSite site_of(const Interpreted& project, std::string_view text, int occurrence = 0) {
  const auto& file = project.project().sources.files.at(0);
  std::size_t at = 0;
  for (int i = 0; i <= occurrence; ++i) {
    at = file.text.find(text, i == 0 ? 0 : at + 1);
    EXPECT_NE(at, std::string::npos) << text;
  }
  return {0, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + text.size())};
}

constexpr const char* kHeader =
    "from manim import *\n"
    "class Dot2(VMobject):\n"
    "    pass\n";

TEST(Inlining, ArgumentsBindAsTheHelperDeclaresThem) {
  struct Case {
    const char* call;
    const char* expected;  // the local the call's value is, or "" for Opaque
  };
  const std::vector<Case> cases = {
      {"self.second(o1, o2)", "o2"},
      {"self.second(o1, o2, o3)", "o2"},
      {"self.second(o1)", ""},      // the default is not evaluated
      {"self.second(b=o1)", "o1"},  // a keyword fills its slot
      {"self.second(o1, b=o3)", "o3"},
      // Behind a splat no parameter is bound to one object: each may hold any argument.
      {"self.second(*items, o2)", ""},
      {"self.second(o1, o2, **extra)", "o2"},
      {"self.first(o1)", "o1"},
      {"self.itself(o1)", "self"},
      {"self.keyword_only(o1, k=o2)", ""},
      {"self.returns_self_param(self=o1)", "self"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const Interpreted project(Files{{"m.py", std::string(kHeader) +
                                                 "class S(Scene):\n"
                                                 "    def second(self, a, b=None):\n"
                                                 "        return b\n"
                                                 "    def first(self, a):\n"
                                                 "        return a\n"
                                                 "    def itself(self, a):\n"
                                                 "        return self\n"
                                                 "    def keyword_only(self, a, *, k):\n"
                                                 "        return k\n"
                                                 "    def returns_self_param(self):\n"
                                                 "        return self\n"
                                                 "    def construct(self):\n"
                                                 "        o1 = Dot2()\n"
                                                 "        o2 = Dot2()\n"
                                                 "        o3 = Dot2()\n"
                                                 "        x = " +
                                                 c.call + "\n"}},
                              &vesk::testing::base_profile(), true);
    RunRecording recording;
    const AbstractState exit = run_construct(project, recording);
    const Value& x = exit.locals.at("x");
    if (std::string_view(c.expected).empty()) {
      EXPECT_TRUE(x.is(Value::Kind::Opaque));
    } else if (std::string_view(c.expected) == "self") {
      EXPECT_EQ(x, Value::self_ref());
    } else {
      EXPECT_EQ(x, exit.locals.at(c.expected));
    }
    EXPECT_TRUE(recording.inline_fallbacks.empty());
  }
}

TEST(Inlining, FreshReturnsLiveInTheCallersContext) {
  const Interpreted project(Files{{"m.py", std::string(kHeader) + "class S(Scene):\n"
                                                                  "    def make(self):\n"
                                                                  "        self.made = Dot2()\n"
                                                                  "        return self.made\n"
                                                                  "    def construct(self):\n"
                                                                  "        x = self.make()\n"}},
                            &vesk::testing::base_profile(), true);
  RunRecording recording;
  const AbstractState exit = run_construct(project, recording);
  const Value& x = exit.locals.at("x");
  ASSERT_TRUE(x.is(Value::Kind::Object));
  EXPECT_EQ(x.object_id().site, site_of(project, "Dot2()", 0));
  EXPECT_EQ(x.object_id().context.frame_list(),
            std::vector<AllocationSite>{site_of(project, "self.make()")});
  // The helper's assignment to `self` reaches the caller, recorded at the helper's statement.
  EXPECT_EQ(exit.self_attributes.at("made"), x);
  ASSERT_FALSE(recording.events.empty());
  EXPECT_EQ(recording.events.back().site, site_of(project, "self.made", 0));
}

TEST(Inlining, RecursionFallsBackToTheSummary) {
  for (const char* module : {"class S(Scene):\n"
                             "    def again(self):\n"
                             "        self.again()\n"
                             "    def construct(self):\n"
                             "        self.again()\n",
                             "def again():\n"
                             "    again()\n"
                             "class S(Scene):\n"
                             "    def construct(self):\n"
                             "        again()\n"}) {
    const Interpreted project(Files{{"m.py", std::string("from manim import *\n") + module}},
                              &vesk::testing::base_profile(), true);
    const SceneAnalysis scene = project.scene("m.S");
    ASSERT_EQ(scene.inline_fallbacks.size(), 1u) << module;
    const InlineFallback& fallback = scene.inline_fallbacks.front();
    EXPECT_EQ(fallback.reason, FallbackReason::Recursion);
    EXPECT_EQ(project.text(fallback.site).find("again()") != std::string_view::npos, true);
    EXPECT_LT(fallback.site.start, project.definitions().at(fallback.callee).site.end);
    EXPECT_GE(fallback.site.start, project.definitions().at(fallback.callee).site.start);
  }
}

std::string helper_chain(int helpers) {
  std::ostringstream text;
  text << "from manim import *\nclass S(Scene):\n    def construct(self):\n        self.h1()\n";
  for (int i = 1; i <= helpers; ++i) {
    text << "    def h" << i << "(self):\n";
    text << "        self.count" << i << " = " << i << "\n";
    // A loop and a branch give every helper a fixed point of several passes.
    text << "        for k in range(2):\n            if k:\n                self.flag = k\n";
    if (i < helpers) text << "        self.h" << i + 1 << "()\n";
  }
  return text.str();
}

// Nested helpers are inlined up to the cap, the next one falls back; the nested runs are not
// repeated per pass of every enclosing helper.
TEST(Inlining, FortyNestedHelpersHitTheDepthCapOnce) {
  const Interpreted project(Files{{"m.py", helper_chain(40)}}, &vesk::testing::base_profile(),
                            true);
  // Exponential re-running would take hours: the test's time limit catches it.
  const SceneAnalysis scene = project.scene("m.S");
  ASSERT_EQ(scene.inline_fallbacks.size(), 1u);
  EXPECT_EQ(scene.inline_fallbacks.front().callee, "m.S.h33");
  EXPECT_EQ(scene.inline_fallbacks.front().reason, FallbackReason::DepthCap);
  EXPECT_EQ(project.text(scene.inline_fallbacks.front().site), "self.h33()");
}

// Helpers that each call the next twice from a loop: every level doubles the work of the one
// below, in the inlined runs and in the summaries alike.
std::string doubling_chain(int helpers) {
  std::ostringstream text;
  text << "from manim import *\n";
  for (int i = 0; i < helpers; ++i) {
    text << "def f" << i << "(scene, m):\n";
    if (i + 1 == helpers) {
      text << "    scene.add(m)\n";
      continue;
    }
    text << "    for k in range(3):\n        f" << i + 1 << "(scene, m)\n";
    text << "        if k:\n            m = Square()\n";
    text << "            scene.play(m.animate.shift(UP))\n";
    text << "        f" << i + 1 << "(scene, m)\n";
  }
  text << "class S(Scene):\n    def construct(self):\n        m = Circle()\n";
  text << "        f0(self, m)\n        self.play(FadeIn(m))\n";
  return text.str();
}

// The scene's helper budget and the summaries' event bound keep the work polynomial: helpers
// fall back to their summaries before the depth cap, and no summary outgrows its bound.
TEST(Inlining, DoublingHelperChainsStayWithinTheBudget) {
  const Interpreted project(Files{{"m.py", doubling_chain(40)}}, &vesk::testing::base_profile(),
                            true);
  bool bounded = false;
  for (const auto& [name, summary] : project.summaries().summaries) {
    EXPECT_LE(summary.events.size(), vesk::semantic::summaries::kMaxSummaryEvents + 1) << name;
    bounded |= !summary.converged;
  }
  EXPECT_TRUE(bounded);
  const SceneAnalysis scene = project.scene("m.S");
  ASSERT_FALSE(scene.inline_fallbacks.empty());
  for (const InlineFallback& fallback : scene.inline_fallbacks)
    EXPECT_EQ(fallback.reason, FallbackReason::DepthCap);
  // The budget ran out before the stack grew to the depth cap.
  EXPECT_NE(scene.inline_fallbacks.front().callee, "m.f32");
  EXPECT_EQ(scene.plays.empty(), false);
}

// A helper that adds a fresh object, called again and again: every call walks the scene's
// families, which grow by one each time. Walks over small scenes are free; past that they count
// against the budget, and the calls that find it spent fall back to the summary.
TEST(Inlining, TheBudgetCountsWalksOverALargeScene) {
  struct Case {
    int calls;
    bool falls_back;
  };
  for (const Case& c : {Case{200, false}, Case{1000, true}}) {
    std::ostringstream text;
    text << "from manim import *\ndef h(scene, m):\n    scene.add(m)\n";
    text << "class S(Scene):\n    def construct(self):\n";
    for (int k = 0; k < c.calls; ++k) text << "        h(self, Dot())\n";
    const Interpreted project(Files{{"m.py", text.str()}}, &vesk::testing::base_profile(), true);
    const SceneAnalysis scene = project.scene("m.S");
    EXPECT_EQ(!scene.inline_fallbacks.empty(), c.falls_back) << c.calls;
    for (const InlineFallback& fallback : scene.inline_fallbacks)
      EXPECT_EQ(fallback.reason, FallbackReason::DepthCap);
  }
}

}  // namespace

// A def or lambda of `construct` runs on construct's locals where construct calls it; called
// from elsewhere it is not followed, and what it is given may then be in the scene.
TEST(Inlining, LocalDefsAndLambdasRunWhereTheirMakerCallsThem) {
  struct Case {
    const char* body;
    const char* local;          // the local whose value is checked
    const char* expected;  // "object", "o1", "opaque holding/without o1", "untouched" or o1's
                           // scene state
  };
  const std::vector<Case> cases = {
      {"        make = lambda: Dot2()\n        x = make()\n", "x", "object"},
      {"        def show(m):\n            self.add(m)\n        show(o1)\n", "o1", "in scene"},
      {"        show = lambda m: self.add(m)\n        show(o1)\n", "o1", "in scene"},
      {"        def recolor(m):\n            m.set_color(RED)\n        recolor(o1)\n", "o1",
       "not in scene"},
      // A def called by a helper runs outside its maker: the helper's call may show o1.
      {"        def show(m):\n            self.add(m)\n        self.apply(show, o1)\n", "o1",
       "maybe in scene"},
      // Recursion is not followed, and this def never reaches the scene.
      {"        def walk(m):\n            walk(m)\n        walk(o1)\n", "o1", "not in scene"},
      // What the def rebinds or appends to reaches construct's names.
      {"        x = o2\n        def rebind():\n            nonlocal x\n            x = o1\n"
       "        rebind()\n",
       "x", "opaque holding o1"},
      {"        x = []\n        def keep(m):\n            x.append(m)\n        keep(o1)\n", "x",
       "opaque holding o1"},
      // A keyword-only or starred parameter is the def's own name: the caller's stays as it was.
      {"        x = []\n        def keep(*, x):\n            pass\n        keep(x=o1)\n", "x",
       "opaque without o1"},
      {"        x = []\n        def keep(*x):\n            pass\n        keep(o1)\n", "x",
       "opaque without o1"},
      // A def that gives one object on every path gives that object; one that may give another
      // value, end without a return, or make a generator gives an opaque value.
      {"        def make():\n            return Dot2()\n        x = make()\n", "x", "object"},
      {"        def pick():\n            y = o1\n            return y\n        x = pick()\n", "x",
       "o1"},
      {"        def pick(c):\n            if c:\n                return o1\n            return o2\n"
       "        x = pick(len(o2))\n",
       "x", "opaque holding o1"},
      {"        def pick(c):\n            if c:\n                return o1\n"
       "        x = pick(len(o2))\n",
       "x", "opaque holding o1"},
      {"        def pick():\n            yield o2\n            return o1\n"
       "        x = pick()\n",
       "x", "opaque holding o1"},
      // Run elsewhere, a def reaches what the defs it calls captured, not what those it only
      // hands on did; and it gives back what its returns are made of.
      {"        f = lambda m: m.move_to(o1)\n        def show(m):\n            m.add_updater(f)\n"
       "            self.add(m)\n        self.apply(show, o2)\n",
       "o1", "untouched"},
      {"        f = lambda: o1.set_color(RED)\n        def keep(m):\n            self.kept = f\n"
       "        self.apply(keep, o2)\n",
       "o1", "untouched"},
      {"        f = lambda: o1\n        def show(m):\n            self.add(f())\n"
       "        self.apply(show, o2)\n",
       "o1", "maybe in scene"},
      {"        def make():\n            o1.shift(UP)\n            return Dot2()\n"
       "        x = self.give(make)\n",
       "x", "opaque without o1"},
      {"        def make():\n            return o1\n        x = self.give(make)\n", "x",
       "opaque holding o1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const Interpreted project(Files{{"m.py", std::string(kHeader) +
                                                 "class S(Scene):\n"
                                                 "    def apply(self, f, m):\n"
                                                 "        f(m)\n"
                                                 "    def give(self, f):\n"
                                                 "        return f()\n"
                                                 "    def construct(self):\n"
                                                 "        o1 = Dot2()\n"
                                                 "        o2 = Dot2()\n" +
                                                 c.body}},
                              &vesk::testing::base_profile(), true);
    RunRecording recording;
    const AbstractState exit = run_construct(project, recording);
    const Value& value = exit.locals.at(c.local);
    const std::string_view expected = c.expected;
    if (expected == "object") {
      EXPECT_TRUE(value.is(Value::Kind::Object));
    } else if (expected == "o1") {
      EXPECT_EQ(value, exit.locals.at("o1"));
    } else if (expected == "opaque without o1") {
      ASSERT_TRUE(value.is(Value::Kind::Opaque));
      EXPECT_FALSE(value.reach().contains(exit.locals.at("o1").object_id()));
    } else if (expected == "opaque holding o1") {
      ASSERT_TRUE(value.is(Value::Kind::Opaque));
      EXPECT_TRUE(value.reach().contains(exit.locals.at("o1").object_id()));
    } else if (expected == "untouched") {
      ASSERT_TRUE(value.is(Value::Kind::Object));
      const auto* object = exit.heap.get(value.object_id());
      ASSERT_NE(object, nullptr);
      EXPECT_EQ(object->scene_root, TriState::No);
      EXPECT_EQ(object->updaters_suspended, TriState::No);
    } else {
      ASSERT_TRUE(value.is(Value::Kind::Object));
      const auto* object = exit.heap.get(value.object_id());
      ASSERT_NE(object, nullptr);
      const TriState root = expected == "in scene"       ? TriState::Yes
                            : expected == "maybe in scene" ? TriState::Maybe
                                                           : TriState::No;
      EXPECT_EQ(object->scene_root, root);
    }
  }
}

// A local def called again from an entry it ran from before, having changed and recorded
// nothing, is replayed: the scene's analysis is what running it again gives, but for the
// snapshots and statement states of its body, which are those of the run it replays.
TEST(Inlining, ALocalDefThatChangedNothingReplaysFromAnEqualEntry) {
  struct Case {
    const char* body;
    std::uint64_t replays;
  };
  const std::vector<Case> cases = {
      {"        def f(m):\n            a = 1\n            b = m\n            return 0\n"
       "        f(d)\n        f(d)\n        x = f(d)\n",
       2},
      {"        g = lambda m: 1\n        g(d)\n        g(d)\n", 1},
      // Another argument is another entry; a name bound between the calls too.
      {"        def f(m):\n            a = m\n        f(d)\n        f(e)\n        f(d)\n"
       "        y = 1\n        f(d)\n        f(d)\n",
       2},
      // A def that changes the state, records an event, makes an object, gives one back,
      // reads a loop's iterable or builds an animation runs at each call.
      {"        def f(m):\n            m.shift(UP)\n        f(d)\n        f(d)\n", 0},
      {"        def f(m):\n            self.add(m)\n        f(d)\n        f(d)\n", 0},
      {"        def f():\n            return Dot()\n        f()\n        f()\n", 0},
      {"        def f():\n            return d\n        x = f()\n        x = f()\n", 0},
      {"        def f(m):\n            for k in [m]:\n                a = k\n        f(d)\n"
       "        f(d)\n",
       0},
      {"        b = d.animate\n        def f():\n            b.shift(UP)\n        f()\n        f()\n",
       0},
      {"        def f(m):\n            self.play(FadeIn(m))\n        f(d)\n        f(d)\n", 0},
      // A def that calls a def of its own runs that one: both run at each call.
      {"        def f(m):\n            def g():\n                a = 1\n            g()\n"
       "        f(d)\n        f(d)\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const Interpreted project(Files{{"m.py", std::string(kHeader) +
                                                 "class S(Scene):\n"
                                                 "    def construct(self):\n"
                                                 "        d = Dot()\n"
                                                 "        e = Dot()\n"
                                                 "        self.add(d)\n" +
                                                 c.body + "        self.wait(1)\n"}});
    FamilyShortcuts runs{.replays_on = false};
    FamilyShortcuts replays;
    const SceneAnalysis full = project.scene("m.S", &runs);
    const SceneAnalysis replayed = project.scene("m.S", &replays);
    EXPECT_EQ(runs.local_replays, 0u);
    EXPECT_EQ(replays.local_replays, c.replays);
    SceneAnalysis a = full;
    SceneAnalysis b = replayed;
    for (SceneAnalysis* s : {&a, &b}) {
      s->snapshots.clear();
      s->statement_states.clear();
      s->snapshot_index = {};
    }
    EXPECT_TRUE(a == b);
    // Each snapshot replayed is one that was taken, and the last one in force anywhere is alike.
    const auto taken = [](const SceneAnalysis& s, const StateSnapshot& snapshot) {
      return std::find(s.snapshots.begin(), s.snapshots.end(), snapshot) != s.snapshots.end();
    };
    for (const StateSnapshot& snapshot : full.snapshots) EXPECT_TRUE(taken(replayed, snapshot));
    for (const StateSnapshot& snapshot : replayed.snapshots) EXPECT_TRUE(taken(full, snapshot));
    for (const StatementState& state : full.statement_states) {
      EXPECT_EQ(full.state_before(state.site.file, state.site.start),
                replayed.state_before(state.site.file, state.site.start));
      const StateSnapshot* x = full.snapshot_in_force(state.site.file, state.site.end);
      const StateSnapshot* y = replayed.snapshot_in_force(state.site.file, state.site.end);
      ASSERT_EQ(x == nullptr, y == nullptr);
      if (x != nullptr) {
        EXPECT_TRUE(*x == *y);
      }
    }
    if (c.replays != 0) {
      EXPECT_LT(replayed.snapshots.size(), full.snapshots.size());
    }
  }
}
