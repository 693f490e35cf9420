#include <gtest/gtest.h>

#include "cost/executions.hpp"
#include "cost/facts.hpp"
#include "cost/site_costs.hpp"
#include "scene_run.hpp"
#include "semantic/interpreter.hpp"
#include "support/index.hpp"

namespace vesk::cost {
namespace {

struct Scenes : testing_support::SceneRun {
  // "proven"/"maybe" for each play that runs the hot call, by the play's line.
  std::vector<std::string> plays_of(std::string_view hot) const {
    const ExecutionPlays plays = execution_plays(facts, site(hot));
    std::vector<std::string> out;
    const auto& file = project.sources.files[0];
    for (const auto* e : plays.proven) {
      out.push_back("proven:" + std::to_string(file.position_at(e->site.start).line));
    }
    for (const auto* e : plays.maybe) {
      out.push_back("maybe:" + std::to_string(file.position_at(e->site.start).line));
    }
    if (plays.unresolved) out.push_back("unresolved");
    return out;
  }
};

Scenes run_scene(const std::string& body) {
  return Scenes{testing_support::run_scenes(
      "from manim import *\nclass S(Scene):\n    def construct(self):\n" + body,
      {testing_support::profile_at(60)}, &testing::base_profile())};
}

using Lines = std::vector<std::string>;

TEST(ExecutionProof, UpdaterRunsUnlessItsHostIsAnimated) {
  const std::string setup = R"(        g = VGroup(Square())
        other = Circle()
        g.add_updater(lambda m: m.set_x(1))
        self.add(g, other)
)";
  // line 8 is the first statement after the setup
  EXPECT_EQ(run_scene(setup + "        self.play(FadeIn(other, run_time=2))\n").plays_of("m.set_x"),
            Lines{"proven:8"});
  EXPECT_EQ(run_scene(setup + "        self.play(g.animate.shift(UP))\n").plays_of("m.set_x"), Lines{});
  EXPECT_EQ(run_scene(setup + "        self.play(Rotate(g, suspend_mobject_updating=False))\n")
                .plays_of("m.set_x"),
            Lines{"proven:8"});
  // An animation the analysis cannot see into may animate a group holding the host it reaches,
  // and so may suspend the host's updaters; not one that reaches only other objects.
  EXPECT_EQ(run_scene(setup + "        self.play(make(VGroup(g, other)))\n").plays_of("m.set_x"),
            Lines{"maybe:8"});
  EXPECT_EQ(run_scene(setup + "        self.play(make(other))\n").plays_of("m.set_x"),
            Lines{"proven:8"});
  // Whether a play suspends the host's updaters: the keyword as given (to the animation, to
  // `.animate(...)`, to the play), else the class's default; Maybe where neither is known. A
  // splat is judged by the animations it names.
  const std::vector<std::pair<std::string, Lines>> cases = {
      {"self.play(g.animate(suspend_mobject_updating=False).shift(UP))", {"proven:8"}},
      {"self.play(g.animate(suspend_mobject_updating=True).shift(UP))", {}},
      {"self.play(g.animate(run_time=2).shift(UP))", {}},
      {"self.play(g.animate.shift(UP), suspend_mobject_updating=False)", {"proven:8"}},
      {"self.play(UpdateFromFunc(g, lambda m: None))", {"proven:8"}},
      {"self.play(UpdateFromFunc(g, lambda m: None, suspend_mobject_updating=True))", {}},
      {"self.play(g.animate(suspend_mobject_updating=flag).shift(UP))", {"maybe:8"}},
      {"self.play(g.animate(**opts).shift(UP))", {"maybe:8"}},
      {"self.play(Rotate(g, suspend_mobject_updating=flag))", {"maybe:8"}},
      {"self.play(Create(g, **opts))", {"maybe:8"}},
      {"self.play(*[FadeOut(c) for c in [other]])", {"proven:8"}},
      {"self.play(*[FadeOut(c) for c in [other]], *[g.animate.shift(UP)])", {"maybe:8"}},
      {"self.play(*[FadeOut(c) for c in [g]])", {"maybe:8"}},
      {"self.play(*[FadeOut(c) for c in [g]], suspend_mobject_updating=False)", {"proven:8"}},
      {"self.play(*anims)", {"maybe:8"}},
      // What a splat may hold suspends nothing for certain.
      {"self.play(*([Rotate(g)] if flag else [FadeOut(other)]))", {"maybe:8"}},
      // A composition's keyword leaves its members to their own settings: `Rotate` still
      // suspends its group for the whole play. A builder is a member, and the composition
      // suspends the group of its members' mobjects, or the one given; a succession suspends
      // each member's only in its turn, and nothing of its own.
      {"self.play(AnimationGroup(Rotate(g), suspend_mobject_updating=False))", {}},
      {"self.play(AnimationGroup(Rotate(g)), suspend_mobject_updating=False)", {"maybe:8"}},
      {"self.play(AnimationGroup(g.animate.shift(UP)))", {}},
      {"self.play(LaggedStart(UpdateFromFunc(g, lambda m: None)))", {}},
      {"self.play(AnimationGroup(UpdateFromFunc(g, lambda m: None), suspend_mobject_updating=False))",
       {"proven:8"}},
      {"self.play(AnimationGroup(other.animate.shift(UP), group=g))", {}},
      {"self.play(AnimationGroup(other.animate.shift(UP)))", {"proven:8"}},
      {"self.play(Succession(g.animate.shift(UP), other.animate.shift(UP)))", {"maybe:8"}},
      {"self.play(Succession(other.animate.shift(UP), group=g))", {"proven:8"}},
  };
  for (const auto& [play, expected] : cases)
    EXPECT_EQ(run_scene(setup + "        " + play + "\n").plays_of("m.set_x"), expected) << play;
}

TEST(ExecutionProof, WaitsRunUpdatersOnlyWhenDynamic) {
  const std::string setup = R"(        sq = Square()
        sq.add_updater(lambda m: m.set_x(1))
        self.add(sq)
)";
  EXPECT_EQ(run_scene(setup + "        self.wait()\n").plays_of("m.set_x"), Lines{});
  EXPECT_EQ(run_scene(setup + "        self.wait(1, frozen_frame=False)\n").plays_of("m.set_x"),
            Lines{"proven:7"});
  EXPECT_EQ(run_scene(setup + "        self.wait(1, frozen_frame=True)\n").plays_of("m.set_x"), Lines{});
}

TEST(ExecutionProof, ConditionalRegistrationIsOnlyPossible) {
  EXPECT_EQ(run_scene(R"(        sq = Square()
        if flag:
            sq.add_updater(lambda m: m.set_x(1))
        self.add(sq)
        self.play(FadeIn(Circle()))
)")
                .plays_of("m.set_x"),
            Lines{"maybe:8"});
}

// A removal, or a change the analysis does not follow that may take the updater off, counts
// from where it happens: the plays before it keep their proof, the play after it may run without
// the updater. Each changing statement beside its twin on another object, or one that only reads.
TEST(ExecutionProof, ARemovalUnprovesOnlyThePlaysAfterIt) {
  const std::string setup = R"(        a = Square()
        b = Circle()
        a.add_updater(lambda m: m.set_x(1))
        self.add(a, b)
        self.play(FadeIn(Star()))
        self.play(FadeIn(Dot()))
)";
  const Lines after{"proven:8", "proven:9", "maybe:11"};
  const Lines kept{"proven:8", "proven:9", "proven:11"};
  const std::vector<std::pair<std::string, Lines>> cases = {
      {"for m in (a, b): m.clear_updaters()", after},
      {"for m in (b,): m.clear_updaters()", kept},
      {"if flag: a.clear_updaters()", after},
      {"if flag: b.clear_updaters()", kept},
      {"a.remove_updater(pick())", after},
      {"b.remove_updater(pick())", kept},
      {"sorted([a, b], key=lambda q: q.clear_updaters() is None)", after},
      {"sorted([a, b], key=lambda q: q.get_x())", kept},
      {"list(map(lambda q: q.clear_updaters(), [a]))", after},
      {"list(map(lambda q: q.clear_updaters(), [b]))", kept},
  };
  for (const auto& [statement, expected] : cases) {
    const std::string body =
        setup + "        " + statement + "\n        self.play(FadeIn(Triangle()))\n";
    EXPECT_EQ(run_scene(body).plays_of("m.set_x"), expected) << statement;
  }
  // The scene's own updater, which only a removal at scene level takes off.
  const std::string on_scene = R"(        self.add_updater(lambda dt: probe())
        self.wait(1, frozen_frame=False)
        self.wait(1, frozen_frame=False)
)";
  EXPECT_EQ(run_scene(on_scene + "        self.remove_updater(pick())\n"
                                 "        self.wait(1, frozen_frame=False)\n")
                .plays_of("probe"),
            (Lines{"proven:5", "proven:6", "maybe:8"}));
  EXPECT_EQ(run_scene(on_scene + "        Dot().remove_updater(pick())\n"
                                 "        self.wait(1, frozen_frame=False)\n")
                .plays_of("probe"),
            (Lines{"proven:5", "proven:6", "proven:8"}));
}

TEST(ExecutionProof, UpdateFunctionsAndStopConditions) {
  const Scenes r = run_scene(R"(        sq = Square()
        anim = UpdateFromFunc(sq, lambda m: m.set_x(1), run_time=3)
        self.play(anim)
        self.play(anim)
        self.wait(stop_condition=lambda: probe())
)");
  EXPECT_EQ(r.plays_of("m.set_x"), (Lines{"proven:6", "proven:7"}));
  const ExecutionPlays updates = execution_plays(r.facts, r.site("m.set_x"));
  EXPECT_EQ(updates.proven[0]->duration, Num::exact_int(3));
  const ExecutionPlays stops = execution_plays(r.facts, r.site("probe"));
  ASSERT_EQ(stops.proven.size(), 1u);
  EXPECT_FALSE(stops.proven[0]->counts_keys);
  EXPECT_TRUE(stops.proven[0]->is_wait);
}

TEST(ExecutionProof, ResolvedFlags) {
  const Scenes r = run_scene(R"(        self.play(FadeIn(Square()))
class Grow(Animation):
    def interpolate_mobject(self, alpha):
        self.mobject.set_x(alpha)
def never_registered(m):
    m.set_y(1)
)");
  // An override no play animates: resolved, without entries.
  EXPECT_EQ(r.plays_of("self.mobject.set_x"), Lines{});
  EXPECT_TRUE(r.facts.executions.begin()->second.resolved);
}

// A class head the analysis cannot resolve may bring its own `play` and `wait`: the plays of such
// a scene, its own or in a helper it is passed to, prove no run of a callback.
TEST(ExecutionProof, OnlyAScenesOwnPlaysOfManimProve) {
  const std::string helper = R"(def toolkit():
    return object
def show(scene):
    dot = Dot()
    dot.add_updater(lambda m: m.set_x(1))
    scene.add(dot)
    scene.play(FadeIn(Square()))
class Base(toolkit(), Scene):
    pass
class Mid(Scene):
    pass
)";
  const struct {
    std::string head;
    std::vector<std::string> certainties;
  } cases[] = {
      {"class S(Scene):", {"proven"}},
      {"class S(Mid):", {"proven"}},
      {"class S(toolkit(), Scene):", {"maybe"}},
      {"class S(Base):", {"maybe"}},
  };
  for (const auto& c : cases) {
    const testing_support::SceneRun r = testing_support::run_scenes(
        "from manim import *\n" + helper + c.head + "\n    def construct(self):\n        show(self)\n",
        {testing_support::profile_at(60)}, &testing::base_profile());
    const ExecutionPlays plays = execution_plays(r.facts, r.site("m.set_x"));
    std::vector<std::string> certainties;
    for (std::size_t i = 0; i < plays.proven.size(); ++i) certainties.emplace_back("proven");
    for (std::size_t i = 0; i < plays.maybe.size(); ++i) certainties.emplace_back("maybe");
    EXPECT_EQ(certainties, c.certainties) << c.head;
  }
}

// The updaters of a scene whose plays each stand alone share one table of its plays: each
// callback's entries, and their join over scenes, are those of the proof play by play.
TEST(ExecutionProof, SharedPlayTablesGiveThePlayByPlayEntries) {
  const std::string helper = R"(def spin(m, dt):
    m.rotate(dt)
def leaf(s, m):
    s.add(m); s.play(FadeIn(m), run_time=0.5)
def tree(s):
    m = Dot()
    s.add(m)
    leaf(s, Dot()); m.add_updater(lambda x, dt: x.shift(dt * RIGHT)); s.play(FadeIn(m))
    leaf(s, Dot()); m.add_updater(spin); s.wait(0.5)
    leaf(s, Dot())
    s.wait(0.1)
def show(scene):
    dot = Dot()
    dot.add_updater(lambda m, dt: m.shift(RIGHT * dt))
    scene.add(dot)
    scene.wait(0.5)
)";
  struct Case {
    std::string body;
    std::uint64_t shared_scenes;  // of the two
  };
  const std::vector<Case> cases = {
      // Updaters joining one host wait after wait, one taken off again.
      {R"(        d = Dot()
        self.add(d)
        d.add_updater(lambda m, dt: m.shift(RIGHT * dt))
        self.wait(0.1)
        d.add_updater(spin)
        self.wait(0.1)
        d.remove_updater(spin)
        self.wait(0.1)
)",
       2},
      // A play that animates the host suspends its updaters; one that may, leaves them maybe.
      {R"(        d = Dot()
        d.add_updater(spin)
        self.add(d)
        self.play(FadeIn(Square()))
        self.play(d.animate.shift(UP))
        self.play(FadeIn(VGroup(d, Circle())))
        self.play(make(VGroup(d, Circle())))
        self.wait(1)
)",
       2},
      // A host out of the scene for a while, a registration on some paths, one callback on two
      // hosts, a scene updater.
      {R"(        a = Dot()
        b = Dot()
        a.add_updater(spin)
        self.wait(1)
        self.add(a)
        self.wait(1)
        if flag:
            b.add_updater(lambda m, dt: m.shift(UP * dt))
        b.add_updater(spin)
        self.add(b)
        self.wait(1)
        self.add_updater(lambda dt: None)
        self.wait(1)
        self.remove(a)
        self.wait(1)
)",
       2},
      // Hosts read only where their state changes or an animation reaches them: one in a group
      // the play animates, one a play of unpacked arguments may reach, one in the scene on some
      // paths, hosts allocated in a loop and shown one after another.
      {R"(        d = Dot()
        d.add_updater(spin)
        g = VGroup(d, Square())
        self.add(g)
        self.wait(1)
        self.play(g.animate.shift(UP))
        self.wait(1)
        self.play(*[FadeIn(Circle())])
        e = Dot()
        e.add_updater(spin)
        if flag:
            self.add(e)
        self.wait(1)
        self.play(FadeIn(Star()))
        for i in range(2):
            f = Dot()
            f.add_updater(spin)
            self.add(f)
            self.play(FadeIn(f))
            self.wait(1)
        self.wait(1)
)",
       2},
      // A loop's play is one record.
      {R"(        d = Dot()
        d.add_updater(spin)
        self.add(d)
        for i in range(3):
            self.wait(1)
)",
       2},
      // Removals and clears that may take updaters off count from where they happen, plays in
      // loops before, between and around them.
      {R"(        d = Dot()
        e = Dot()
        d.add_updater(spin)
        e.add_updater(spin)
        self.add(d, e)
        self.add_updater(lambda dt: None)
        self.wait(1)
        for i in range(2):
            self.wait(1)
        self.wait(1)
        for m in (d, e):
            m.clear_updaters()
        for i in range(2):
            self.wait(1)
            d.remove_updater(pick())
        self.wait(1)
        self.remove_updater(pick())
        self.wait(1)
)",
       2},
      // A play whose site comes before the one played earlier: the table in the entries' order.
      {R"(        d = Dot()
        d.add_updater(spin)
        self.add(d)
        self.wait(1)
        early(self)
)",
       2},
      // A tree of helpers: the plays of one site reached through several call paths, out of
      // the entries' order, a host's updaters running through some and suspended by others.
      {R"(        tree(self)
        tree(self)
)",
       2},
  };
  for (const Case& c : cases) {
    // Two scenes through a helper, the second named first: their parts are joined in name order.
    const std::string text = "from manim import *\ndef early(scene):\n    scene.wait(2)\n"
                             "class S(Scene):\n    def construct(self):\n" +
                             c.body + "        show(self)\n" +
                             "class R(Scene):\n    def construct(self):\n        show(self)\n" +
                             helper;
    PlayTables long_ways{.on = false};
    const testing_support::SceneRun apart = testing_support::run_scenes(
        text, {testing_support::profile_at(60)}, &testing::base_profile(), &long_ways);
    PlayTables tables;
    const testing_support::SceneRun shared = testing_support::run_scenes(
        text, {testing_support::profile_at(60)}, &testing::base_profile(), &tables);
    EXPECT_EQ(long_ways.scenes, 0u) << c.body;
    EXPECT_EQ(tables.scenes, c.shared_scenes) << c.body;
    std::size_t entries = 0;
    for (const auto& [key, record] : shared.facts.executions) entries += record.entries.size();
    EXPECT_GT(entries, 2u) << c.body;
    EXPECT_TRUE(apart.facts.executions == shared.facts.executions) << c.body;
  }
}

// A play a loop may run again comes after a removal later in the loop too: it stays unproven
// even where its own record would prove it (here made certain by hand), on either way of the
// proof; a play before the loop keeps its proof.
TEST(ExecutionProof, ALoopsRemovalUnprovesTheLoopsPlays) {
  const std::string text = R"(from manim import *
class S(Scene):
    def construct(self):
        d = Dot()
        d.add_updater(lambda m: m.set_x(1))
        self.add(d)
        self.wait(1, frozen_frame=False)
        for i in range(2):
            self.wait(1, frozen_frame=False)
            d.remove_updater(pick())
)";
  for (const bool on : {true, false}) {
    testing_support::SceneRun r{vesk::testing::analyze({{"s.py", text}}), {}, {}};
    r.semantics = semantic::analyze_project_semantics(
        r.project.sources, r.project.index, r.project.names, &vesk::testing::base_profile(),
        {.parallel = false});
    for (auto& play : r.semantics.scenes.at(0).plays) play.certainty = semantic::heap::Presence::Present;
    const frontend::ProjectQueries queries(r.project.index, r.project.names,
                                           &testing::base_profile());
    PlayTables tables{.on = on};
    const std::vector<config::RenderProfile> profiles{testing_support::profile_at(60)};
    r.facts =
        compute_cost_facts(r.project.sources, queries, profiles, r.semantics.scenes, &tables);
    EXPECT_EQ(Scenes{std::move(r)}.plays_of("m.set_x"), (Lines{"proven:7", "maybe:9"})) << on;
  }
}

TEST(ExecutionEntries, RunsReadAsOneList) {
  std::vector<ExecutionEntry> plays(4);
  for (std::uint32_t i = 0; i < 4; ++i) plays[i].site = AllocationSite{0, 10 * i, 10 * i + 5};
  const auto table = std::make_shared<const std::vector<ExecutionEntry>>(plays);
  ExecutionEntries runs;
  runs.append(table, 0, 1);
  runs.append(table, 1, 2);  // continues the first run
  runs.append(table, 2, 2);  // empty
  runs.append(table, 3, 4);
  EXPECT_EQ(runs.size(), 3u);
  std::vector<std::uint32_t> starts;
  for (const ExecutionEntry& entry : runs) starts.push_back(entry.site.start);
  EXPECT_EQ(starts, (std::vector<std::uint32_t>{0, 10, 30}));
  EXPECT_EQ(runs, ExecutionEntries({plays[0], plays[1], plays[3]}));
  EXPECT_NE(runs, ExecutionEntries({plays[0], plays[1]}));
  ExecutionEntries joined;
  joined.append(runs);
  joined.push_back(plays[2]);
  EXPECT_EQ(joined, ExecutionEntries({plays[0], plays[1], plays[3], plays[2]}));
  EXPECT_TRUE(ExecutionEntries().empty());
  EXPECT_EQ(ExecutionEntries().begin(), ExecutionEntries().end());
}

// Distinct resource keys over hand-made executions of one per-frame site at 60 fps: only proven
// plays give a lower total, scenes are totalled apart and then joined, and an unresolved way to
// the site leaves the upper end open.
TEST(ResourceKeyGrowth, ProvenMaybeAndTwoSceneTotals) {
  struct Play {
    std::string scene;
    double seconds;
    std::uint8_t certainty;
    bool counts_keys;
  };
  struct Case {
    std::string name;
    std::vector<Play> plays;
    bool unresolved;
    std::optional<Num> growth;
  };
  const std::vector<Case> cases = {
      {"one proven play", {{"A", 2, kProven, true}}, false, Num::interval(120, 120)},
      {"a maybe play alone", {{"A", 2, kMaybe, true}}, false, std::nullopt},
      {"a maybe play adds to the upper end only",
       {{"A", 2, kProven, true}, {"A", 1, kMaybe, true}}, false, Num::interval(120, 180)},
      {"keys not counted", {{"A", 2, kProven, false}}, false, Num::interval(0, 120)},
      {"two scenes",
       {{"A", 2, kProven, true}, {"B", 1, kProven, true}, {"B", 0.5, kMaybe, true}}, false,
       Num::interval(60, 120)},
      {"unresolved", {{"A", 2, kProven, true}}, true, Num::interval(120, std::nullopt)},
      {"unresolved without a lower total", {{"A", 2, kProven, false}}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    CostFacts facts;
    facts.profiles = {testing_support::profile_at(60)};
    const AllocationSite callback{0, 10, 20};
    CostSiteRecord record;
    record.path.push_back(CostPathStep{"f", std::nullopt, callback});
    facts.site_records[0].push_back(record);
    ExecutionRecord execution;
    execution.site = callback;
    execution.resolved = true;
    std::uint32_t at = 100;
    for (const Play& play : c.plays) {
      ExecutionEntry entry;
      entry.duration = Num::exact_float(play.seconds);
      entry.repetitions = Num::exact_int(1);
      entry.scene = play.scene;
      entry.site = AllocationSite{0, at, at + 5};
      at += 10;
      entry.certainty = play.certainty;
      entry.counts_keys = play.counts_keys;
      execution.entries.push_back(entry);
    }
    facts.executions[{CallbackKind::Updater, callback}] = execution;
    if (c.unresolved) {
      CostSiteRecord elsewhere = record;
      elsewhere.path[0].site = AllocationSite{0, 30, 40};
      facts.site_records[0].push_back(elsewhere);
    }
    EXPECT_EQ(resource_key_growth(facts, 0), c.growth) << c.name;
  }
}

}  // namespace
}  // namespace vesk::cost
