// Scene membership and families after the scene methods, with strong updates on certain paths
// and weak ones under branches and loops.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "semantic/interpreter/heap_ops.hpp"
#include "semantic/interpreter/support.hpp"

namespace {

using namespace vesk::semantic::interpreter;
using vesk::semantic::heap::Heap;
using vesk::semantic::heap::ObjectState;
using vesk::semantic::heap::TriState;
using vesk::testing::Files;
using vesk::testing::Interpreted;

// A scene class `S` whose construct runs `body` (indented by eight spaces).
std::string scene_source(const std::string& body, const std::string& base = "Scene") {
  return "from manim import *\nclass S(" + base + "):\n    def construct(self):\n" + body;
}

struct SceneRun {
  explicit SceneRun(const std::string& body, const std::string& base = "Scene",
                    FamilyShortcuts* shortcuts = nullptr)
      : project(Files{{"s.py", scene_source(body, base)}}),
        scene(project.scene("s.S", shortcuts)) {}

  const Heap& heap() const { return scene.final_heap; }
  // The object allocated by the call whose source text is `text`.
  ObjectId id(std::string_view text) const {
    for (auto it = heap().objects.begin(); it != heap().objects.end(); ++it) {
      if (project.text(it.key().site) == text) return it.key();
    }
    ADD_FAILURE() << "no object allocated at " << text;
    return {};
  }
  const ObjectState& object(std::string_view text) const { return *heap().get(id(text)); }
  // The members by their allocation texts, in order.
  std::vector<std::string> members() const {
    std::vector<std::string> out;
    for (const ObjectId& member : heap().scene(scene.scene_object)->members)
      out.emplace_back(project.text(member.site));
    return out;
  }
  TriState members_known() const { return heap().scene(scene.scene_object)->members_order; }

  Interpreted project;
  SceneAnalysis scene;
};

using Texts = std::vector<std::string>;

// Each body run with the family shortcuts off and on: the same scene analysis and members.
void expect_shortcuts_walk_as_full_walk(const std::vector<std::string>& bodies,
                                        FamilyShortcuts& off, FamilyShortcuts& on) {
  for (const std::string& body : bodies) {
    const SceneRun full(body, "Scene", &off);
    const SceneRun shortcut(body, "Scene", &on);
    EXPECT_TRUE(full.scene == shortcut.scene) << body;
    EXPECT_EQ(full.members(), shortcut.members()) << body;
  }
}

TEST(SceneMembership, AddsReordersAndWeakAdds) {
  const SceneRun run(
      "        a = Square()\n"
      "        b = Circle()\n"
      "        self.add(a, b)\n"
      "        self.add(b)\n"
      "        self.add(a)\n");
  // Scene.add moves an existing member to the front of the drawing order.
  EXPECT_EQ(run.members(), (Texts{"Circle()", "Square()"}));
  EXPECT_EQ(run.members_known(), TriState::Yes);
  EXPECT_EQ(run.object("Square()").scene_root, TriState::Yes);
  EXPECT_EQ(run.object("Square()").scene_family, TriState::Yes);

  const SceneRun branch(
      "        a = Square()\n"
      "        if flag:\n"
      "            self.add(a)\n"
      "            self.add(a)\n");
  EXPECT_EQ(branch.members(), (Texts{"Square()"}));
  EXPECT_EQ(branch.members_known(), TriState::Maybe);
  EXPECT_EQ(branch.object("Square()").scene_root, TriState::Maybe);
  EXPECT_EQ(branch.object("Square()").scene_family, TriState::Maybe);

  // Added on every iteration of a loop whose count is unknown: possibly, never twice.
  const SceneRun loop(
      "        a = Square()\n"
      "        for i in items:\n"
      "            self.add(a, unknown)\n");
  EXPECT_EQ(loop.members(), (Texts{"Square()"}));
  EXPECT_EQ(loop.object("Square()").scene_root, TriState::Maybe);
  EXPECT_EQ(loop.members_known(), TriState::Maybe);

  // An unknown argument makes the order uncertain but still adds the object.
  const SceneRun unknown(
      "        a = Square()\n"
      "        self.add(a, other)\n");
  EXPECT_EQ(unknown.members(), (Texts{"Square()"}));
  EXPECT_EQ(unknown.members_known(), TriState::Maybe);
  EXPECT_EQ(unknown.object("Square()").scene_root, TriState::Yes);
}

TEST(SceneMembership, RemovalRestructuresTheRootList) {
  const SceneRun definite(
      "        a = Square()\n"
      "        b = Circle()\n"
      "        g = VGroup(a, b)\n"
      "        self.add(g)\n"
      "        self.remove(a)\n");
  EXPECT_EQ(definite.members(), (Texts{"Circle()"}));
  EXPECT_EQ(definite.object("VGroup(a, b)").scene_root, TriState::No);
  EXPECT_EQ(definite.object("VGroup(a, b)").scene_family, TriState::No);
  EXPECT_EQ(definite.object("Circle()").scene_root, TriState::Yes);
  EXPECT_EQ(definite.object("Circle()").scene_family, TriState::Yes);
  EXPECT_EQ(definite.object("Square()").scene_family, TriState::No);
  EXPECT_EQ(definite.object("Square()").family_walk_unreached, TriState::Yes);
  ASSERT_EQ(definite.scene.scene_removals.size(), 1U);
  ASSERT_EQ(definite.scene.scene_removals[0].parents.size(), 1U);
  EXPECT_EQ(definite.scene.scene_removals[0].parents[0].size(), 1U);

  // An edge made on one path only is no definite child: the group dissolves into nothing.
  const SceneRun possible_edge(
      "        a = Square()\n"
      "        b = Circle()\n"
      "        g = VGroup(a)\n"
      "        if flag:\n"
      "            g.add(b)\n"
      "        self.add(g)\n"
      "        self.remove(a)\n");
  EXPECT_TRUE(possible_edge.members().empty());
  EXPECT_EQ(possible_edge.object("Circle()").scene_family, TriState::No);

  const SceneRun maybe(
      "        a = Square()\n"
      "        g = VGroup(a)\n"
      "        self.add(g)\n"
      "        if flag:\n"
      "            self.remove(g)\n");
  EXPECT_EQ(maybe.members(), (Texts{"VGroup(a)"}));
  EXPECT_EQ(maybe.members_known(), TriState::Maybe);
  EXPECT_EQ(maybe.object("VGroup(a)").scene_root, TriState::Maybe);
  EXPECT_EQ(maybe.object("Square()").scene_family, TriState::Maybe);
}

TEST(SceneMembership, FamilyEdgesUnderBranches) {
  const SceneRun run(
      "        a = Square()\n"
      "        c = Circle()\n"
      "        g = VGroup(a)\n"
      "        self.add(g)\n"
      "        if flag:\n"
      "            g.add(c)\n"
      "            g.remove(a)\n");
  EXPECT_EQ(run.object("Circle()").scene_family, TriState::Maybe);
  // A possible removal leaves the edge possible.
  EXPECT_EQ(run.object("Square()").scene_family, TriState::Maybe);
  EXPECT_TRUE(run.object("VGroup(a)").children.contains(run.id("Square()")));

  const SceneRun definite(
      "        a = Square()\n"
      "        g = VGroup(a)\n"
      "        self.add(g)\n"
      "        g.remove(a)\n"
      "        g.add(g)\n");
  EXPECT_EQ(definite.object("Square()").scene_family, TriState::No);
  EXPECT_TRUE(definite.object("Square()").parents.empty());
  EXPECT_TRUE(definite.object("VGroup(a)").children.empty());
}

TEST(SceneMembership, ACycleEndsEveryWalk) {
  const SceneRun run(
      "        x = Square()\n"
      "        a = VGroup(x)\n"
      "        b = VGroup(a)\n"
      "        a.add(b)\n"
      "        self.add(b)\n"
      "        self.remove(x)\n");
  EXPECT_TRUE(run.members().empty());
  EXPECT_EQ(run.object("VGroup(a)").scene_root, TriState::No);
}

TEST(SceneMembership, OtherSceneMethods) {
  const SceneRun back(
      "        x = Square()\n"
      "        a = Circle()\n"
      "        y = Dot()\n"
      "        b = Line()\n"
      "        self.add(x, a, y, b)\n"
      "        self.bring_to_back(a, b)\n");
  EXPECT_EQ(back.members(), (Texts{"Circle()", "Line()", "Square()", "Dot()"}));

  const SceneRun replaced(
      "        a = Square()\n"
      "        b = Circle()\n"
      "        c = Dot()\n"
      "        self.add(a, c)\n"
      "        self.replace(a, b)\n");
  EXPECT_EQ(replaced.members(), (Texts{"Circle()", "Dot()"}));
  EXPECT_EQ(replaced.object("Square()").scene_root, TriState::No);
  EXPECT_EQ(replaced.object("Circle()").scene_root, TriState::Yes);

  const SceneRun unknown_replace(
      "        a = Square()\n"
      "        self.replace(a, other)\n");
  EXPECT_EQ(unknown_replace.object("Square()").scene_root, TriState::Maybe);
  EXPECT_EQ(unknown_replace.members_known(), TriState::Maybe);

  const SceneRun cleared(
      "        a = Square()\n"
      "        self.add_foreground_mobject(a)\n"
      "        self.clear()\n");
  EXPECT_TRUE(cleared.members().empty());
  EXPECT_EQ(cleared.object("Square()").scene_root, TriState::No);
  EXPECT_EQ(cleared.object("Square()").foreground, TriState::No);

  const SceneRun maybe_cleared(
      "        a = Square()\n"
      "        self.add(a)\n"
      "        if flag:\n"
      "            self.clear()\n");
  EXPECT_EQ(maybe_cleared.members(), (Texts{"Square()"}));
  EXPECT_EQ(maybe_cleared.object("Square()").scene_root, TriState::Maybe);

  const SceneRun foreground(
      "        a = Square()\n"
      "        self.add_foreground_mobjects(a)\n"
      "        self.remove_foreground_mobject(a)\n");
  EXPECT_EQ(foreground.object("Square()").foreground, TriState::No);
  EXPECT_EQ(foreground.object("Square()").scene_root, TriState::Yes);

  const SceneRun fixed(
      "        a = Square()\n"
      "        self.add_fixed_in_frame_mobjects(a)\n"
      "        self.remove_fixed_in_frame_mobjects(a)\n",
      "ThreeDScene");
  EXPECT_EQ(fixed.object("Square()").fixed_in_frame, TriState::No);
  EXPECT_EQ(fixed.object("Square()").scene_root, TriState::Maybe);
  ASSERT_EQ(fixed.scene.fixed_membership.size(), 2U);
  EXPECT_FALSE(fixed.scene.fixed_membership[0].removed);
  EXPECT_TRUE(fixed.scene.fixed_membership[1].removed);
  EXPECT_TRUE(fixed.scene.fixed_membership[1].renderer_divergent);
}

// `Scene.replace`, and the clean-up of a replacing transform, look for the old object among the
// members and then inside their families, and put the new one in its place there; where that
// place is not known, the new object may be in the scene and the old one may have left.
TEST(SceneMembership, ReplaceFindsTheOldObjectWhereItStands) {
  const std::string group =
      "        a = Square()\n"
      "        b = Circle()\n"
      "        g = VGroup(a, b)\n"
      "        self.add(g)\n"
      "        d = Dot()\n";
  struct Case {
    std::string body;
    Texts members;
    TriState members_known;
    TriState new_root;
    TriState new_family;
    TriState old_family;
  };
  const Case cases[] = {
      {group + "        self.replace(a, d)\n",
       {"VGroup(a, b)"},
       TriState::Yes,
       TriState::No,
       TriState::Yes,
       TriState::No},
      {group + "        self.play(ReplacementTransform(a, d))\n",
       {"VGroup(a, b)"},
       TriState::Yes,
       TriState::No,
       TriState::Yes,
       TriState::No},
      {group + "        self.play(Transform(a, d, replace_mobject_with_target_in_scene=True))\n",
       {"VGroup(a, b)"},
       TriState::Yes,
       TriState::No,
       TriState::Yes,
       TriState::No},
      // Taken out with the group that holds it.
      {group + "        self.play(ReplacementTransform(a, d))\n        self.remove(g)\n",
       {},
       TriState::Yes,
       TriState::No,
       TriState::No,
       TriState::No},
      // Already a member: it leaves its own place for the old object's.
      {"        a = Square()\n        b = Circle()\n        d = Dot()\n"
       "        self.add(a, b, d)\n        self.replace(a, d)\n",
       {"Dot()", "Circle()"},
       TriState::Yes,
       TriState::Yes,
       TriState::Yes,
       TriState::No},
      // Which of two groups holds it is not known.
      {"        a = Square()\n        g1 = VGroup(a)\n        g2 = VGroup(a)\n"
       "        self.add(g1, g2)\n        d = Dot()\n"
       "        self.play(ReplacementTransform(a, d))\n",
       {"VGroup(a)", "VGroup(a)", "Dot()"},
       TriState::Maybe,
       TriState::Maybe,
       TriState::Maybe,
       TriState::Maybe},
      // A source the analysis does not follow may be any object its argument reaches.
      {group + "        self.play(ReplacementTransform(g[0], d))\n",
       {"VGroup(a, b)", "Dot()"},
       TriState::Maybe,
       TriState::Maybe,
       TriState::Maybe,
       TriState::Maybe},
      // The matching transforms take the source out and add the target.
      {group + "        self.play(TransformMatchingShapes(a, d))\n",
       {"VGroup(a, b)", "Dot()"},
       TriState::Maybe,
       TriState::Yes,
       TriState::Yes,
       TriState::Maybe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const SceneRun run(c.body);
    EXPECT_EQ(run.members(), c.members);
    EXPECT_EQ(run.members_known(), c.members_known);
    EXPECT_EQ(run.object("Dot()").scene_root, c.new_root);
    EXPECT_EQ(run.object("Dot()").scene_family, c.new_family);
    EXPECT_EQ(run.object("Square()").scene_family, c.old_family);
  }
}

TEST(SceneMembership, SceneUpdatersAndObjectUpdaters) {
  const SceneRun run(
      "        a = Square()\n"
      "        self.add_updater(lambda dt: None)\n"
      "        self.add_updater(unknown)\n"
      "        a.add_updater(lambda m, dt: None)\n"
      "        a.remove_updater(missing)\n"
      "        r = always_redraw(lambda: Dot())\n"
      "        if flag:\n"
      "            a.clear_updaters()\n");
  const auto& updaters = run.scene.updaters;
  ASSERT_EQ(updaters.size(), 4U);
  EXPECT_FALSE(updaters[0].target);
  EXPECT_EQ(updaters[0].updater.callback.kind(), CallbackRef::Kind::Lambda);
  EXPECT_EQ(updaters[0].updater.time_based, TriState::Yes);
  EXPECT_EQ(updaters[1].updater.callback.kind(), CallbackRef::Kind::Unknown);
  EXPECT_EQ(updaters[2].updater.signature.binds_positionally, TriState::Yes);
  EXPECT_EQ(updaters[3].target, run.id("always_redraw(lambda: Dot())"));
  ASSERT_EQ(run.scene.updater_removals.size(), 1U);
  EXPECT_EQ(run.scene.updater_removals[0].removed, TriState::Maybe);
  // A clear on one path keeps the updater possible.
  EXPECT_EQ(run.object("Square()").updaters.size(), 1U);
  EXPECT_FALSE(run.object("always_redraw(lambda: Dot())").kind.is_known());
}

// A removal done in place and the walk redone for what it dropped must leave every recorded
// state as the full restructuring and the full walk do; where they cannot tell, they fall back.
TEST(SceneMembership, RemovalShortcutsMatchTheFullComputations) {
  const std::vector<std::string> bodies = {
      // A removed member among others, with plays between.
      "        k = Dot()\n"
      "        self.add(k)\n"
      "        t = Square()\n"
      "        self.play(FadeIn(t))\n"
      "        self.play(FadeOut(t))\n"
      "        u = Circle()\n"
      "        self.add(u)\n"
      "        self.remove(k)\n"
      "        self.remove(k)\n",
      // Nested groups: the whole group goes, then a member's child, whose holder dissolves.
      "        a = Square()\n"
      "        b = Circle()\n"
      "        c = Dot()\n"
      "        g = VGroup(a, VGroup(b, c))\n"
      "        h = VGroup(Star(), Triangle())\n"
      "        self.add(g, h)\n"
      "        self.remove(g)\n"
      "        self.add(g)\n"
      "        self.remove(c)\n"
      "        self.remove(h[0])\n",
      // An object held by two members: a possible removal of one leaves it shown through the
      // other; a certain one removes it and dissolves the other.
      "        a = Square()\n"
      "        g1 = VGroup(a)\n"
      "        g2 = VGroup(a)\n"
      "        self.add(g1, g2)\n"
      "        if flag:\n"
      "            self.remove(g1)\n"
      "        self.wait()\n"
      "        self.remove(g1)\n"
      "        self.remove(g2)\n",
      // A member that is also another member's child, and a member added twice.
      "        a = Square()\n"
      "        b = Circle()\n"
      "        g = VGroup(a)\n"
      "        self.add(g, a, b)\n"
      "        self.add(b)\n"
      "        self.remove(b)\n"
      "        self.remove(a)\n",
      // Possible edges and possible removals.
      "        a = Square()\n"
      "        b = Circle()\n"
      "        g = VGroup(a)\n"
      "        if flag:\n"
      "            g.add(b)\n"
      "        self.add(g, b)\n"
      "        if other:\n"
      "            self.remove(b)\n"
      "        self.remove(g)\n"
      "        self.remove(b)\n",
      // Loops, joins and a member list that repeats.
      "        a = Square()\n"
      "        b = Circle()\n"
      "        if flag:\n"
      "            self.add(a, b)\n"
      "        else:\n"
      "            self.add(b, a)\n"
      "        self.remove(a)\n"
      "        for i in range(3):\n"
      "            d = Dot()\n"
      "            self.add(d)\n"
      "            self.play(FadeOut(d))\n"
      "        for x in items:\n"
      "            self.add(b)\n"
      "            self.remove(b)\n",
      // A cycle, a replaced member and a removal in a helper.
      "        a = Square()\n"
      "        b = Circle()\n"
      "        a.add(b)\n"
      "        b.add(a)\n"
      "        self.add(a)\n"
      "        self.remove(b)\n"
      "        c = Dot()\n"
      "        d = Star()\n"
      "        self.add(c)\n"
      "        self.play(ReplacementTransform(c, d))\n"
      "        self.gone(d)\n"
      "        self.remove(c)\n"
      "    def gone(self, m):\n"
      "        self.remove(m)\n",
  };
  FamilyShortcuts off{.on = false};
  FamilyShortcuts on;
  expect_shortcuts_walk_as_full_walk(bodies, off, on);
  EXPECT_EQ(off.removals_in_place + off.narrowing_walks, 0u);
  EXPECT_GT(on.removals_in_place, 0u);
  EXPECT_GT(on.narrowing_walks, 0u);
}

// Adding a member again moves it to the end of the list, which changes no family: the walk goes
// on from the last one, as the full walk would have walked.
TEST(SceneMembership, MovedMembersWalkAsTheFullWalk) {
  const std::vector<std::string> bodies = {
      // Members added again, beside new ones and new children.
      "        a = Square()\n"
      "        b = Circle()\n"
      "        self.add(a, b)\n"
      "        self.add(a)\n"
      "        g = VGroup(Dot())\n"
      "        self.add(g)\n"
      "        g.add(Star())\n"
      "        self.add(b, g)\n"
      "        self.add(Triangle(), a)\n",
      // Plays that show a group again, an add under a branch, a removal between.
      "        a = Square()\n"
      "        g = VGroup(a, Circle())\n"
      "        d = Dot()\n"
      "        self.add(g, d)\n"
      "        self.play(FadeIn(g))\n"
      "        if flag:\n"
      "            self.add(Star())\n"
      "        self.add(g)\n"
      "        self.remove(d)\n"
      "        self.add(d, g)\n"
      "        self.play(FadeIn(d))\n",
      // A helper run at several calls, each showing its own dot and the one it was given.
      "        self.tree(Dot())\n"
      "        self.tree(Square())\n"
      "    def leaf(self, m):\n"
      "        self.add(m)\n"
      "        self.play(FadeIn(m))\n"
      "    def tree(self, m):\n"
      "        self.leaf(Dot())\n"
      "        self.play(FadeIn(m))\n"
      "        self.leaf(Dot())\n"
      "        self.play(FadeIn(m))\n",
  };
  FamilyShortcuts off{.on = false};
  FamilyShortcuts on;
  expect_shortcuts_walk_as_full_walk(bodies, off, on);
  EXPECT_EQ(off.moved_member_walks, 0u);
  EXPECT_GT(on.moved_member_walks, 2u);
}

// A family that only grew (members appended, children added) is walked on from the last walk
// over what changed; one whose group lost a child is walked whole. Both as the full walk.
TEST(SceneMembership, GrownFamiliesWalkAsTheFullWalk) {
  std::string grown = "        g = VGroup()\n        self.add(g)\n        h = VGroup(Dot())\n";
  for (int i = 0; i < 40; ++i) {
    const std::string d = "d" + std::to_string(i);
    grown += "        " + d + " = Dot()\n        g.add(" + d + ")\n";
    if (i % 9 == 4) grown += "        g.remove(d" + std::to_string(i - 2) + ")\n";
    if (i % 11 == 5) grown += "        if flag:\n            " + d + ".add(Star())\n";
    if (i % 13 == 6) grown += "        h.add(" + d + ")\n";
    if (i == 20) grown += "        self.add(h)\n";
    if (i % 4 == 0) grown += "        self.wait()\n";
  }
  const std::vector<std::string> bodies = {
      grown,
      // Children given to a group before and after it is shown, inside a group shown later.
      "        a = VGroup(Square())\n"
      "        b = VGroup(a)\n"
      "        a.add(Circle())\n"
      "        self.add(a)\n"
      "        a.add(Dot(), Star())\n"
      "        if flag:\n"
      "            a.add(Triangle())\n"
      "        self.add(b)\n"
      "        b.add(Dot())\n",
  };
  FamilyShortcuts off{.on = false};
  FamilyShortcuts on;
  expect_shortcuts_walk_as_full_walk(bodies, off, on);
  EXPECT_EQ(off.widening_walks, 0u);
  EXPECT_GT(on.widening_walks, 40u);
}

// A wait looks again only at the objects changed since the last wait; what it decides must be
// what a look at every object decides. An empty list: only the two runs are compared.
TEST(SceneMembership, WaitsThatLookAtChangesOnlyDecideAsAFullLook) {
  constexpr TriState Y = TriState::Yes;
  constexpr TriState M = TriState::Maybe;
  constexpr TriState N = TriState::No;
  struct Case {
    std::string body;
    std::vector<TriState> waits;
  };
  const Case cases[] = {
      {"        d = Dot()\n"
       "        self.wait()\n"
       "        d.add_updater(lambda m, dt: m.shift(RIGHT * dt))\n"
       "        self.wait()\n"
       "        self.add(d)\n"
       "        self.wait()\n"
       "        self.remove(d)\n"
       "        self.wait()\n"
       "        self.add(d)\n"
       "        d.clear_updaters()\n"
       "        self.wait()\n",
       {N, N, Y, N, N}},
      // Through a group, a helper, and an animation that takes the object out.
      {"        a = Dot()\n"
       "        g = VGroup(a)\n"
       "        self.show(a)\n"
       "        self.remove(a)\n"
       "        self.add(g)\n"
       "        self.wait()\n"
       "        g.remove(a)\n"
       "        self.wait()\n"
       "        self.add(a)\n"
       "        self.wait()\n"
       "        self.play(FadeOut(a))\n"
       "        self.wait()\n"
       "    def show(self, m):\n"
       "        m.add_updater(lambda m, dt: m)\n"
       "        self.add(m)\n",
       {Y, N, Y, N}},
      // What may update itself, and a scene updater.
      {"        u = TracedPath(Dot().get_center)\n"
       "        self.add(u)\n"
       "        self.wait()\n"
       "        self.remove(u)\n"
       "        self.wait()\n"
       "        self.add_updater(lambda dt: None)\n"
       "        self.wait()\n",
       {M, N, Y}},
      // Branches and loops.
      {"        d = Dot()\n"
       "        e = Dot()\n"
       "        self.add(d, e)\n"
       "        if flag:\n"
       "            d.add_updater(lambda m, dt: m)\n"
       "            self.wait()\n"
       "        else:\n"
       "            self.remove(e)\n"
       "        self.wait()\n"
       "        for x in items:\n"
       "            x.add_updater(lambda m, dt: m)\n"
       "            self.add(x)\n"
       "            self.wait()\n"
       "            self.remove(x)\n"
       "        self.clear()\n"
       "        self.wait()\n"
       "        ds = [Dot() for _ in range(3)]\n"
       "        for q in ds:\n"
       "            q.add_updater(lambda m, dt: m)\n"
       "            self.add(q)\n"
       "            self.wait()\n",
       {}},
  };
  FamilyShortcuts off{.on = false};
  FamilyShortcuts on;
  for (const Case& c : cases) {
    const SceneRun full(c.body, "Scene", &off);
    const SceneRun shortcut(c.body, "Scene", &on);
    EXPECT_TRUE(full.scene == shortcut.scene) << c.body;
    if (c.waits.empty()) continue;
    std::vector<TriState> waits;
    for (const auto& play : shortcut.scene.plays) {
      if (play.kind == PlayKind::Wait) waits.push_back(play.dynamic);
    }
    EXPECT_EQ(waits, c.waits) << c.body;
  }
  EXPECT_EQ(off.wait_rescans, 0u);
  EXPECT_GT(on.wait_rescans, 0u);

  // A run without a hold looks only at changes once the heap is large, and not before. `U` is
  // unknown: it may be time-based; each `e` certainly is, while it is shown.
  std::string many;
  for (int i = 0; i < 300; ++i) {
    const std::string d = "d" + std::to_string(i);
    many += "        " + d + " = Dot()\n        " + d + ".add_updater(U)\n        self.add(" + d +
            ")\n        self.wait()\n";
    if (i % 7 == 0) {
      const std::string e = "e" + std::to_string(i);
      many += "        " + e + " = Dot()\n        " + e +
              ".add_updater(lambda m, dt: m)\n        self.add(" + e +
              ")\n        self.wait()\n        self.remove(" + e + ")\n        self.wait()\n";
    }
  }
  const SceneRun full(many, "Scene", &off);
  const SceneRun unheld(many);
  std::set<TriState> seen;
  for (const auto& play : unheld.scene.plays) seen.insert(play.dynamic);
  EXPECT_EQ(seen, (std::set<TriState>{M, Y}));
  EXPECT_TRUE(full.scene == unheld.scene);
}

// Heap operations straight on a state, on families far larger than any scene writes.
struct Direct {
  Direct() : project(Files{{"s.py", "x = 1\n"}}) {
    context.inputs = &project.inputs();
    context.recording = &recording;
    context.recording_on = false;
    context.scene_object = ObjectId{{0, 0, 0}, {}, {}};
    vesk::semantic::heap::SceneState scene;
    state.heap.join_scene(context.scene_object, scene);
  }
  ObjectId alloc(std::uint32_t n) {
    return heap_ops::alloc(context, {0, n, n + 1}, KindSet::known({"g"}), state);
  }
  Interpreted project;
  RunRecording recording;
  InterpreterContext context;
  AbstractState state;
};

TEST(FamilyWalks, TenThousandNestedGroups) {
  Direct deep;
  constexpr std::uint32_t kDepth = 10'000;
  const ObjectId leaf = deep.alloc(1);
  ObjectId top = leaf;
  std::vector<ObjectId> chain{leaf};
  for (std::uint32_t i = 2; i <= kDepth; ++i) {
    const ObjectId group = deep.alloc(i);
    heap_ops::add_child(deep.context, group, top, {0, i, i + 1}, Presence::Present, deep.state);
    top = group;
  }
  heap_ops::scene_add(deep.context, {top}, {0, 0, 1}, false, false, Presence::Present, deep.state);
  EXPECT_EQ(deep.state.heap.get(leaf)->scene_family, TriState::Yes);
  heap_ops::scene_remove(deep.context, {leaf}, {0, 0, 1}, Presence::Present, deep.state);
  EXPECT_TRUE(deep.state.heap.scene(deep.context.scene_object)->members.empty());
  EXPECT_EQ(deep.state.heap.get(top)->scene_family, TriState::No);
}

TEST(FamilyWalks, OneGroupOfAHundredThousand) {
  Direct wide;
  constexpr std::uint32_t kWidth = 100'000;
  const ObjectId group = wide.alloc(0);
  std::vector<ObjectId> members;
  for (std::uint32_t i = 1; i <= kWidth; ++i) members.push_back(wide.alloc(i));
  heap_ops::add_children(wide.context, group, members, {0, 0, 1}, Presence::Present, wide.state);
  heap_ops::scene_add(wide.context, {group}, {0, 0, 1}, false, false, Presence::Present,
                      wide.state);
  heap_ops::scene_remove(wide.context, {members[0]}, {0, 0, 1}, Presence::Present, wide.state);
  const auto& after = wide.state.heap.scene(wide.context.scene_object)->members;
  ASSERT_EQ(after.size(), kWidth - 1);
  EXPECT_EQ(after.front(), members[1]);
  EXPECT_EQ(wide.state.heap.get(members[kWidth - 1])->scene_root, TriState::Yes);
}

// A child linked before it had a state does not list that parent, so going up through `parents`
// would miss the group that holds it: the removal must still dissolve the group.
TEST(FamilyWalks, AChildLinkedBeforeItsStateStillDissolvesItsHolder) {
  for (const bool incremental : {false, true}) {
    FamilyShortcuts shortcuts{.on = incremental};
    Direct run;
    run.context.family_shortcuts = &shortcuts;
    const ObjectId group = run.alloc(1);
    const ObjectId other = run.alloc(2);
    const ObjectId early{{0, 3, 4}, {}, {}};
    heap_ops::add_child(run.context, group, early, {0, 1, 2}, Presence::Present, run.state);
    ObjectState later;
    later.family_walk_unreached = TriState::Yes;
    run.state.heap.join_object(early, later);
    heap_ops::scene_add(run.context, {group, other}, {0, 0, 1}, false, false, Presence::Present,
                        run.state);
    heap_ops::scene_remove(run.context, {early}, {0, 0, 1}, Presence::Present, run.state);
    const auto& members = run.state.heap.scene(run.context.scene_object)->members;
    EXPECT_EQ(members.to_vector(), std::vector<ObjectId>{other}) << incremental;
    EXPECT_EQ(run.state.heap.get(group)->scene_root, TriState::No) << incremental;
    EXPECT_EQ(run.state.heap.get(early)->scene_family, TriState::No) << incremental;
  }
}

}  // namespace
