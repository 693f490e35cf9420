/*
 * Checks what the interpreter concludes about updater callbacks written in Python. Each test
 * interprets a small module given as text and resolves a callback in it, by name or by the site of
 * a lambda, into facts about time use, mutation, written channels and reads of other objects.
 * Lambdas are first gathered from the parsed sources into a map, which is then passed to the
 * resolver or walked to classify what each lambda returns.
 */
#include "semantic/interpreter/callback_facts.hpp"

#include <gtest/gtest.h>

#include "semantic/interpreter/support.hpp"

namespace {

using namespace vesk::semantic::interpreter;
using vesk::semantic::heap::TriState;
using vesk::semantic::summaries::CallbackRef;
using vesk::testing::Files;
using vesk::testing::Interpreted;

constexpr TriState No = TriState::No;
constexpr TriState Yes = TriState::Yes;
constexpr TriState Maybe = TriState::Maybe;

// Rows fill this struct by position and its first six fields share one type, so reordering them
// would silently shift the meaning of every row without a compile error.
struct Expected {
  TriState uses_dt, reads_frame_varying, mutates_target, writes_known, pure_reads_only,
      calls_unknown;
  std::vector<Channel> channels;
};

TEST(CallbackFacts, UpdaterBodies) {
  struct Case {
    const char* body;  // the module text defining `upd`
    bool scene_level;
    Expected expected;
  };
  // A guarded write such as the one under dt > 0 lowers mutates_target to Maybe but still lists
  // its channel. The call to nudge, which the module text does not define, sets calls_unknown and
  // leaves the other facts Maybe, except uses_dt, which the body itself settles.
  const std::vector<Case> cases = {
      {"def upd(m, dt):\n    m.shift(RIGHT * dt)\n",
       false,
       {Yes, No, Yes, Yes, Yes, No, {Channel::Points}}},
      {"def upd(m, dt):\n    if dt > 0:\n        m.set_fill(RED)\n",
       false,
       {Yes, No, Maybe, Yes, Yes, No, {Channel::Style}}},
      {"def upd(m):\n    nudge(m)\n", false, {No, Maybe, Maybe, Maybe, Maybe, Yes, {}}},
      {"import time\ndef upd(m):\n    m.set_value(time.perf_counter())\n",
       false,
       {No, Yes, Yes, Maybe, Yes, No, {}}},
      {"def upd(m):\n    m.shift(UP * next(it))\n",
       false,
       {No, Yes, Yes, Yes, Maybe, No, {Channel::Points}}},
      {"def upd(m, dt):\n    import math\n", false, {No, No, No, Yes, Maybe, No, {}}},
      // A nested function's own `dt` hides the updater's.
      {"def upd(m, dt):\n    def inner(dt):\n        return dt\n",
       false,
       {No, No, No, Yes, Yes, No, {}}},
      // Scene level: the first parameter is the time; an attribute write is an effect.
      {"def upd(dt):\n    clock.elapsed += dt\n", true, {Yes, No, No, Yes, No, No, {}}},
      {"def upd(m):\n    m.add(Dot())\n",
       false,
       {No, Maybe, Yes, Yes, No, No, {Channel::Membership}}},
      // The queries the cost model counts as walking the family or the points only read.
      {"def upd(m):\n    m.family_members_with_points()\n    m.proportion_from_point(ORIGIN)\n"
       "    m.point_from_proportion(0.5)\n",
       false,
       {No, No, No, Yes, Yes, No, {}}},
  };
  for (const Case& c : cases) {
    // Adds the Python body to each failure message, since the checks below look alike for all
    // rows.
    SCOPED_TRACE(c.body);
    // The prelude gives clock and it a module-level definition for the bodies that use them. The
    // file name m.py is what makes the updater reachable as m.upd.
    const Interpreted project(
        Files{{"m.py", std::string("from manim import *\nclock = None\nit = None\n") + c.body}});
    // An empty lambda map is enough here, because the callback is looked up by name.
    const CallbackFacts facts = callbacks::resolve_callback(project.inputs(), {}, c.scene_level,
                                                            CallbackRef::named("m.upd"));
    const Expected& e = c.expected;
    EXPECT_EQ(facts.uses_dt, e.uses_dt);
    EXPECT_EQ(facts.reads_frame_varying, e.reads_frame_varying);
    EXPECT_EQ(facts.mutates_target, e.mutates_target);
    EXPECT_EQ(facts.writes_known, e.writes_known);
    EXPECT_EQ(facts.pure_reads_only, e.pure_reads_only);
    EXPECT_EQ(facts.calls_unknown, e.calls_unknown);
    // Copied into a vector to compare with the row; the order is the one in which write_channels
    // iterates.
    EXPECT_EQ(std::vector<Channel>(facts.write_channels.begin(), facts.write_channels.end()),
              e.channels);
  }
}

TEST(CallbackFacts, ReadDependenciesLambdasAndUnresolved) {
  const Interpreted project(Files{{"m.py",
                                   "from manim import *\n"
                                   "dot = Dot()\n"
                                   "def follow(m):\n"
                                   "    m.move_to(dot.get_center())\n"
                                   "a = lambda m: m.move_to(m.get_center())\n"
                                   "b = lambda m, dt: m.rotate(dt)\n"}});
  const CallbackFacts follow =
      callbacks::resolve_callback(project.inputs(), {}, false, CallbackRef::named("m.follow"));
  // Stops the test if the list is empty, since the next lines index its first element.
  ASSERT_EQ(follow.read_dependencies.size(), 1u);
  EXPECT_EQ(follow.read_dependencies[0].source, "dot");
  EXPECT_EQ(follow.read_dependencies[0].accessor, "get_center");
  // The recorded site spans the whole call, receiver and parentheses included, not just the
  // accessor name.
  EXPECT_EQ(project.text(follow.read_dependencies[0].site), "dot.get_center()");
  EXPECT_EQ(follow.read_dependencies[0].certainty, Yes);
  EXPECT_EQ(follow.uses_dt, No);

  const callbacks::LambdaMap lambdas = callbacks::collect_lambdas(project.project().sources);
  // The lookups below take the first and second entries of the map, so the count must be certain
  // first. They rely on the map following source order: a comes first, then b.
  ASSERT_EQ(lambdas.size(), 2u);
  const CallbackFacts self_read = callbacks::resolve_callback(
      project.inputs(), lambdas, false, CallbackRef::lambda(lambdas.begin()->first));
  // Reading the position of its own target does not count as a dependency, unlike the read of dot
  // in follow.
  EXPECT_TRUE(self_read.read_dependencies.empty());
  const CallbackFacts rotate = callbacks::resolve_callback(
      project.inputs(), lambdas, false, CallbackRef::lambda(std::next(lambdas.begin())->first));
  EXPECT_EQ(rotate.uses_dt, Yes);
  EXPECT_EQ(rotate.mutates_target, Yes);
  EXPECT_EQ(rotate.pure_reads_only, Yes);

  // A name with no definition and a reference that is unknown from the start end alike, with
  // default facts instead of an error.
  for (const CallbackRef& unresolved : {CallbackRef::named("m.nothing"), CallbackRef::unknown()}) {
    EXPECT_EQ(callbacks::resolve_callback(project.inputs(), lambdas, false, unresolved),
              CallbackFacts{});
  }
}

TEST(CallbackFacts, LambdaReturnClassification) {
  const Interpreted project(Files{{"m.py",
                                   "from manim import *\n"
                                   "def make():\n"
                                   "    return Square()\n"
                                   "a = lambda m: m\n"
                                   "b = lambda m: None\n"
                                   "c = lambda m: a if m else None\n"
                                   "d = lambda m: Square()\n"
                                   "e = lambda m: m.copy()\n"
                                   "f = lambda m: FadeIn(m)\n"
                                   "g = lambda m=lambda: 1: m\n"}},
                            &vesk::testing::base_profile(), true);
  const callbacks::LambdaMap lambdas = callbacks::collect_lambdas(project.project().sources);
  std::vector<TriState> got;
  // Results are collected in map order and compared by position. Returning the parameter or a new
  // Square() gives Yes; None, the number 1 and the animation FadeIn(m) give No; m.copy() stays
  // Maybe. The conditional is No because neither branch yields a mobject: a names a lambda and the
  // other branch is None.
  for (const auto& [site, lambda] : lambdas)
    got.push_back(callbacks::classify_lambda_return(project.inputs(), site.file, *lambda));
  // The nested default lambda is a lambda of its own, after the one that holds it.
  EXPECT_EQ(got, (std::vector<TriState>{Yes, No, No, Yes, Maybe, No, Yes, No}));
}

}  // namespace
