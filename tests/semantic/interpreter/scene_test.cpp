/*
 * Runs the scene analysis on Python sources and checks its result: which lifecycle methods ran,
 * the heap at the end, the snapshots taken on the way and the state before a given offset. Most
 * tests build an Interpreted project, ask it for a scene by qualified name and read the
 * SceneAnalysis that comes back; one feeds hand-made effects to scene_events instead. Others press
 * on size, with thousands of statements on a small stack, and on judgements shared between scenes
 * of one project, where the order of the scenes must not change the answers.
 */
#include <gtest/gtest.h>

#include <optional>

#include "semantic/interpreter/support.hpp"
#include "support/thread.hpp"

namespace {

using namespace vesk::semantic::interpreter;
using vesk::semantic::heap::Cardinality;
using vesk::semantic::heap::InvocationContext;
using vesk::semantic::heap::Num;
using vesk::semantic::heap::Presence;
using vesk::semantic::heap::TriState;
using vesk::semantic::summaries::MutationKind;
using vesk::testing::Files;
using vesk::testing::Interpreted;

// Reads the flag as it stands after the last method. The scene must have a state in the final
// heap, as the pointer is used without a check.
TriState always_update(const SceneAnalysis& scene) {
  return scene.final_heap.scene(scene.scene_object)->always_update_mobjects;
}

TEST(SceneAnalysis, LifecycleMethodsAlongTheMro) {
  const Interpreted project(Files{{"s.py",
                                   "from manim import *\n"
                                   "class Base(Scene):\n"
                                   "    def setup(self):\n"
                                   "        self.flag = True\n"
                                   "        local = True\n"
                                   "    def construct(self):\n"
                                   "        self.always_update_mobjects = self.flag\n"
                                   "class Inherits(Base):\n"
                                   "    pass\n"
                                   "class Overrides(Base):\n"
                                   "    def construct(self):\n"
                                   "        self.always_update_mobjects = local\n"
                                   "    def tear_down(self):\n"
                                   "        pass\n"
                                   "class Nothing(Scene):\n"
                                   "    x = 1\n"}});
  const SceneAnalysis inherits = project.scene("s.Inherits");
  // The order holds project classes only, so manim's Scene is absent and its absence does not make
  // the order incomplete.
  EXPECT_EQ(inherits.mro.to_vector(), (std::vector<std::string>{"s.Inherits", "s.Base"}));
  EXPECT_FALSE(inherits.mro_incomplete);
  EXPECT_EQ(inherits.kind, SceneKind::Scene);
  EXPECT_EQ(project.text(inherits.scene_object.site).substr(0, 20), "class Inherits(Base)");
  EXPECT_EQ(inherits.scene_object.cardinality, Cardinality::Singleton);
  // The base's setup and construct ran, in that order, and the self attribute flowed on.
  ASSERT_EQ(inherits.snapshots.size(), 5U);
  EXPECT_EQ(project.text(inherits.snapshots[0].function_site).substr(0, 15), "def setup(self)");
  // An entry snapshot has an empty site at the start of its function, which tells it apart from
  // the snapshot of a statement.
  EXPECT_EQ(inherits.snapshots[0].site.start, inherits.snapshots[0].function_site.start);
  EXPECT_EQ(inherits.snapshots[0].site.end, inherits.snapshots[0].site.start);
  EXPECT_EQ(project.text(inherits.snapshots[3].function_site).substr(0, 19), "def construct(self)");
  // Yes is possible only if setup ran first: construct copies self.flag, which setup set to True.
  EXPECT_EQ(always_update(inherits), TriState::Yes);
  // The map is sorted by method name, so construct comes before setup here although it ran later.
  EXPECT_EQ((std::vector<std::string>{inherits.super_calls.begin()->first,
                                      std::next(inherits.super_calls.begin())->first}),
            (std::vector<std::string>{"construct", "setup"}));

  // The class's own construct wins; setup's locals never reach it.
  const SceneAnalysis overrides = project.scene("s.Overrides");
  // Nothing in construct binds local, so its value is unknown and the flag becomes Maybe. If the
  // locals of setup leaked over, the answer would be Yes.
  EXPECT_EQ(always_update(overrides), TriState::Maybe);
  // The inherited setup together with the class's own construct and tear_down.
  EXPECT_EQ(overrides.super_calls.size(), 3U);
  // The phase stays at that of the last method run.
  EXPECT_EQ(overrides.final_heap.scene(overrides.scene_object)->phase, InvocationContext::TearDown);

  const SceneAnalysis nothing = project.scene("s.Nothing");
  // Without a lifecycle method in the project nothing is run or recorded, yet the scene still gets
  // its initial state, checked below.
  EXPECT_TRUE(nothing.super_calls.empty());
  EXPECT_TRUE(nothing.snapshots.empty());
  EXPECT_TRUE(nothing.events.empty());
  const auto* initial = nothing.final_heap.scene(nothing.scene_object);
  ASSERT_NE(initial, nullptr);
  EXPECT_EQ(initial->kind, vesk::semantic::summaries::KindSet::known({"s.Nothing"}));
  EXPECT_EQ(initial->elapsed, Num::exact_int(0));
  EXPECT_EQ(initial->phase, InvocationContext::SceneInit);
}

TEST(SceneAnalysis, SuperInitMarkersAndTheAlwaysUpdateKeyword) {
  const Interpreted project(Files{{"s.py",
                                   "from manim import *\n"
                                   "class OnePath(Scene):\n"
                                   "    def __init__(self, **kwargs):\n"
                                   "        if kwargs:\n"
                                   "            super().__init__(**kwargs)\n"
                                   "class Never(Scene):\n"
                                   "    def __init__(self):\n"
                                   "        self.section = 2\n"
                                   "class Keyword(Scene):\n"
                                   "    def __init__(self):\n"
                                   "        super().__init__(always_update_mobjects=True)\n"
                                   "class Splat(Scene):\n"
                                   "    def __init__(self, **kwargs):\n"
                                   "        super().__init__(**kwargs)\n"
                                   "class Plain(Scene):\n"
                                   "    def __init__(self):\n"
                                   "        super().__init__()\n"}});
  // marker says whether the method surely, maybe or never calls its super version; always is the
  // flag that the scene ends up with.
  struct Case {
    std::string scene;
    std::uint8_t marker;
    TriState always;
  };
  // OnePath calls super on one branch only, which makes the marker Maybe. Splat surely calls it,
  // but kwargs may or may not carry always_update_mobjects, so there only the flag is Maybe. Never
  // and Plain pass no keyword and keep the default, No.
  const std::vector<Case> cases = {
      {"s.OnePath", AbstractState::kMaybe, TriState::Maybe},
      {"s.Never", AbstractState::kNo, TriState::No},
      {"s.Keyword", AbstractState::kYes, TriState::Yes},
      {"s.Splat", AbstractState::kYes, TriState::Maybe},
      {"s.Plain", AbstractState::kYes, TriState::No},
  };
  for (const Case& c : cases) {
    const SceneAnalysis scene = project.scene(c.scene);
    // at() throws if __init__ has no entry, so kNo has to be stored for a method that ran without
    // calling super; a missing entry is not the same thing.
    EXPECT_EQ(scene.super_calls.at("__init__"), c.marker) << c.scene;
    EXPECT_EQ(always_update(scene), c.always) << c.scene;
  }
}

TEST(SceneAnalysis, KindsAndIncompleteOrders) {
  const Interpreted project(Files{{"s.py",
                                   "from manim import *\n"
                                   "class Moving(MovingCameraScene):\n"
                                   "    pass\n"
                                   "class Deep(ThreeDScene):\n"
                                   "    pass\n"
                                   "class Both(Moving, Deep):\n"
                                   "    pass\n"
                                   "class Unresolved(make_scene(), Scene):\n"
                                   "    def construct(self):\n"
                                   "        self.a = 1\n"
                                   "class Loop1(Loop2, Scene):\n"
                                   "    pass\n"
                                   "class Loop2(Loop1):\n"
                                   "    def construct(self):\n"
                                   "        pass\n"}});
  EXPECT_EQ(project.scene("s.Moving").kind, SceneKind::MovingCamera);
  EXPECT_EQ(project.scene("s.Deep").kind, SceneKind::ThreeD);
  // Its bases bring two different kinds, moving camera and 3D, and neither one may be picked over
  // the other.
  EXPECT_EQ(project.scene("s.Both").kind, SceneKind::Unknown);
  const SceneAnalysis unresolved = project.scene("s.Unresolved");
  EXPECT_EQ(unresolved.kind, SceneKind::Unknown);
  EXPECT_TRUE(unresolved.mro_incomplete);
  // The order shrinks to the class itself even though Scene is named as its second base: one
  // unresolved base spoils the whole order.
  EXPECT_EQ(unresolved.mro.to_vector(), (std::vector<std::string>{"s.Unresolved"}));
  EXPECT_EQ(unresolved.super_calls.size(), 1U);  // its own construct still runs
  const SceneAnalysis loop = project.scene("s.Loop1");
  // Loop1 and Loop2 derive from each other, so no order exists and the search does not go on to
  // Loop2.
  EXPECT_TRUE(loop.mro_incomplete);
  EXPECT_TRUE(loop.super_calls.empty());  // the base's construct is not found
}

TEST(SceneAnalysis, StateBeforeAStatementJoinsEveryPath) {
  const Interpreted project(Files{{"s.py",
                                   "from manim import *\n"
                                   "class S(Scene):\n"
                                   "    def construct(self):\n"
                                   "        if cond:\n"
                                   "            self.always_update_mobjects = True\n"
                                   "        else:\n"
                                   "            self.always_update_mobjects = False\n"
                                   "        self.wait()\n"}});
  const SceneAnalysis scene = project.scene("s.S");
  const std::string& text = project.project().sources.files[0].text;
  // Skips the 5 characters of "self.", which puts the offset inside the statement, on wait.
  const auto at = static_cast<std::uint32_t>(text.find("self.wait()") + 5);
  // The last snapshot before the statement holds the else branch only.
  const StateSnapshot* last = nullptr;
  // Takes the latest snapshot that ends by the offset. The branches are stored one after the
  // other, so this alone would miss the if branch.
  for (const auto& snapshot : scene.snapshots) {
    if (snapshot.site.end <= at) last = &snapshot;
  }
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->heap.scene(scene.scene_object)->always_update_mobjects, TriState::No);
  // Yes from the if branch joined with No from the else branch gives Maybe.
  const auto before = scene.state_before(0, at);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->scene(scene.scene_object)->always_update_mobjects, TriState::Maybe);
  // Nothing has run before offset 0, and file 1 is not part of this project, so both queries must
  // come back empty.
  EXPECT_FALSE(scene.state_before(0, 0));
  EXPECT_FALSE(scene.state_before(1, at));
}

TEST(SceneAnalysis, LongBodiesAndElifChainsStayOffTheCallStack) {
  constexpr int kStatements = 5000;
  constexpr int kBranches = 2900;  // CPython 3.12 parses no more than about 2,950
  std::string source =
      "from manim import *\n"
      "class S(Scene):\n"
      "    def setup(self):\n";
  // Only 50 different attributes are written, so the state stays small while the number of
  // statements grows.
  for (int i = 0; i < kStatements; ++i)
    source += "        self.a" + std::to_string(i % 50) + " = x\n";
  source += "    def construct(self):\n        if k == 0:\n            self.v = 0\n";
  for (int i = 1; i < kBranches; ++i)
    source += "        elif k == " + std::to_string(i) +
              ":\n            self.v = " + std::to_string(i) + "\n";
  source += "        self.wait()\n";
  const Interpreted project(Files{{"s.py", source}});
  // Filled in by the other thread. The project is built here, on the normal stack, so that only
  // the analysis is held to the 512 KiB; the assertion after it shows that a result was really
  // stored.
  std::optional<SceneAnalysis> scene;
  // Far too small a stack for recursion per statement or block.
  vesk::testing::on_thread_with_stack(512 * 1024, [&] { scene.emplace(project.scene("s.S")); });
  ASSERT_TRUE(scene);
  // A snapshot per statement and one per method start; every branch recorded once.
  EXPECT_EQ(scene->snapshots.size(), std::size_t{2 + kStatements + kBranches + 1});
  std::size_t branch_sets = 0;
  // setup writes only names that begin with self.a, so this text matches the branch assignments
  // alone. A branch that was run twice would push the count above 2900.
  for (const StateSnapshot& snapshot : scene->snapshots) {
    if (project.text(snapshot.site).starts_with("self.v = ")) ++branch_sets;
  }
  EXPECT_EQ(branch_sets, std::size_t{kBranches});
  const std::string& text = project.project().sources.files[0].text;
  const auto before = scene->state_before(0, static_cast<std::uint32_t>(text.rfind("self.wait()")));
  ASSERT_TRUE(before);
}

TEST(SceneEvents, RecordedEffectsInTheRulesVocabulary) {
  // Three ids with different sites, so that an effect attached to the wrong object cannot compare
  // equal.
  const ObjectId scene{{0, 0, 100}, {}, Cardinality::Singleton};
  const ObjectId a{{0, 10, 11}, {}, Cardinality::Singleton};
  const ObjectId b{{0, 20, 21}, {}, Cardinality::Singleton};
  using R = RecordedEffect;
  using S = SceneEffect;
  // Pairs a recorded effect with the scene effect it must become, or with nothing if it yields no
  // event. The three flags of SceneAdd change places: recorded (f1, f2, f3) turn into (f1, f3,
  // f2), so (true, true, false) becomes (true, false, true). An updater effect with no object and
  // a true flag lands on the scene. RemoveChild is reported as a membership change of its first
  // object.
  const std::vector<std::pair<R, std::optional<S>>> table = {
      {{R::SceneAdd{{a, b}, true, true, false}}, S{S::SceneAdd{scene, {a, b}, true, false, true}}},
      {{R::SceneAdd{{a}, false, false, true}}, S{S::SceneAdd{scene, {a}, false, true}}},
      // A re-adding call keeps its flag when nothing was there to move.
      {{R::SceneAdd{{a}, false, true, false}}, S{S::SceneAdd{scene, {a}, false, false, true}}},
      {{R::SceneRemove{{b}}}, S{S::SceneRemove{scene, {b}}}},
      {{R::RemoveChild{a, b}}, S{S::Mutate{a, MutationKind::Membership}}},
      {{R::RegisterUpdater{std::nullopt, {}, true}}, S{S::RegisterUpdater{scene, {}}}},
      {{R::RegisterUpdater{a, {}, false}}, S{S::RegisterUpdater{a, {}}}},
      {{R::RemoveUpdater{a, {}, false}}, S{S::Mutate{a, MutationKind::Updaters}}},
      {{R::RemoveUpdater{std::nullopt, {}, true}}, S{S::Mutate{scene, MutationKind::Updaters}}},
      {{R::ClearUpdaters{b}}, S{S::Mutate{b, MutationKind::Updaters}}},
      {{R::GenerateTarget{a, b}}, S{S::Alloc{vesk::semantic::summaries::KindSet::unknown(), b}}},
      {{R::SaveState{a}}, std::nullopt},
      {{R::SetSelfAttr{"x", a, TriState::Maybe}}, std::nullopt},
      {{R::UnknownMutation{{a}, true}}, S{S::UnknownMutation{{a}}}},
      {{R::FixedRemoval{}},
       S{S::RendererDivergence{"fixed-object removal membership diverges between renderers", 2}}},
      {{R::PlayBegin{Num::exact_int(1), {a}, 3}}, S{S::PlayBegin{Num::exact_int(1), {a}, 3}}},
  };
  std::vector<RecordedEvent> recorded;
  std::vector<SceneEvent> expected;
  for (std::size_t i = 0; i < table.size(); ++i) {
    // The row number serves as the site, so a lost, doubled or reordered event shows up in the
    // comparison.
    const vesk::semantic::heap::AllocationSite site{0, static_cast<std::uint32_t>(i),
                                                    static_cast<std::uint32_t>(i)};
    // Alternates by row, so that a certainty which is fixed instead of copied from the recorded
    // event fails on half of the rows.
    const Presence certainty = i % 2 ? Presence::Maybe : Presence::Present;
    recorded.push_back({table[i].first, site, true, true, certainty});
    // Rows without a scene effect leave no gap: the expected list is shorter than the recorded
    // one, with the order kept.
    if (table[i].second) expected.push_back({*table[i].second, site, certainty});
  }
  EXPECT_EQ(scene_events(recorded, scene), expected);
}

// The index finds the snapshot that a scan from the last one finds, at every offset of every file:
// helpers in two files, a method run from two calls (the later run wins) and a loop body.
TEST(SceneAnalysis, SnapshotInForceMatchesTheScan) {
  const std::string helpers =
      "from manim import *\n"
      "def shift(m):\n"
      "    m.shift(UP)\n"
      "    return m\n";
  const std::string scene =
      "from manim import *\n"
      "from h import shift\n"
      "class A(Scene):\n"
      "    def grow(self, m):\n"
      "        self.add(m)\n"
      "        self.play(m.animate.scale(2))\n"
      "    def construct(self):\n"
      "        d = Dot()\n"
      "        def inner(x):\n"
      "            self.add(x)\n"
      "            return x\n"
      "        inner(d)\n"
      "        self.grow(d)\n"
      "        f = lambda: self.wait()\n"
      "        f()\n"
      "        for i in range(3):\n"
      "            self.play(shift(d).animate.shift(LEFT))\n"
      "        self.grow(Square())\n";
  const Interpreted project(Files{{"h.py", helpers}, {"s.py", scene}});
  const SceneAnalysis analysed = project.scene("s.A");
  ASSERT_GT(analysed.snapshots.size(), 10U);
  // Same snapshots, but with the index emptied, so that this copy has to answer by scanning.
  SceneAnalysis scanned = analysed;
  scanned.snapshot_index = {};
  std::size_t found = 0;
  // Two sources are given, so file 2 lies past them, and offsets run one beyond the end of the
  // longer source. Both ways of looking must agree there as well.
  for (vesk::source::FileId file = 0; file < 3; ++file) {
    for (std::uint32_t offset = 0; offset <= scene.size() + 1; ++offset) {
      const StateSnapshot* fast = analysed.snapshot_in_force(file, offset);
      const StateSnapshot* slow = scanned.snapshot_in_force(file, offset);
      // Agreement on null comes first, because the positions compared below need two valid
      // pointers.
      ASSERT_EQ(fast == nullptr, slow == nullptr) << file << ":" << offset;
      if (fast == nullptr) continue;
      ++found;
      // The snapshots live in two separate vectors, so positions are compared, not addresses.
      EXPECT_EQ(fast - analysed.snapshots.data(), slow - scanned.snapshots.data())
          << file << ":" << offset;
    }
  }
  // Without this the test would also pass if both sides found nothing anywhere.
  EXPECT_GT(found, 0U);
}

// What a body may change is judged once for the run and taken by every later scene of the
// thread where it holds: a module helper whose attribute read, item, iteration or unpacking may
// run a property, a special method, a generator or a `keys` of a module only some renders load
// may clear the dot's updaters in the scene whose render loads it, and in that one alone,
// whichever scene runs first.
TEST(SceneAnalysis, AJudgementKeptForTheRunHoldsWhereTheScenesRendersLoadWhatItAsked) {
  // what labels the case in failure messages, helper is the body of helpers.readiness and tidy is
  // the source of the module that may clear the updaters.
  struct Case {
    const char* what;
    const char* helper;
    const char* tidy;
  };
  const Case cases[] = {
      {"a property", "return m.ready",
       "class Tidy:\n    @property\n    def ready(self):\n        self.clear_updaters()\n"
       "        return 1\n"},
      {"a special method", "return m[0]",
       "class Tidy:\n    def __getitem__(self, i):\n        self.clear_updaters()\n"
       "        return 1\n"},
      {"a generator", "return list(m)",
       "def drain(m):\n    m.clear_updaters()\n    yield 1\n"},
      {"a mapping's keys", "return {**m}",
       "class Tidy:\n    def keys(self):\n        self.clear_updaters()\n        return []\n"},
  };
  // The two scenes differ only in their name and in the import of tidy. helpers.py never mentions
  // tidy, so that import is the only thing that can bring its code into play. The helper is
  // reached as the key function of sorted, with the dot as its argument.
  const auto scene_file = [](const char* name, bool loads) {
    return std::string("from manim import *\nimport helpers\n") + (loads ? "import tidy\n" : "") +
           "\n\nclass " + name +
           "(Scene):\n"
           "    def construct(self):\n"
           "        x = Dot()\n"
           "        x.add_updater(lambda m, dt: m.shift(dt * RIGHT))\n"
           "        self.add(x)\n"
           "        sorted([x], key=helpers.readiness)\n";
  };
  // Whether the updaters of the scene's dot may be gone at its end.
  const auto may_be_cleared = [](const SceneAnalysis& scene) {
    // Only the dot is given an updater, so the first object that has one is the dot. A possible
    // clear keeps the updater in the list and turns updaters_kept() to Maybe.
    for (const auto& [id, object] : scene.final_heap.objects) {
      if (!object->updaters.empty()) return object->updaters_kept() == TriState::Maybe;
    }
    // Reached only if no object holds an updater. The failure is recorded and false returned, so
    // that the remaining cases still run.
    ADD_FAILURE() << "no object holds the updater";
    return false;
  };
  for (const Case& c : cases) {
    // Both directions count: a judgement of "may clear" must not spill over to the scene without
    // tidy, and one of "does not clear" must not hide the clear in the scene that loads it.
    for (const bool first_loads : {true, false}) {
      SCOPED_TRACE(std::string(c.what) +
                   (first_loads ? ": the first scene loads it" : ": the second scene loads it"));
      // Both scenes come from the same project, so that the second can meet what was judged for
      // the first. A new project per round keeps the rounds apart.
      const Interpreted project(
          Files{{"a.py", scene_file("First", first_loads)},
                {"b.py", scene_file("Second", !first_loads)},
                {"helpers.py", std::string("def readiness(m):\n    ") + c.helper + "\n"},
                {"tidy.py", c.tidy}});
      // First has to be analysed before Second; swapping the two calls would undo what first_loads
      // varies.
      EXPECT_EQ(may_be_cleared(project.scene("a.First")), first_loads);
      EXPECT_EQ(may_be_cleared(project.scene("b.Second")), !first_loads);
    }
  }
}

// Whether the updater a `TracedPath` attached to itself as it was built may be gone at the
// scene's end: `remove_updater` of the path's own bound `update_path` surely takes it off, a
// callback the analysis cannot name may be it, another function is not; a clear made surely,
// maybe, through the family or not at all.
TEST(SceneAnalysis, TheUpdaterATracedPathAttachedToItself) {
  struct Case {
    const char* statements;
    TriState removed;
  };
  // Removal through a local name gives only Maybe, while the path's own attribute, even through
  // self.path, gives Yes. Clearing a group reaches the path as a family member, hence Maybe, and
  // recursive=False stops at the group, hence No. A lambda that is stored but not called changes
  // nothing. The default of False for flag does not settle the if, so the clear inside it counts
  // as Maybe.
  const Case cases[] = {
      {"path.remove_updater(path.update_path)\n", TriState::Yes},
      {"self.path = path\n        self.path.remove_updater(self.path.update_path)\n",
       TriState::Yes},
      {"own = path.update_path\n        path.remove_updater(own)\n", TriState::Maybe},
      {"path.remove_updater(Dot().update_path)\n", TriState::Maybe},
      {"path.remove_updater(lambda m, dt: None)\n", TriState::No},
      {"path.clear_updaters()\n", TriState::Yes},
      {"if flag:\n            path.clear_updaters()\n", TriState::Maybe},
      {"VGroup(path).clear_updaters()\n", TriState::Maybe},
      {"VGroup(path).clear_updaters(recursive=False)\n", TriState::No},
      {"np.vectorize(lambda m: m.clear_updaters())(path)\n", TriState::Maybe},
      {"stop = lambda: path.clear_updaters()\n", TriState::No},
      {"path.get_center()\n", TriState::No},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statements);
    // The text ends with the indentation of the method body, so a case starts without any; its
    // further lines must bring their own 8 or 12 spaces.
    const Interpreted project(Files{{"s.py", std::string("from manim import *\n"
                                                         "import numpy as np\n"
                                                         "class S(Scene):\n"
                                                         "    def construct(self, flag=False):\n"
                                                         "        path = TracedPath(ORIGIN)\n"
                                                         "        ") +
                                                 c.statements}});
    const SceneAnalysis scene = project.scene("s.S");
    // Stays empty if no TracedPath is found, which a plain TriState could not tell from No.
    std::optional<TriState> removed;
    for (const auto& [id, object] : scene.final_heap.objects) {
      // The path is recognised by the source text of the place that created it. A source holds one
      // such call, so one object matches.
      if (project.text(id.site).starts_with("TracedPath(")) removed = object->own_updater_removed;
    }
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ(*removed, c.removed);
  }
}

}  // namespace
