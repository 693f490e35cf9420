// Method dispatch on abstract objects: point-building counts, the profile's mobject methods and
// the updater facts of registrations.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "semantic/interpreter/dispatch.hpp"
#include "semantic/interpreter/support.hpp"

namespace {

using namespace vesk::semantic::interpreter;
using vesk::semantic::heap::Num;
using vesk::semantic::heap::ObjectState;
using vesk::semantic::heap::Presence;
using vesk::semantic::heap::TriState;
using vesk::semantic::summaries::SignatureSummary;
using vesk::testing::Files;
using vesk::testing::Interpreted;

// The final facts of the object that `v = <constructor>` allocates, after `body` ran.
// `at` names another allocation to read instead, by its source text.
ObjectState facts_after(const std::string& constructor, const std::string& body,
                        const std::string& prelude = "", std::string at = "") {
  // With no `at`, the object sought is the one the constructor call made. Sites are compared by
  // their exact source text, so `at` must be spelled just as it stands in `body`.
  if (at.empty()) at = constructor;
  const Interpreted project(Files{{"s.py", "from manim import *\n" + prelude +
                                               "class S(Scene):\n    def construct(self):\n"
                                               "        v = " +
                                               constructor + "\n" + body}});
  const SceneAnalysis scene = project.scene("s.S");
  // The first site whose text matches wins, so a caller needs a text that occurs once as an
  // allocation in the module. The facts are returned as a copy because the heap they sit in ends
  // with `scene` on return.
  for (auto it = scene.final_heap.objects.begin(); it != scene.final_heap.objects.end(); ++it) {
    if (project.text(it.key().site) == at) return *it.value();
  }
  // The failure is not fatal: the caller goes on and compares default facts, so one wrong site
  // text may show up as several failed expectations.
  ADD_FAILURE() << "no object for " << at;
  return {};
}

// Each row runs on a fresh `VMobject()`, which starts with exactly 0 points and 0 curves. A cubic
// curve takes four points, so the curve count is exact where the point count is exact and divides
// by four.
TEST(PointBuilding, Counts) {
  // A default-constructed `Num` is the Unknown value, which differs from an exact 0.
  const Num unknown;
  const auto exact = Num::exact_int;
  struct Case {
    // Statements placed inside `construct`, so each line carries eight spaces and its own newline.
    std::string body;
    Num points;
    Num curves;
  };
  // Four points are one curve, and a line adds four more: 8 points, 2 curves. Five points are a
  // curve and the start of a path, so a line needs three more and also ends at 8. A new path first
  // fills the begun curve, 5 to 8, then adds its start: 9, which is no whole number of curves.
  // Closing 8 points adds nothing if the path is closed already and four if not, hence 8 to 12. At
  // the 64-bit edge, 9223372036854775800 plus eight points is 2**63, one past the largest value.
  const std::vector<Case> cases = {
      {"", exact(0), exact(0)},
      {"        v.set_points([a, b, c, d])\n", exact(4), exact(1)},
      {"        v.set_points([a, b, c, d])\n        v.add_line_to(p)\n", exact(8), exact(2)},
      {"        v.set_points([a, b, c, d, e])\n        v.add_line_to(p)\n", exact(8), exact(2)},
      {"        v.set_points([a, b, c, d, e])\n        v.start_new_path(p)\n", exact(9), unknown},
      {"        v.set_points([a, b, c, d, e, f, g, h])\n        v.close_path()\n",
       Num::interval(8, 12), unknown},
      {"        v.set_points([*pts])\n", unknown, unknown},
      {"        v.set_points(pts)\n", unknown, unknown},
      {"        v.resize_points(-3)\n", unknown, unknown},
      {"        v.resize_points(12)\n        v.append_points((a, b, c, d))\n", exact(16), exact(4)},
      {"        v.set_points([a])\n        v.clear_points()\n", exact(0), exact(0)},
      {"        v.set_points([a])\n        v.set_points_smoothly(x)\n", unknown, unknown},
      // Counts at the edge of 64 bits overflow to Unknown instead of wrapping.
      {"        v.resize_points(9223372036854775807)\n        v.add_line_to(p)\n", unknown,
       unknown},
      {"        v.resize_points(9223372036854775806)\n        v.start_new_path(p)\n", unknown,
       unknown},
      {"        v.resize_points(9223372036854775805)\n        v.close_path()\n", unknown, unknown},
      {"        v.resize_points(9223372036854775800)\n        v.append_points([a, b, c, d, e, "
       "f, g, h])\n",
       unknown, unknown},
      {"        v.resize_points(99999999999999999999)\n", unknown, unknown},
  };
  for (const Case& c : cases) {
    // The module is built and analysed anew for each row, so no count carries over from the row
    // before.
    const ObjectState facts = facts_after("VMobject()", c.body);
    EXPECT_EQ(facts.points, c.points) << c.body;
    EXPECT_EQ(facts.curves, c.curves) << c.body;
  }
}

TEST(PointBuilding, ClassTests) {
  // A plain Mobject builds no vectorized points: the call is opaque and forgets the facts.
  const ObjectState plain = facts_after("Mobject()", "        v.add_line_to(p)\n");
  EXPECT_TRUE(plain.points.is_unknown());
  EXPECT_TRUE(plain.z_index.is_unknown());
  // Clearing is known for a plain Mobject too: whatever its class builds, no points are left, so
  // the count is exactly 0 and not forgotten.
  EXPECT_EQ(facts_after("Mobject()", "        v.reset_points()\n").points, Num::exact_int(0));

  // Project classes pass through their profile ancestors, all of which must pass.
  const Interpreted project(Files{{"s.py",
                                   "from manim import *\n"
                                   "class Shape(VGroup):\n    pass\n"
                                   "class Odd(VMobject, FadeIn):\n    pass\n"
                                   "class Plain(Mobject):\n    pass\n"
                                   "class Loose(Unknown):\n    pass\n"}});
  // The flag of `is_mobject_class_name` narrows the question: true asks for a vectorized mobject,
  // false for a mobject of either sort. `Plain` tells the two apart, since it passes with false
  // only.
  const CallableIndex& index = project.inputs();
  EXPECT_TRUE(index.is_mobject_class_name("s.Shape", true));
  EXPECT_TRUE(index.is_mobject_class_name("s.Shape", false));
  // One base of `Odd` is vectorized and the other is an animation. The animation fails the test
  // under both flags, so the good base does not carry the class.
  EXPECT_FALSE(index.is_mobject_class_name("s.Odd", true));
  EXPECT_FALSE(index.is_mobject_class_name("s.Odd", false));
  EXPECT_FALSE(index.is_mobject_class_name("s.Plain", true));
  EXPECT_TRUE(index.is_mobject_class_name("s.Plain", false));
  // A base that resolves to nothing known cannot pass, so `Loose` fails even the wider question. A
  // name found in neither the project nor the profile gets the same answer, not an error.
  EXPECT_FALSE(index.is_mobject_class_name("s.Loose", false));
  EXPECT_FALSE(index.is_mobject_class_name("nowhere.Thing", false));
  // Profile classes are accepted directly, under the full path of the module that defines them.
  EXPECT_TRUE(index.is_mobject_class_name("manim.mobject.geometry.arc.Circle", true));
}

TEST(MobjectMethods, StyleFactsAndCopies) {
  const ObjectState z = facts_after("Square()", "        v.set_z_index(2)\n");
  EXPECT_EQ(z.z_index, Num::exact_int(2));
  // The condition cannot be decided, so the facts of both paths are joined: z_index 0 where the
  // call is skipped and 2 where it runs give the interval from 0 to 2.
  const ObjectState maybe_z = facts_after("Square()",
                                          "        if flag:\n"
                                          "            v.set_z_index(2)\n");
  EXPECT_EQ(maybe_z.z_index, Num::interval(0, 2));
  // Arguments are matched by position here: the 0.5 is the second one, the opacity, and the
  // trailing False does not disturb it.
  EXPECT_EQ(facts_after("Square()", "        v.set_fill(RED, 0.5, False)\n").fill_opacity,
            Num::exact_float(0.5));
  // An undecided `background` leaves open which of the two strokes gets the width 4, so the
  // ordinary stroke width is forgotten.
  EXPECT_TRUE(facts_after("Square()", "        v.set_stroke(width=4, background=flag)\n")
                  .stroke_width.is_unknown());
  // With `background=True` the 4 goes to the background stroke, and the ordinary width keeps the 1
  // given to the constructor.
  EXPECT_EQ(
      facts_after("Square(stroke_width=1)", "        v.set_stroke(width=4, background=True)\n")
          .stroke_width,
      Num::exact_int(1));
  // One call sets both opacities. The value is kept as written, without clamping it to the range
  // from 0 to 1.
  const ObjectState opacity = facts_after("Square()", "        v.set_opacity(-0.5)\n");
  EXPECT_EQ(opacity.fill_opacity, Num::exact_float(-0.5));
  EXPECT_EQ(opacity.stroke_opacity, Num::exact_float(-0.5));

  // `v` joins a group before it is copied, so the test can tell facts that travel with a copy,
  // such as the opacity and the class, from membership, which does not.
  const ObjectState copy = facts_after("Square(fill_opacity=0.5)",
                                       "        g = VGroup(v)\n"
                                       "        c = v.copy()\n",
                                       "", "v.copy()");
  EXPECT_EQ(copy.fill_opacity, Num::exact_float(0.5));
  EXPECT_EQ(copy.kind,
            vesk::semantic::summaries::KindSet::known({"manim.mobject.geometry.polygram.Square"}));
  EXPECT_TRUE(copy.parents.empty());
  EXPECT_EQ(copy.derivation, vesk::semantic::heap::RelationKind::Copy);
}

// The profile describes Manim's OpenGL mobjects only down to their OpenGL bases, yet their
// placing and styling methods end in `return self` (opengl_mobject.py:2233-2249): a chain of
// them added to the scene adds the object made, for certain. Any other method, a mixed class and
// a project method of the name keep the result unknown.
TEST(MobjectMethods, OpenGLChainsGiveTheMobjectBack) {
  struct Case {
    std::string prelude;
    // Doubles as the source text by which the allocation is found again, so it must match the
    // constructor call exactly.
    std::string made;
    std::string chain;
    bool added;  // `self.add(<made><chain>)` surely adds the object `made` allocates
  };
  // `.copy()` fails because it hands back another object. `Both` mixes in a base from outside the
  // OpenGL family, and `Painted` overrides `set_color` to return a new Square. `Other` is
  // unrelated to the surface, yet its own `shift` is enough to make a call of that name uncertain.
  const std::vector<Case> cases = {
      {"", "OpenGLSurface(f)", ".set_color(RED)", true},
      {"", "OpenGLSurface(f)", ".shift(UP).scale(2).rotate(PI).move_to(ORIGIN)", true},
      {"", "OpenGLSurfaceMesh(s)", ".set_color(RED).set_opacity(0.5)", true},
      {"class Ellipsoid(OpenGLSurface):\n    pass\n", "Ellipsoid(f)", ".set_color(RED)", true},
      {"", "OpenGLSurface(f)", ".copy()", false},
      {"class Both(OpenGLSurface, Square):\n    pass\n", "Both(f)", ".set_color(RED)", false},
      {"class Painted(OpenGLSurface):\n    def set_color(self, c):\n        return Square()\n",
       "Painted(f)", ".set_color(RED)", false},
      {"class Other:\n    def shift(self, d):\n        return self\n", "OpenGLSurface(f)",
       ".shift(UP)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made + c.chain);
    const Interpreted project(Files{
        {"s.py", "from manim import *\nfrom manim.mobject.opengl.opengl_surface import "
                 "OpenGLSurface\nfrom manim.mobject.opengl.opengl_three_dimensions import "
                 "OpenGLSurfaceMesh\n" +
                     c.prelude +
                     "class S(Scene):\n    def construct(self):\n        self.add(" + c.made +
                     c.chain + ")\n"}});
    const SceneAnalysis scene = project.scene("s.S");
    bool added = false;
    // An add that merely may happen, or one whose objects are unknown, leaves `added` false. The
    // rows therefore test certainty, not possibility.
    for (const SceneEvent& event : scene.events) {
      const auto* add = std::get_if<SceneEffect::SceneAdd>(&event.effect.value);
      if (add == nullptr || event.certainty != Presence::Present) continue;
      // Event ids are taken through the final heap's canonical id before their site text is
      // compared, so an id recorded earlier is matched under the identity the heap ended with.
      for (const ObjectId& object : add->objects)
        added |= project.text(scene.final_heap.canonical_id(object).site) == c.made;
    }
    EXPECT_EQ(added, c.added);
  }
}

// A literal keeps its form through any number of minus signs; a float too large to hold is
// Unknown with either sign.
TEST(MobjectMethods, LiteralNumberForms) {
  // The minus signs are folded one by one, so `--2` is 2 again and stays an int. A unary plus is
  // not folded, and True is not read as 1. 1e999 lies beyond the largest double, about 1.8e308,
  // and 9223372036854775808 is 2**63, one past the largest signed 64-bit int.
  const std::vector<std::pair<std::string, Num>> cases = {
      {"2", Num::exact_int(2)},
      {"--2", Num::exact_int(2)},
      {"-2.5", Num::exact_float(-2.5)},
      {"-(-2.5)", Num::exact_float(2.5)},
      {"1e999", Num()},
      {"-1e999", Num()},
      {"--1e999", Num()},
      {"-(+2)", Num()},
      {"True", Num()},
      {"9223372036854775808", Num()},
  };
  for (const auto& [literal, expected] : cases) {
    // The same literal goes through two methods, so an integer and an opacity argument must be
    // read alike: a 2 given as opacity stays the int 2.
    const ObjectState facts =
        facts_after("Square()", "        v.set_z_index(" + literal + ")\n        v.set_opacity(" +
                                    literal + ")\n");
    EXPECT_EQ(facts.z_index, expected) << literal;
    EXPECT_EQ(facts.fill_opacity, expected) << literal;
  }
}

// A constructor's keyword is read from its call record, which keeps an int beyond 2**53 exact,
// takes one minus sign only, and takes the one negative int beyond the positive range.
TEST(MobjectMethods, RecordedLiteralNumbers) {
  // 9007199254740993 is 2**53 + 1, which a double would round to 9007199254740992, so an exact
  // result shows the value never passed through one. `--2` is Unknown here, although the same text
  // as a method argument is read as 2.
  const std::vector<std::pair<std::string, Num>> cases = {
      {"9007199254740993", Num::exact_int(9007199254740993)},
      {"-2.5", Num::exact_float(-2.5)},
      {"--2", Num()},
      {"-9223372036854775808", Num::exact_int(INT64_MIN)},
      {"True", Num()},
      {"-1e999", Num()},
  };
  for (const auto& [literal, expected] : cases) {
    const std::string constructor = "Square(z_index=" + literal + ", fill_opacity=" + literal + ")";
    // The body is empty, so both facts can come from the constructor's keywords alone.
    const ObjectState facts = facts_after(constructor, "");
    EXPECT_EQ(facts.z_index, expected) << literal;
    EXPECT_EQ(facts.fill_opacity, expected) << literal;
  }
}

TEST(MobjectMethods, TargetsAndSavedStates) {
  // `m` goes through each step unconditionally and `n` repeats two of them under an undecided
  // `if`, which makes the same facts certain for one and possible for the other.
  const Interpreted project(Files{{"s.py",
                                   "from manim import *\n"
                                   "class S(Scene):\n"
                                   "    def construct(self):\n"
                                   "        m = Square(fill_opacity=0.5)\n"
                                   "        self.add(m)\n"
                                   "        first = m.generate_target()\n"
                                   "        second = m.generate_target()\n"
                                   "        m.target.shift(UP)\n"
                                   "        m.save_state()\n"
                                   "        m.restore()\n"
                                   "        n = Circle()\n"
                                   "        if flag:\n"
                                   "            n.generate_target()\n"
                                   "            n.save_state()\n"}});
  const SceneAnalysis scene = project.scene("s.S");
  const auto& heap = scene.final_heap;
  // Yields the first allocation with this text. `m.generate_target()` occurs twice, so for that
  // text it stands for the earlier call.
  const auto at = [&](std::string_view text) {
    for (auto it = heap.objects.begin(); it != heap.objects.end(); ++it) {
      if (project.text(it.key().site) == text) return it.key();
    }
    ADD_FAILURE() << text;
    return ObjectId{};
  };
  const ObjectState& m = *heap.get(at("Square(fill_opacity=0.5)"));
  // The second call's target replaces the first's.
  ASSERT_TRUE(m.target);
  // Both calls have the same text, so the text alone cannot tell them apart. The later start
  // position shows that `m` holds the second target.
  EXPECT_EQ(project.text(m.target->site), "m.generate_target()");
  EXPECT_GT(m.target->site.start, at("m.generate_target()").site.start);
  EXPECT_EQ(m.has_target, TriState::Yes);
  EXPECT_EQ(m.saved_state, TriState::Yes);
  // Both targets stay, each linked to its source; a target is a copy outside the scene.
  const ObjectState& target = *heap.get(*m.target);
  EXPECT_EQ(target.fill_opacity, Num::exact_float(0.5));
  EXPECT_EQ(target.scene_root, TriState::No);
  EXPECT_EQ(target.scene_family, TriState::No);
  EXPECT_EQ(target.derivation, vesk::semantic::heap::RelationKind::GeneratedTarget);
  // The shift made through `m.target` is counted on the target itself, once.
  EXPECT_EQ(heap.version(*m.target), 1U);
  EXPECT_EQ(heap.relations.size(), 3U);
  // `m.restore()` is the call that needs preparation, and the save before it on the same path
  // makes the answer Yes.
  ASSERT_EQ(scene.preparation_checks.size(), 1U);
  EXPECT_EQ(scene.preparation_checks[0].prepared, TriState::Yes);

  const ObjectState& n = *heap.get(at("Circle()"));
  // Where `flag` is false neither call runs, so the join of the two paths is Maybe and not Yes.
  EXPECT_EQ(n.has_target, TriState::Maybe);
  EXPECT_EQ(n.saved_state, TriState::Maybe);
}

TEST(UpdaterFact, Signatures) {
  using K = ParameterKind;
  // Builds a parameter from its name alone in the usual case: passed by position or keyword,
  // without a default.
  const auto p = [](std::string name, K kind = K::PositionalOrKeyword, bool has_default = false) {
    return Parameter{std::move(name), has_default, kind};
  };
  using Params = std::optional<std::vector<Parameter>>;
  struct Case {
    Params params;
    bool scene_level;
    SignatureSummary signature;
    TriState time_based;
  };
  const TriState Y = TriState::Yes;
  const TriState N = TriState::No;
  const TriState M = TriState::Maybe;
  // Each expected signature holds the number of named positional parameters, whether one is called
  // `dt`, whether `*args` is taken, and whether the updater's call fits. A mobject updater gets
  // the mobject, and `dt` too if it names it, so a required `extra` does not fit. A scene updater
  // gets the time step alone, so `m, dt` does not fit there.
  const std::vector<Case> cases = {
      {std::nullopt, false, {std::nullopt, M, M, M}, M},
      {std::nullopt, true, {std::nullopt, M, M, M}, Y},
      {Params{{p("m"), p("dt")}}, false, {2, Y, N, Y}, Y},
      {Params{{p("m")}}, false, {1, N, N, Y}, N},
      {Params{{p("m"), p("k", K::KeywordOnly)}}, false, {1, N, N, N}, N},
      {Params{{p("m"), p("k", K::KeywordOnly, true)}}, false, {1, N, N, Y}, N},
      {Params{std::vector<Parameter>{}}, false, {0, N, N, N}, N},
      {Params{{p("args", K::VarPositional)}}, false, {0, N, Y, Y}, N},
      {Params{{p("m"), p("extra")}}, false, {2, N, N, N}, N},
      {Params{{p("m"), p("extra", K::PositionalOrKeyword, true)}}, false, {2, N, N, Y}, N},
      {Params{{p("dt")}}, true, {1, Y, N, Y}, Y},
      {Params{{p("m", K::PositionalOnly), p("dt")}}, true, {2, Y, N, N}, Y},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Scene-level rows are time based even when the parameters are unknown, because the scene
    // passes the time step to such an updater whatever its parameters are called.
    const UpdaterFact fact =
        dispatch::updater_fact(CallbackRef::named("f"), cases[i].params, cases[i].scene_level);
    EXPECT_EQ(fact.signature, cases[i].signature) << "case " << i;
    EXPECT_EQ(fact.time_based, cases[i].time_based) << "case " << i;
  }
  // A list of 300 positional parameters gives no count at all, so a reader must be ready for an
  // absent count even when the parameters are known.
  std::vector<Parameter> many(300, p("x", K::PositionalOrKeyword, true));
  EXPECT_FALSE(dispatch::updater_fact(CallbackRef::unknown(), many, false)
                   .signature.positional_params.has_value());
}

}  // namespace
