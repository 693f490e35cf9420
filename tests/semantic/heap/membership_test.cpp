/*
 * Checks what the code under test reports for one recorded play or wait: which mobjects are in the
 * scene, in what order, with which children and updaters, and what its animations may move. Some
 * tests run Python source through the interpreter by way of SceneRun and pick plays by the text of
 * their call. The others fill a Recorded and let build() turn it into a heap snapshot, an event
 * trace and a play, for states a run would not produce. In both cases the lookup reads the
 * snapshot around the call and the recorded events, and answers with either a known membership or
 * a reason code. TriState::Maybe marks a fact that the record supports without settling it.
 */
#include "semantic/heap/membership.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "semantic/interpreter/support.hpp"

namespace {

using namespace vesk::semantic::heap;
using vesk::semantic::interpreter::CleanupEntry;
using vesk::semantic::interpreter::PlayAnimation;
using vesk::semantic::interpreter::PlayRecord;
using vesk::semantic::interpreter::SceneAnalysis;
using vesk::semantic::interpreter::SceneEffect;
using vesk::semantic::interpreter::SceneEvent;
using vesk::semantic::interpreter::StateSnapshot;
using vesk::semantic::summaries::MutationKind;
using vesk::semantic::summaries::PlayKind;
using vesk::semantic::summaries::UpdaterFact;
using vesk::testing::Files;
using vesk::testing::Interpreted;
using Code = RenderOrderReason::Code;

// ---- scenes run through the interpreter

std::string scene_module(const std::string& construct) {
  // The body is appended as it stands, so each line of construct must bring its own eight spaces
  // of indentation and its newline.
  return "from manim import *\n"
         "class S(Scene):\n"
         "    def construct(self):\n" +
         construct;
}

// The two members depend on their order: scene is initialised from project, and members are
// initialised in declaration order. The play lookup returns a reference into scene.plays, so the
// run must outlive what it hands out.
struct SceneRun {
  Interpreted project;
  SceneAnalysis scene;

  // The name is qualified by module, so "s.S" is class S of s.py. The helpers become h.py, which
  // gives a test a second source file to import from.
  explicit SceneRun(const std::string& module, const std::string& name = "s.S",
                    const std::string& helpers = "")
      : project(Files{{"s.py", module}, {"h.py", helpers}}), scene(project.scene(name)) {}

  // The play or wait whose call starts with `text`.
  const PlayRecord& play(std::string_view text) const {
    // The first match in record order wins. With several calls of the same form, such as repeated
    // self.wait(), this finds the earliest, so a test that wants a later one needs a longer prefix
    // or an index.
    for (const PlayRecord& p : scene.plays) {
      if (project.text(p.site).starts_with(text)) return p;
    }
    // There is no null reference to return, so a prefix that matches nothing throws, and gtest
    // reports that as a failure of the running test.
    throw std::runtime_error("no play " + std::string(text));
  }
  // Turns identities into the source text that allocated them, so expectations read like the
  // module. Two allocations with equal text look the same here, as the two VGroup(a, b) do in the
  // first test.
  std::vector<std::string> names(const std::vector<ObjectId>& ids) const {
    std::vector<std::string> out;
    for (const ObjectId& id : ids) out.emplace_back(project.text(id.site));
    return out;
  }
  // For tests that expect a settled answer: a reason becomes an exception carrying its text. The
  // result is returned by value because the membership it belongs to is local to this call.
  SceneMembership::Known known(std::string_view text) const {
    const SceneMembership m = membership_at_play(scene, play(text));
    if (m.reason() != nullptr) throw std::runtime_error(std::string(m.reason()->display_text()));
    return *m.known();
  }
  // The facts of the object allocated by the expression starting with `text`.
  const MemberFacts& facts(const SceneMembership::Known& m, std::string_view text) const {
    // The family holds descendants as well as direct members, so children can be looked up too.
    // The closing parenthesis in a prefix counts: "Circle()" does not match "Circle(radius=2)".
    for (const auto& [id, facts] : m.family) {
      if (project.text(id.site).starts_with(text)) return facts;
    }
    throw std::runtime_error("no member " + std::string(text));
  }
};

// Code{255} stands for "no reason, the membership is known". A test that expected a reason then
// fails on a plain comparison instead of dereferencing null.
Code reason_of(const SceneMembership& m) {
  return m.reason() == nullptr ? Code{255} : m.reason()->code;
}

TEST(MembershipAtPlay, ReadsTheRecordedRun) {
  const SceneRun run(
      scene_module("        b = Circle()\n"
                   "        a = Square()\n"
                   "        g = VGroup(a, b)\n"
                   "        h = VGroup(a, b)\n"
                   "        if self.flag:\n"
                   "            h.add(Circle(radius=2))\n"
                   "        self.add(g, h)\n"
                   "        self.add_foreground_mobject(Text('x'))\n"
                   "        self.play(FadeIn(Dot()))\n"
                   "        self.add_foreground_mobject(Text('y'))\n"
                   "        self.wait()\n"));

  const SceneMembership::Known first = run.known("self.play(FadeIn");
  EXPECT_EQ(run.names(first.members),
            (std::vector<std::string>{"VGroup(a, b)", "VGroup(a, b)", "Text('x')", "Dot()"}));
  // Only the mobject added as foreground is listed here, while the member list above holds it too,
  // between the groups and the Dot() that the play's own FadeIn brings in.
  EXPECT_EQ(run.names(first.foreground_members), (std::vector<std::string>{"Text('x')"}));
  EXPECT_EQ(first.members_order, TriState::Yes);
  EXPECT_EQ(first.foreground_order, TriState::Yes);
  // g's children came in recorded order, a before b, though b was made first; h may also hold
  // the triangle, so its children are only known as a set.
  const MemberFacts& g = first.family.at(first.members[0]);
  EXPECT_EQ(run.names(g.children), (std::vector<std::string>{"Square()", "Circle()"}));
  EXPECT_EQ(g.children_order, TriState::Yes);
  const MemberFacts& h = first.family.at(first.members[1]);
  EXPECT_EQ(run.names(h.children),
            (std::vector<std::string>{"Circle()", "Square()", "Circle(radius=2)"}));
  EXPECT_EQ(h.children_order, TriState::Maybe);
  EXPECT_EQ(run.facts(first, "Square()").z_index, Num::exact_int(0));
  // Four members plus three children: the two groups, Text('x') and Dot(), then Square(), Circle()
  // and Circle(radius=2). The square and the circle belong to both groups but are counted once.
  EXPECT_EQ(first.family.size(), 7U);

  const SceneMembership::Known second = run.known("self.wait()");
  EXPECT_EQ(run.names(second.foreground_members),
            (std::vector<std::string>{"Text('x')", "Text('y')"}));
  // Both texts are found, yet the order is only Maybe; with the single entry at the first play it
  // was Yes.
  EXPECT_EQ(second.foreground_order, TriState::Maybe);
}

TEST(MembershipAtPlay, UndoesTheCleanupOfThePlay) {
  const SceneRun run(
      scene_module("        s = Square()\n"
                   "        t = Circle()\n"
                   "        self.add(Dot(), s)\n"
                   "        self.play(ReplacementTransform(s, t))\n"
                   "        self.play(FadeOut(t))\n"));
  // During the play the square is still in the scene, at its place; the circle replaces it at
  // cleanup.
  const SceneMembership::Known m = run.known("self.play(Replacement");
  EXPECT_EQ(run.names(m.members), (std::vector<std::string>{"Dot()", "Square()"}));
  // A replacement entry names both sides and can be reversed, but FadeOut takes its mobject out at
  // cleanup, and for that the answer is a reason instead of a list.
  EXPECT_EQ(reason_of(membership_at_play(run.scene, run.play("self.play(FadeOut"))),
            Code::CleanupRemovals);
}

TEST(MembershipAtPlay, UpdaterFacts) {
  const SceneRun run(
      scene_module("        a = Square()\n"
                   "        b = Circle()\n"
                   "        c = Dot()\n"
                   "        a.add_updater(lambda m: m)\n"
                   "        if self.flag:\n"
                   "            b.add_updater(lambda m: m)\n"
                   "        self.add_updater(lambda dt: None)\n"
                   "        self.add(a, b, c)\n"
                   "        self.play(FadeIn(Text('t')))\n"));
  const SceneMembership::Known m = run.known("self.play(");
  // The square's updater is registered on every path, so it is certain. The circle's sits under
  // self.flag, which the run leaves open, so it is only possible.
  EXPECT_EQ(run.facts(m, "Square()").updaters, TriState::Yes);
  EXPECT_EQ(run.facts(m, "Circle()").updaters, TriState::Maybe);
  // The scene's own updater leaves the members alone.
  EXPECT_EQ(run.facts(m, "Dot()").updaters, TriState::No);
}

// One index asked about every play, in record order or any other, answers as a fresh lookup
// does: a wait whose trace prefix holds a registration made in another file, an updater made
// certain after a play that had it only possibly, a replacement that redirects identities.
TEST(PlayMemberships, AnswersAsSinglePlayLookups) {
  const SceneRun run(
      "from h import grow\n" + scene_module("        s = Square()\n"
                                            "        t = Circle()\n"
                                            "        if self.flag:\n"
                                            "            s.add_updater(lambda m: m)\n"
                                            "        self.add(s)\n"
                                            "        self.wait()\n"
                                            "        self.play(FadeIn(t))\n"
                                            "        grow(s)\n"
                                            "        self.wait()\n"
                                            "        s.add_updater(lambda m: m)\n"
                                            "        d = Dot()\n"
                                            "        self.play(FadeIn(d))\n"
                                            "        d.add_updater(lambda m: m)\n"
                                            "        self.wait()\n"
                                            "        g = VGroup(Dot(), t)\n"
                                            "        self.play(ReplacementTransform(s, g))\n"
                                            "        t.add_updater(lambda m: m)\n"
                                            "        self.wait()\n"
                                            "        self.play(FadeIn(Text('x')))\n"),
      "s.S", "def grow(m):\n    m.add_updater(lambda m: m)\n");
  // The third order below uses indexes 0 to 4, and the ReplacementTransform is at index 5, after
  // three waits and two FadeIn plays. Fewer than six records would leave the redirecting case
  // untested.
  ASSERT_GE(run.scene.plays.size(), 6U);
  std::vector<SceneMembership> fresh;
  // The reference answers: each comes from its own call, with nothing carried over from another
  // play.
  for (const PlayRecord& p : run.scene.plays) fresh.push_back(membership_at_play(run.scene, p));
  const std::size_t n = run.scene.plays.size();
  std::vector<std::vector<std::size_t>> orders(3);
  // The first order runs forward and the second backward, so the index is asked both to advance
  // through the trace and to answer for a play earlier than the last one.
  for (std::size_t i = 0; i < n; ++i) {
    orders[0].push_back(i);
    orders[1].push_back(n - 1 - i);
  }
  orders[2] = {4, 0, 1, 2, 3};  // back within the same identities
  for (const auto& order : orders) {
    // A new index for each order, so that whatever it keeps between lookups comes from this order
    // alone.
    PlayMemberships memberships(run.scene);
    for (const std::size_t i : order) {
      EXPECT_EQ(memberships.at(run.scene.plays[i]), fresh[i]) << "play " << i;
    }
  }
}

TEST(MembershipAtPlay, IncompleteMroComesFirst) {
  // Y derives from X, but Bad lists X before Y. Base order wants X first and inheritance wants Y
  // first, so Python's method resolution has no consistent order for Bad.
  const SceneRun run(
      "from manim import *\n"
      "class X(Scene):\n"
      "    pass\n"
      "class Y(X):\n"
      "    pass\n"
      "class Bad(X, Y):\n"
      "    def construct(self):\n"
      "        self.play(FadeIn(Dot()))\n",
      "s.Bad");
  ASSERT_TRUE(run.scene.mro_incomplete);
  // The play is recorded despite the incomplete order, so the reason below comes from the class
  // and not from an absent play.
  ASSERT_EQ(run.scene.plays.size(), 1U);
  const SceneMembership m = membership_at_play(run.scene, run.scene.plays[0]);
  EXPECT_EQ(m.reason()->code, Code::SceneConstructorUnknown);
  EXPECT_EQ(m.reason()->display_text(), "scene constructor state is unknown");
}

TEST(MovingObjectsOfPlay, TargetsUntargetedAndWaits) {
  const SceneRun run(
      scene_module("        a = Square()\n"
                   "        b = Circle()\n"
                   "        self.add(a, b)\n"
                   "        self.play(a.animate.shift(UP), FadeIn(b), Rotate(a))\n"
                   "        if self.flag:\n"
                   "            self.play(b.animate.shift(UP))\n"
                   "        self.play(self.make_animation())\n"
                   "        self.play(a)\n"
                   "        self.play(*self.animations)\n"
                   "        self.play(Write(VGroup(a).arrange()))\n"
                   "        self.wait()\n"));
  const MovingObjects first =
      moving_objects_of_play(run.scene, run.play("self.play(a.animate"), TriState::No);
  ASSERT_EQ(first.objects.size(), 3U);
  // One entry for each animation, in argument order and with repeats kept: the square appears for
  // its animate call and again for Rotate(a).
  EXPECT_EQ(run.names({first.objects[0].first, first.objects[1].first, first.objects[2].first}),
            (std::vector<std::string>{"Square()", "Circle()", "Square()"}));
  EXPECT_EQ(first.objects[0].second, TriState::Yes);
  EXPECT_FALSE(first.untargeted);

  const MovingObjects branch =
      moving_objects_of_play(run.scene, run.play("self.play(b.animate"), TriState::Maybe);
  ASSERT_EQ(branch.objects.size(), 1U);
  // The second of the pair is Maybe for this play under self.flag, where the unconditional play
  // above gave Yes. The third argument comes back as all_moving.
  EXPECT_EQ(branch.objects[0].second, TriState::Maybe);
  EXPECT_EQ(branch.all_moving, TriState::Maybe);

  // A value of unknown nature may animate anything; a plain mobject animates nothing.
  EXPECT_TRUE(
      moving_objects_of_play(run.scene, run.play("self.play(self."), TriState::No).untargeted);
  // The closing parenthesis matters: "self.play(a" alone would find the first play, which starts
  // with a.animate.
  const MovingObjects object =
      moving_objects_of_play(run.scene, run.play("self.play(a)"), TriState::No);
  EXPECT_TRUE(object.objects.empty());
  EXPECT_FALSE(object.untargeted);
  // Starred arguments, and an animation of what an unmodelled method returned, may move what the
  // record cannot name.
  EXPECT_TRUE(
      moving_objects_of_play(run.scene, run.play("self.play(*self"), TriState::No).untargeted);
  EXPECT_TRUE(
      moving_objects_of_play(run.scene, run.play("self.play(Write"), TriState::No).untargeted);

  const MovingObjects wait = moving_objects_of_play(run.scene, run.play("self.wait"), TriState::No);
  EXPECT_EQ(wait, (MovingObjects{{}, false, TriState::No}));
}

// ---- records built by hand, for what a run does not produce on its own

ObjectId object(std::uint32_t n) { return {{0, n * 10, n * 10 + 5}, {}, Cardinality::Singleton}; }

// Its span differs from that of each object(n), so the scene's identity cannot coincide with a
// mobject's.
const ObjectId kScene{{0, 0, 5000}, {}, Cardinality::Singleton};
const AllocationSite kPlaySite{0, 1100, 1150};
// build() writes this number into the play and into both of its events, which ties the three
// together.
constexpr std::uint64_t kOrdinal = 3;

// The defaults describe a play that resolves, so a case states only how it departs from that.
// Designated initialisers must name the fields in the order declared here.
struct Recorded {
  std::vector<ObjectId> members{};
  TriState members_order = TriState::Yes;
  std::vector<std::pair<ObjectId, ObjectId>> redirects{};
  std::vector<CleanupEntry> cleanup{};
  // False leaves the cleanup event out altogether, which differs from an empty cleanup list: the
  // first gives NoSceneState, the second has nothing to undo.
  bool cleanup_recorded = true;
  bool marker_recorded = true;
  // Encloses kPlaySite, 1100 to 1150, with one position to spare at the end. A start of 1101 or
  // another file number no longer encloses it.
  AllocationSite snapshot_site{0, 1100, 1151};
  bool mro_incomplete = false;
  bool scene_recorded = true;
  std::vector<ObjectId> without_state{};
  std::vector<std::pair<ObjectId, ObjectId>> children{};  // parent, child
};

// The play is kept beside the scene and is not entered in scene.plays; the lookup receives it as a
// separate argument.
struct Built {
  SceneAnalysis scene;
  PlayRecord play;
};

// The heap is copied into the snapshot, so a test that adjusts state afterwards must go through
// scene.snapshots. The events are the begin marker followed by the cleanup, both at the play's
// site.
Built build(const Recorded& r) {
  Built out;
  out.scene.scene_object = kScene;
  out.scene.mro_incomplete = r.mro_incomplete;
  Heap heap;
  if (r.scene_recorded) {
    SceneState scene;
    scene.members = MemberList(r.members);
    scene.members_order = r.members_order;
    heap.join_scene(kScene, scene);
  }
  // Objects 1 to 9 get a state whether or not they are members, so the ones lacking facts are
  // exactly those a case lists in without_state.
  for (std::uint32_t n = 1; n < 10; ++n) {
    if (std::find(r.without_state.begin(), r.without_state.end(), object(n)) !=
        r.without_state.end())
      continue;
    ObjectState state;
    state.z_index = Num::exact_int(0);
    heap.join_object(object(n), state);
  }
  // Children go in before the redirects, so get_mut reaches the parent's own state. A parent must
  // not be listed in without_state, because get_mut returns null for an identity that has no
  // state.
  for (const auto& [parent, child] : r.children) heap.get_mut(parent)->children.insert(child);
  for (const auto& [from, to] : r.redirects) heap.redirects.insert_or_assign(from, to);
  out.scene.snapshots.push_back(StateSnapshot{heap, r.snapshot_site, {}, {}});
  if (r.marker_recorded)
    out.scene.events.push_back(
        {SceneEffect{SceneEffect::PlayBegin{Num(), {}, kOrdinal}}, kPlaySite});
  if (r.cleanup_recorded)
    out.scene.events.push_back(
        {SceneEffect{SceneEffect::PlayCleanup{r.cleanup, kOrdinal}}, kPlaySite});
  out.play.site = kPlaySite;
  out.play.ordinal = kOrdinal;
  return out;
}

TEST(MembershipAtPlay, MembersAndReasons) {
  const ObjectId a = object(1), b = object(2), c = object(3), t = object(4), m = object(5);
  // The first argument is in the scene while the play runs, the second is what cleanup puts in its
  // place; undoing the entry turns the second back into the first.
  const auto replace = [](ObjectId during, ObjectId after) {
    return CleanupEntry{CleanupEntry::Replace{during, after}};
  };
  struct Case {
    const char* name;
    Recorded recorded;
    std::variant<std::vector<ObjectId>, Code> expected;
  };
  // The order of undoing shows in "replacements undone last first". The snapshot holds a, c.
  // Undoing t to c gives a, t, and undoing b to t then gives a, b. Taken the other way round, the
  // first step would look for t and not find it. In "repeats keep their last place", a, b, a loses
  // its first a and becomes b, a.
  const std::vector<Case> cases = {
      {"repeats keep their last place", {.members = {a, b, a}}, std::vector{b, a}},
      {"members through redirects", {.members = {m, b}, .redirects = {{m, a}}}, std::vector{a, b}},
      {"replacement undone at its place",
       {.members = {a, t, b}, .cleanup = {replace(c, t), {CleanupEntry::End{}}}},
       std::vector{a, c, b}},
      {"replacement named through a redirect",
       {.members = {a, t}, .redirects = {{m, t}}, .cleanup = {replace(c, m)}},
       std::vector{a, c}},
      {"replacements undone last first",
       {.members = {a, c}, .cleanup = {replace(b, t), replace(t, c)}},
       std::vector{a, b}},
      {"replacement of a non-member",
       {.members = {a, b}, .cleanup = {replace(c, t)}},
       Code::RootOrderInexact},
      {"removal during cleanup",
       {.members = {a}, .cleanup = {{CleanupEntry::Remove{{b}}}}},
       Code::CleanupRemovals},
      {"empty removal",
       {.members = {a}, .cleanup = {{CleanupEntry::Remove{}}, {CleanupEntry::ResumeUpdaters{{a}}}}},
       std::vector{a}},
      {"inexact member order",
       {.members = {a, b}, .members_order = TriState::Maybe},
       Code::RootOrderInexact},
      {"no snapshot encloses the play",
       {.members = {a}, .snapshot_site = {0, 1101, 1200}},
       Code::NoSceneState},
      {"snapshot in another file",
       {.members = {a}, .snapshot_site = {1, 1100, 1151}},
       Code::NoSceneState},
      {"no scene state", {.members = {a}, .scene_recorded = false}, Code::NoSceneState},
      {"no cleanup record", {.members = {a}, .cleanup_recorded = false}, Code::NoSceneState},
      {"no play marker", {.members = {a}, .marker_recorded = false}, Code::NoSceneState},
      {"incomplete mro before anything",
       {.members = {a}, .snapshot_site = {0, 0, 0}, .mro_incomplete = true},
       Code::SceneConstructorUnknown},
      {"member without facts", {.members = {a, b}, .without_state = {b}}, Code::MemberWithoutFacts},
      {"child without facts",
       {.members = {a}, .without_state = {c}, .children = {{a, c}}},
       Code::MemberWithoutFacts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Built built = build(c.recorded);
    const SceneMembership got = membership_at_play(built.scene, built.play);
    if (const auto* members = std::get_if<std::vector<ObjectId>>(&c.expected)) {
      // The message is evaluated only when the assertion fails, which is when a reason exists to
      // be read. The assertion also guards the dereferences that follow.
      ASSERT_NE(got.known(), nullptr) << got.reason()->display_text();
      EXPECT_EQ(got.known()->members, *members);
      // No case that expects members has children, so the family is the members alone. An object
      // put in by cleanup, or an identity that was redirected, must not add an entry.
      EXPECT_EQ(got.known()->family.size(), members->size());
    } else {
      EXPECT_EQ(reason_of(got), std::get<Code>(c.expected));
    }
  }
  // The object without facts is named.
  const Built missing = build({.members = {a}, .without_state = {c}, .children = {{a, c}}});
  EXPECT_EQ(membership_at_play(missing.scene, missing.play).reason()->object, c);
}

TEST(MembershipAtPlay, LatestEnclosingSnapshotWins) {
  const ObjectId a = object(1), b = object(2);
  // Spans 1000 to 2000, so this snapshot and the copy made from it both enclose the play, and only
  // the recording order can choose between them.
  Built built = build({.members = {a}, .snapshot_site = {0, 1000, 2000}});
  // Recorded later (a statement run again), around the same call: its members count.
  StateSnapshot later = built.scene.snapshots[0];
  later.heap.scene_mut(kScene)->members = {b};
  built.scene.snapshots.push_back(later);
  // Recorded later still, elsewhere.
  StateSnapshot elsewhere = built.scene.snapshots[0];
  elsewhere.site = {0, 3000, 3100};
  elsewhere.heap.scene_mut(kScene)->members = {a, b};
  built.scene.snapshots.push_back(elsewhere);
  // Each snapshot would give a different list: the first a, the second b, the third a and b. Only
  // the second is both enclosing and latest.
  EXPECT_EQ(membership_at_play(built.scene, built.play).known()->members, std::vector{b});
}

TEST(MembershipAtPlay, EventsThatUnsettleOrder) {
  // g holds a and b, h holds c, d holds itself; a, b and c carry updaters.
  const ObjectId a = object(1), b = object(2), c = object(3), d = object(4), g = object(6),
                 h = object(7);
  Built built = build({.members = {g, h, d}, .children = {{g, a}, {g, b}, {h, c}, {d, d}}});
  for (const ObjectId& id : {a, b, c}) {
    // Each updater is entered in the snapshot's state and, below, as a registration event. Only c
    // has no later event that touches it, and only c comes out as Yes.
    built.scene.snapshots[0].heap.get_mut(id)->updaters.insert(UpdaterFact{});
  }
  const auto event = [](auto effect) {
    return SceneEvent{SceneEffect{std::move(effect)}, {0, 500, 510}};
  };
  const std::vector<SceneEvent> before = {
      event(SceneEffect::AddChild{g, b}),
      event(SceneEffect::AddChild{g, a}),
      event(SceneEffect::AddChild{h, c}),
      event(SceneEffect::AddChild{d, d}),
      event(SceneEffect::RegisterUpdater{a, UpdaterFact{}}),
      event(SceneEffect::RegisterUpdater{b, UpdaterFact{}}),
      event(SceneEffect::RegisterUpdater{c, UpdaterFact{}}),
      event(SceneEffect::Mutate{h, MutationKind::Membership}),
      event(SceneEffect::Mutate{a, MutationKind::Updaters}),
      event(SceneEffect::UnknownMutation{{b}}),
  };
  // Goes in front because build() has already appended the begin marker, and an event counts as
  // earlier by its position in the trace.
  built.scene.events.insert(built.scene.events.begin(), before.begin(), before.end());
  // After the play's marker: not read.
  built.scene.events.push_back(event(SceneEffect::Mutate{g, MutationKind::Unknown}));

  const SceneMembership m = membership_at_play(built.scene, built.play);
  ASSERT_NE(m.known(), nullptr) << m.reason()->display_text();
  const auto& family = m.known()->family;
  EXPECT_EQ(family.at(g).children, (std::vector{b, a}));  // as added, not in set order
  EXPECT_EQ(family.at(g).children_order, TriState::Yes);
  // The Membership mutation of h follows its AddChild and leaves the order open, even with a
  // single child. For d the doubt comes with its being its own child.
  EXPECT_EQ(family.at(h).children_order, TriState::Maybe);
  EXPECT_EQ(family.at(d).children_order, TriState::Maybe);
  EXPECT_EQ(family.at(a).updaters, TriState::Maybe);
  EXPECT_EQ(family.at(b).updaters, TriState::Maybe);
  EXPECT_EQ(family.at(c).updaters, TriState::Yes);
  // Three members, g, h and d, and three children, a, b and c. Though d is also its own child, it
  // is entered once and the walk ends.
  EXPECT_EQ(family.size(), 6U);
}

TEST(MembershipAtPlay, TracePrefixOfAWait) {
  // An updater registered before the wait in its file is certain; one registered in another
  // file, or by a call around the wait's, leaves a doubt; what the trace holds from the wait on
  // is not read.
  const ObjectId a = object(1), b = object(2);
  // In each row the first site raises the doubt: one lies in file 1, the other, 1090 to 1160,
  // surrounds the wait at 1100 to 1150. The second site starts after the wait.
  const std::vector<AllocationSite> doubtful[] = {{{1, 100, 150}, {0, 1200, 1250}},
                                                  {{0, 1090, 1160}, {0, 1200, 1250}}};
  for (const auto& sites : doubtful) {
    Built built = build({.members = {a, b}});
    // The kind must be set: with no begin marker, the play that build() makes by default gets
    // NoSceneState, while a wait is still answered.
    built.play.kind = PlayKind::Wait;
    for (const ObjectId& id : {a, b}) {
      ObjectState* state = built.scene.snapshots[0].heap.get_mut(id);
      state->updaters.insert(UpdaterFact{});
    }
    // Drops the marker and the cleanup, so the sites of the remaining events have to show where
    // the part before the wait ends.
    built.scene.events.clear();
    const auto register_on = [](ObjectId target, AllocationSite site) {
      return SceneEvent{SceneEffect{SceneEffect::RegisterUpdater{target, UpdaterFact{}}}, site};
    };
    built.scene.events.push_back(register_on(a, {0, 1000, 1050}));
    for (const AllocationSite& site : sites) built.scene.events.push_back(register_on(b, site));
    const SceneMembership m = membership_at_play(built.scene, built.play);
    ASSERT_NE(m.known(), nullptr);
    EXPECT_EQ(m.known()->family.at(a).updaters, TriState::Yes);
    // The start printed on failure tells the rows apart, 100 for the other file and 1090 for the
    // surrounding call.
    EXPECT_EQ(m.known()->family.at(b).updaters, TriState::Maybe) << sites.front().start;
  }
}

}  // namespace
