/*
 * Runs small Manim scripts through the analysis and checks the cost facts it derives: object
 * sizes, array bytes, play frames, and what per-frame callbacks build, mutate or query. A test
 * wraps a scene body in a script, analyses it once, then looks calls up by their source text. That
 * lookup gives an index which keys the per-call tables directly and, through `call_sites`, gives
 * the allocation site that recorded objects, positions and plays are matched by. Several tests
 * repeat a script without the library profile, to pin which facts depend on knowing Manim's
 * classes and methods.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "analysis/project_analysis.hpp"
#include "cost/durations.hpp"
#include "cost/estimator.hpp"
#include "cost/facts.hpp"
#include "cost/site_costs.hpp"
#include "cost/sizes.hpp"
#include "scene_run.hpp"
#include "semantic/interpreter.hpp"
#include "support/index.hpp"

namespace vesk::cost {
namespace {

using testing_support::profile_at;

// Adds to an analysed run the lookups that size tests share: from the text of a constructor call
// to the one object it makes, and from there to that object's sizes at another call.
struct Facts : testing_support::SceneRun {
  // The default is class `S` of module `s`, the scene that `scene_text` declares. The name must be
  // a recorded one, because the search result is dereferenced at once. The reference points into
  // `facts`, so the run has to outlive it.
  const RecordedCallFacts& scene(std::string_view name = "s.S") const {
    return facts.named_facts.find(name)->second;
  }
  // The sizes of the object a construction call makes, as they hold at a later call.
  SiteBounds sizes(std::string_view constructor, std::string_view at) const {
    const RecordedCallFacts& record = scene();
    const auto objects = site_objects(record, facts.call_sites[site(constructor)]);
    // Sizes belong to one object, so a constructor call that matches none or several has no single
    // answer. Throwing fails the test with the constructor's name instead of comparing some
    // arbitrary object.
    if (objects.size() != 1) throw std::runtime_error("objects of " + std::string(constructor));
    return object_sizes_at(record, *objects.begin(), facts.call_sites[site(at)]);
  }
};

// Two different profiles meet here: `profiles` holds the render settings that give the frame rate,
// while `with_profile` decides whether the analysis gets the library's description or a null
// pointer.
Facts facts_of(const std::string& text, std::vector<config::RenderProfile> profiles = {profile_at(60)},
               bool with_profile = true) {
  return Facts{testing_support::run_scenes(text, std::move(profiles),
                                           with_profile ? &testing::base_profile() : nullptr)};
}

// The body must bring its own eight-space indent, since it is pasted straight under `construct`.
std::string scene_text(const std::string& body) {
  return "from manim import *\nimport numpy as np\nclass S(Scene):\n    def construct(self):\n" +
         body;
}

TEST(GeometrySizes, CuratedClassTable) {
  const auto dot = geometry_class("manim.mobject.geometry.arc.Dot");
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->curves, 8);
  // Manim stores four points for each cubic curve, so 8 curves make 32 points. The two numbers
  // have to change together.
  EXPECT_EQ(dot->points, 32);
  EXPECT_EQ(dot->max_positional, 5u);
  ASSERT_EQ(dot->banned_keywords.size(), 1u);
  EXPECT_EQ(dot->banned_keywords[0], "num_components");
  // The table is keyed by the full dotted path; a bare class name finds nothing.
  EXPECT_FALSE(geometry_class("Dot"));
  const auto group = geometry_class("manim.mobject.types.vectorized_mobject.VGroup");
  ASSERT_TRUE(group);
  // A group takes any number of members by position, so the limit is absent rather than zero.
  EXPECT_FALSE(group->max_positional);
  EXPECT_TRUE(group->banned_keywords.empty());
}

// Sizes are family members, points and curves, in that order. An argument that may change the
// outline leaves the points and curves unknown but keeps the member count, as `grid_xstep`, a
// third positional argument of `Circle` and a splat do here.
TEST(GeometrySizes, FromConstructions) {
  struct Case {
    std::string statement;
    std::string_view constructor;
    SiteBounds expected;
  };
  // The group row adds up its whole family: 1 for the group itself plus 2 members is 3, 16 points
  // of the square plus 32 of the circle is 48, and 4 plus 8 curves is 12.
  const Case cases[] = {
      {"a = Square(side_length=2)", "Square",
       {Num::exact_int(1), Num::exact_int(16), Num::exact_int(4)}},
      {"a = Square(grid_xstep=0.5)", "Square", {Num::exact_int(1), Num(), Num()}},
      {"a = Circle(1, RED, 0)", "Circle", {Num::exact_int(1), Num(), Num()}},
      {"a = Square(*args)", "Square", {Num::exact_int(1), Num(), Num()}},
      {"a = VGroup(Square(), Circle())", "VGroup",
       {Num::exact_int(3), Num::exact_int(48), Num::exact_int(12)}},
      {"a = Text('x')", "Text", {Num::exact_int(1), Num(), Num()}},
  };
  for (const Case& c : cases) {
    // The added `self.add(a)` gives each case a later call at which the sizes can be read.
    const auto f = facts_of(scene_text("        " + c.statement + "\n        self.add(a)\n"));
    EXPECT_EQ(f.sizes(c.constructor, "self.add"), c.expected) << c.statement;
  }
}

TEST(RecordedCalls, TransformsKeepSizesOtherPointChangesDoNot) {
  // Moving and scaling change where points lie, not how many there are, so the square still has 4
  // curves and 16 points after both calls.
  const auto kept = facts_of(scene_text(
      "        a = Square()\n        a.shift(UP)\n        a.scale(2)\n        self.add(a)\n"));
  EXPECT_EQ(kept.sizes("Square", "self.add"),
            (SiteBounds{Num::exact_int(1), Num::exact_int(16), Num::exact_int(4)}));
  // `become` takes over another object's points. Sizes are read as of a position in the scene, so
  // the square's hold at `self.add`, before the change, and all three are unknown at `self.wait`,
  // after it.
  const auto changed = facts_of(scene_text(
      "        a = Square()\n        self.add(a)\n        a.become(Circle())\n        self.wait()\n"));
  EXPECT_EQ(changed.sizes("Square", "self.add"),
            (SiteBounds{Num::exact_int(1), Num::exact_int(16), Num::exact_int(4)}));
  EXPECT_EQ(changed.sizes("Square", "self.wait"), SiteBounds{});
  // Without a profile no call is known to be a transform.
  const auto unprofiled =
      facts_of(scene_text("        a = Square()\n        a.shift(UP)\n        self.add(a)\n"),
               {profile_at(60)}, false);
  EXPECT_EQ(unprofiled.sizes("Square", "self.add"), SiteBounds{});
}

TEST(RecordedCalls, PositionsSkipPlayInternalEvents) {
  const auto f = facts_of(scene_text("        a = Square()\n        self.play(FadeIn(a))\n"));
  const RecordedCallFacts& record = f.scene();
  // Gives null for a site without recorded positions, so callers assert on the pointer before they
  // use it. It points into `record`, which stays alive for the whole test.
  const auto positions_of = [&](const AllocationSite& site) {
    const auto found = std::find_if(record.positions.begin(), record.positions.end(),
                                    [&](const auto& p) { return p.site == site; });
    return found != record.positions.end() ? &*found : nullptr;
  };
  const auto* play = positions_of(f.facts.call_sites[f.site("self.play")]);
  ASSERT_NE(play, nullptr);
  ASSERT_TRUE(play->last());
  // Suspend, resume and clean-up events of the play do not move its last position past the
  // play event itself.
  const auto& events = f.semantics.scenes.front().events;
  // A position is an index into the scene's events, so the play's last one must land on the event
  // that begins it.
  EXPECT_TRUE(std::holds_alternative<semantic::interpreter::SceneEffect::PlayBegin>(
      events[*play->last()].effect.value));
  // The construction is the scene's first event: a last position of 0 is still a position.
  const AllocationSite square_site = f.facts.call_sites[f.site("Square")];
  // Checks the premise of the zeros expected below: they mean something only while the square's
  // construction really is event 0.
  ASSERT_EQ(events.front().site, square_site);
  const auto* square = positions_of(square_site);
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(square->first, 0u);
  EXPECT_EQ(square->last(), Position{0});
}

// Bytes are the element count times the element width: 400 × 400 × 8 is 1280000 with the default
// float64, and 10 × 4 is 40 for float32. An empty shape tuple still holds one element, hence 16
// bytes for complex128. An integer fill value, an unknown name, a negative dimension or an
// unlisted dtype gives no size.
TEST(CostFactsBuild, NumpyAllocationSizes) {
  struct Case {
    std::string call;
    std::optional<Num> bytes;
  };
  const Case cases[] = {
      {"np.zeros((400, 400))", Num::exact_int(1280000)},
      {"np.zeros(10, dtype='uint8')", Num::exact_int(10)},
      {"np.zeros(10, dtype=np.float32)", Num::exact_int(40)},
      {"np.zeros((), dtype='complex128')", Num::exact_int(16)},
      {"np.zeros(5, 'uint8')", Num::exact_int(40)},
      {"np.full(3, 1.5)", Num::exact_int(24)},
      {"np.full(3, 7)", std::nullopt},
      {"np.full(3)", std::nullopt},
      {"np.zeros(n)", std::nullopt},
      {"np.zeros((3, -1))", std::nullopt},
      {"np.zeros(3, dtype='float128')", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto f = facts_of(scene_text("        x = " + c.call + "\n"));
    // The call is found by its callee text, the part before the first parenthesis, such as
    // `np.zeros`.
    const auto found = f.facts.allocation_bytes.find(f.site(c.call.substr(0, c.call.find('('))));
    if (c.bytes) {
      ASSERT_NE(found, f.facts.allocation_bytes.end()) << c.call;
      EXPECT_EQ(found->second, *c.bytes) << c.call;
    } else {
      // An unknown size leaves no entry in the map, rather than an entry with an unknown value.
      EXPECT_EQ(found, f.facts.allocation_bytes.end()) << c.call;
    }
  }
}

TEST(CostFactsBuild, PlayFramesNeedAProfile) {
  const std::string text = scene_text("        self.wait(2)\n        self.play(Wait(run_time=1))\n");
  const auto f = facts_of(text, {profile_at(30)});
  // 2 seconds at 30 fps is 60 frames, with both ends equal because the duration is exact. Below,
  // the one-second `Wait` gives 30 to its own call and to the `self.play` around it.
  EXPECT_EQ(f.facts.play_frames.at(f.site("self.wait")), Num::interval(60, 60));
  EXPECT_EQ(f.facts.play_frames.at(f.site("Wait")), Num::interval(30, 30));
  EXPECT_EQ(f.facts.play_frames.at(f.site("self.play")), Num::interval(30, 30));
  EXPECT_TRUE(facts_of(text, {profile_at(30)}, false).facts.play_frames.empty());
  // An index found by call text is used on both lists, so they must be equally long.
  EXPECT_EQ(f.facts.call_sites.size(), f.project.names.call_sites.size());
}

// The two durations of a play differ where the call's literals prove less than the
// interpreter follows; a play's frames come from the frame table, else from its recorded duration.
TEST(CostDurations, LiteralAndRecordedDurationsOfAPlay) {
  // Pairs the duration provable from the call's literals with the one the interpreter records; a
  // default `Num` marks a literal duration that is not proven.
  struct Case {
    std::string body;
    Num literal;
    Num recorded;
    bool names_its_animation = false;  // the literal one needs the profile to name it
  };
  const Case cases[] = {
      {"        self.play(FadeIn(Circle(), run_time=2))\n", Num::exact_int(2), Num::exact_int(2)},
      {"        self.wait(1.5)\n", Num::exact_float(1.5), Num::exact_float(1.5)},
      // An animation built before the play keeps its run time for the interpreter only.
      {"        a = FadeIn(Circle(), run_time=2)\n        self.play(a)\n", Num(),
       Num::exact_int(2)},
      {"        self.play(FadeIn(Circle(), run_time=2), *xs)\n", Num(), Num::exact_int(2)},
      {"        self.wait(0)\n", Num(), Num::exact_int(0)},
      // One reader of the arguments for both: `Wait`'s run time by position, a wait's duration
      // before a splat.
      {"        self.play(Wait(3))\n", Num::exact_int(3), Num::exact_int(3), true},
      {"        self.wait(2, **opts)\n", Num::exact_int(2), Num::exact_int(2)},
      {"        self.wait(-1, *rest)\n", Num(), Num::exact_int(-1)},
  };
  for (const Case& c : cases) {
    for (const bool with_profile : {true, false}) {
      const auto f = facts_of(scene_text(c.body), {profile_at(10)}, with_profile);
      const frontend::ProjectQueries queries(f.project.index, f.project.names,
                                             with_profile ? &testing::base_profile() : nullptr);
      ASSERT_EQ(f.semantics.scenes.size(), 1u);
      const auto& plays = f.semantics.scenes.front().plays;
      ASSERT_EQ(plays.size(), 1u) << c.body;
      const auto& play = plays.front();
      // Only `Wait(3)` loses its literal duration without the profile, as nothing then says that
      // its first positional argument is a run time. The interpreter still records 3 seconds.
      const Num literal = with_profile || !c.names_its_animation ? c.literal : Num();
      EXPECT_EQ(literal_duration(play, queries), literal) << c.body;
      EXPECT_EQ(play.recorded_duration, c.recorded) << c.body;
      // Without a profile there is no frame table to read.
      const Num frames =
          play_frames(f.facts, queries, play.site, play.recorded_duration, f.facts.profiles);
      // With the profile, frames follow the literal duration even where it is unknown and the
      // recorded one is not, as for an animation built before its play. Without it, the recorded 2
      // seconds at 10 fps give that play 20 frames.
      EXPECT_EQ(frames, frames_over_profiles(with_profile ? literal : c.recorded, f.facts.profiles))
          << c.body;
    }
  }
}

// A play in a loop renders its frames once a run; the repeated count multiplies them.
TEST(CostDurations, RepeatedPlayFrames) {
  // The loop's play is a single record, so its duration covers one run: 2 seconds at 10 fps is 20
  // frames. With `range(3)` the upper end becomes 3 × 20 = 60, while the lower end drops to 0.
  const auto f = facts_of(scene_text("        for i in range(3):\n"
                                     "            self.play(FadeIn(Circle(), run_time=2))\n"),
                          {profile_at(10)});
  const auto& play = f.semantics.scenes.front().plays.front();
  EXPECT_EQ(frames_over_profiles(play.recorded_duration, f.facts.profiles), Num::interval(20, 20));
  EXPECT_EQ(repeated_play_frames(play, f.facts.profiles), Num::interval(0, 60));
}

TEST(CostFactsBuild, PerFrameConstructionsMutationsAndKeys) {
  const auto f = facts_of(scene_text(R"(        d = Dot()
        d.add_updater(lambda m: Tex("a"))
        d.add_updater(lambda m: MathTex(f"{m.get_x()}"))
        d.add_updater(lambda m: Text("plain"))
        d.add_updater(lambda m: self.add(Circle()))
        d.add_updater(lambda m: self.add(m))
        d.add_updater(lambda m: self.play(FadeIn(m)))
        self.add(d)
        self.wait(1, frozen_frame=False)
)"));
  const CostFacts& facts = f.facts;
  // Constructions come in source order under full class names. `Dot` is absent because it is built
  // outside the callbacks, and so is `FadeIn`, an animation rather than a mobject.
  std::vector<std::string> classes;
  for (const auto& c : facts.constructions) classes.push_back(c.class_name);
  EXPECT_EQ(classes, (std::vector<std::string>{"manim.mobject.text.tex_mobject.Tex",
                                               "manim.mobject.text.tex_mobject.MathTex",
                                               "manim.mobject.text.text_mobject.Text",
                                               "manim.mobject.geometry.arc.Circle"}));
  const auto& tex = facts.site_entries.at(f.site("Tex"));
  ASSERT_EQ(tex.size(), 2u);
  EXPECT_EQ(tex[1].kind, CostEntryKind{CostEntryKind::kTexKey});
  // The string given to `Tex` is constant, so its count of distinct keys does not grow with the
  // frames. The f-string of `MathTex` reads `m.get_x()` and may differ on each frame, which makes
  // its count the symbolic number of frames.
  EXPECT_EQ(tex[1].quantities.at(kDistinctKeysQuantity), Num());
  const auto& math = facts.site_entries.at(f.site("MathTex"));
  ASSERT_EQ(math.size(), 2u);
  EXPECT_EQ(math[1].quantities.at(kDistinctKeysQuantity), frames_symbol());
  ASSERT_EQ(facts.dynamic_resource_constructions.size(), 1u);
  EXPECT_EQ(facts.dynamic_resource_constructions[0].site, f.site("MathTex"));

  // Only the two `self.add` calls inside updaters count, not the one in `construct` or the
  // `self.play` in a callback. The first adds a circle built in that same callback, so its
  // argument is fresh; the second adds the host, which already exists.
  ASSERT_EQ(facts.scene_graph_mutations.size(), 2u);
  EXPECT_EQ(facts.scene_graph_mutations[0].method, "manim.scene.scene.Scene.add");
  EXPECT_TRUE(facts.scene_graph_mutations[0].fresh_argument);
  EXPECT_FALSE(facts.scene_graph_mutations[1].fresh_argument);

  // The frozen_frame=False wait runs the updaters: proven, and MathTex grows one key a frame.
  const ExecutionPlays plays = execution_plays(facts, f.site("MathTex"));
  ASSERT_EQ(plays.proven.size(), 1u);
  EXPECT_EQ(plays.proven[0]->site, facts.call_sites[f.site("self.wait")]);
  // One proven second at 60 fps with one new key a frame gives 60, and no other play widens either
  // end.
  EXPECT_EQ(resource_key_growth(facts, f.site("MathTex")), Num::interval(60, 60));
}

// An f-string key varies only where a field reads something: without a field, or with
// constants alone in its fields (conversions and format parts included), it is one fixed key.
TEST(CostFactsBuild, FStringKeysVaryOnlyThroughAField) {
  // Doubled braces are literal text, not fields, so the `\frac` row stays fixed. A constant value
  // with a format part that reads `m` does vary, as does a nested f-string that reads it.
  const struct {
    std::string argument;
    bool varies;
  } cases[] = {
      {R"(f"s = r·θ")", false},
      {R"(f"{1}")", false},
      {R"(f"{'a'!r:>4}")", false},
      {R"(f"{-1.5=:+.1f}")", false},
      {R"(f"{(1, 'b')} {2 ** 3}")", false},
      {R"(f"{1:{2}}")", false},
      {R"(f"a" "b" rf"\frac{{1}}{{2}}")", false},
      {R"(f"{m.get_x()}")", true},
      {R"(f"{1:{m.get_x():.0f}}")", true},
      {R"(f"{1}" f"{m}")", true},
      {R"(f"{f'{m}'}")", true},
  };
  for (const auto& c : cases) {
    // Names the argument in any failure below, including those of the assertions that carry no
    // message.
    SCOPED_TRACE(c.argument);
    const auto f = facts_of(scene_text("        d = Dot()\n        d.add_updater(lambda m: MathTex(" +
                                       c.argument +
                                       "))\n        self.add(d)\n"
                                       "        self.wait(1, frozen_frame=False)\n"));
    EXPECT_EQ(f.facts.dynamic_resource_constructions.size(), c.varies ? 1u : 0u);
    const auto& entries = f.facts.site_entries.at(f.site("MathTex"));
    // Both entries exist whether or not the key varies; only the distinct-key quantity changes.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].quantities.at(kDistinctKeysQuantity), c.varies ? frames_symbol() : Num());
  }
}

TEST(CostFactsBuild, ReceiverCallsOnTheUpdatersHost) {
  const auto f = facts_of(scene_text(R"(        sq = Square()
        other = Circle()
        sq.add_updater(lambda m: m.copy())
        sq.add_updater(lambda m: m.next_to(other))
        sq.add_updater(lambda m: other.copy())
        self.add(sq)
)"));
  // Only `m.copy()` gives a fact. `next_to` gives none, and `other.copy()` is the same method on
  // an object that is not the updater's host.
  ASSERT_EQ(f.facts.point_queries.size(), 1u);
  const ReceiverCallFact& fact = f.facts.point_queries[0];
  EXPECT_EQ(fact.kind, ReceiverCallKind::DeepCopy);
  EXPECT_EQ(fact.method, "copy");
  EXPECT_EQ(fact.scene, "s.S");
  // The points are those of the host that `m` stands for, the square's 4 × 4 = 16, not the
  // circle's 32.
  EXPECT_EQ(fact.points, Num::exact_int(16));
}

// Each method the host's family work is known for gets its kind; a method that only moves the
// points gets no fact.
TEST(CostFactsBuild, ReceiverCallKindsByMethod) {
  const auto f = facts_of(scene_text(R"(        sq = Square()
        other = Circle()
        sq.add_updater(lambda m: m.generate_target())
        sq.add_updater(lambda m: m.become(other))
        sq.add_updater(lambda m: m.align_points(other))
        sq.add_updater(lambda m: m.get_family())
        sq.add_updater(lambda m: m.shift(RIGHT))
        self.add(sq)
)"));
  std::map<std::string, ReceiverCallKind> kinds;
  // Keyed by method name, so the comparison does not depend on the order in which facts were
  // recorded.
  for (const ReceiverCallFact& fact : f.facts.point_queries) kinds.emplace(fact.method, fact.kind);
  const std::map<std::string, ReceiverCallKind> expected = {
      {"generate_target", ReceiverCallKind::DeepCopy},
      {"become", ReceiverCallKind::Rewrite},
      {"align_points", ReceiverCallKind::Realign},
      {"get_family", ReceiverCallKind::Query},
  };
  // Whole maps are compared, so a fact for `shift` would fail the test just as a missing kind
  // would.
  EXPECT_EQ(kinds, expected);
}

}  // namespace
}  // namespace vesk::cost
