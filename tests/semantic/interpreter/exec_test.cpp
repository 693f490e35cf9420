/*
 * Runs single method bodies of small Python modules through the abstract interpreter and checks
 * three results: the state at the exit, the recorded events and snapshots, and the trace of the
 * fixed-point passes. `run` prepares the same entry state each time, with a scene and two objects
 * already bound, so the expected values can be named without allocating anything. Loops are first
 * iterated until their state settles, and recording belongs to the run after that. Tests that
 * switch recording off check that the exit state does not depend on it.
 */
#include <gtest/gtest.h>

#include "semantic/interpreter/support.hpp"

namespace {

using namespace vesk::semantic::interpreter;
using vesk::semantic::heap::Cardinality;
using vesk::semantic::heap::Num;
using vesk::semantic::heap::ObjectState;
using vesk::semantic::heap::Presence;
using vesk::semantic::heap::SceneState;
using vesk::semantic::heap::TriState;
using vesk::testing::Files;
using vesk::testing::Interpreted;

// These ids are made by hand and stand for no call in the module. Their different start positions
// keep them distinct.
const ObjectId kScene{{0, 0, 1}, {}, Cardinality::Singleton};
const ObjectId kThing{{0, 1, 2}, {}, Cardinality::Singleton};
const ObjectId kOther{{0, 2, 3}, {}, Cardinality::Singleton};

// Keeps the results together after the context that produced them is gone.
struct BodyRun {
  AbstractState exit;
  RunRecording recording;
  exec::FixedPointTrace trace;
};

// Runs `m.S.<method>` with `self` as the scene, `m` and `n` bound to two objects.
BodyRun run(const Interpreted& project, const std::string& method, bool recording_on = true,
            std::optional<Presence> override_certainty = std::nullopt) {
  BodyRun out;
  // The context writes into `out.recording`, so the recording is created first and has to live
  // through the whole run.
  InterpreterContext context = project.context_for("m.S." + method, out.recording);
  context.scene_object = kScene;
  context.recording_on = recording_on;
  context.snapshots_on = recording_on;
  context.certainty_override = override_certainty;
  AbstractState entry;
  // The entry heap starts empty, so joining a state into it simply adds that state. The scene and
  // both objects must be present before the body refers to them.
  entry.heap.join_scene(kScene, SceneState{});
  ObjectState thing;
  // A known z_index gives `m` a fact to lose, so a test can see when a write makes it unknown.
  thing.z_index = Num::exact_int(1);
  entry.heap.join_object(kThing, thing);
  entry.heap.join_object(kOther, ObjectState{});
  entry.locals.emplace("self", Value::self_ref());
  entry.locals.emplace("m", Value::object(kThing));
  entry.locals.emplace("n", Value::object(kOther));
  const auto& definition = project.definitions().at("m.S." + method);
  // The entry state is passed in and the exit state comes back as the result, while the trace is
  // filled through the pointer.
  out.exit = exec::run_to_fixed_point(context, definition.body, entry, &out.trace);
  // The iteration works without recording, so the run has to leave both switches as the caller set
  // them, whichever way that was.
  EXPECT_EQ(context.recording_on, recording_on);
  EXPECT_EQ(context.snapshots_on, recording_on);
  return out;
}

// The body follows directly on the `def` line and carries eight spaces of indentation. A body may
// also end `method` and open further methods at four spaces, which some tests below use. `helper`
// has one default, so a callable's parameters can be checked for it.
std::string module_with(const std::string& body) {
  return "from manim import *\n"
         "def helper(a, b=1):\n"
         "    return a\n"
         "class S(Scene):\n"
         "    def method(self):\n" +
         body;
}

// The part of a recorded event that depends on where the statement stands, with the attribute name
// to tell the events apart.
struct AttrEvent {
  std::string name;
  bool in_loop;
  bool in_definite_loop;
  Presence certainty;
  bool operator==(const AttrEvent&) const = default;
};

// Keeps the assignments to `self` in recorded order and skips other effects, such as waits and
// unknown mutations.
std::vector<AttrEvent> attribute_events(const RunRecording& recording) {
  std::vector<AttrEvent> out;
  for (const RecordedEvent& event : recording.events) {
    if (const auto* set = std::get_if<RecordedEffect::SetSelfAttr>(&event.effect.value)) {
      out.push_back({set->name, event.in_loop, event.in_definite_loop, event.certainty});
    }
  }
  return out;
}

TEST(Recording, LoopFlagsAndCertaintyFromThePosition) {
  // One assignment for each position: straight code, a loop with a known range, an undecided
  // branch and an undecided loop. A comprehension closes the body.
  const Interpreted project(Files{{"m.py", module_with("        self.top = 1\n"
                                                       "        for i in range(3):\n"
                                                       "            self.counted = 2\n"
                                                       "        if cond:\n"
                                                       "            self.branch = 3\n"
                                                       "        while going:\n"
                                                       "            self.looped = 4\n"
                                                       "        [q.r(self) for x in items]\n")}});
  const BodyRun result = run(project, "method");
  // A loop over `range(3)` counts as definite, yet the event inside it is still Maybe. The `while`
  // is a loop without being definite, and the branch is neither.
  EXPECT_EQ(attribute_events(result.recording),
            (std::vector<AttrEvent>{{"top", false, false, Presence::Present},
                                    {"counted", true, true, Presence::Maybe},
                                    {"branch", false, false, Presence::Maybe},
                                    {"looped", true, false, Presence::Maybe}}));
  // The comprehension: in a loop, not definite, uncertain.
  const RecordedEvent& last = result.recording.events.back();
  // `q.r` cannot be followed, so passing it `self` is recorded as an unknown mutation. Being the
  // last statement, it is the last event.
  ASSERT_TRUE(std::holds_alternative<RecordedEffect::UnknownMutation>(last.effect.value));
  EXPECT_TRUE(last.in_loop);
  EXPECT_FALSE(last.in_definite_loop);
  EXPECT_EQ(last.certainty, Presence::Maybe);

  // The override lowers even the unconditional `top` from Present to Maybe and leaves its loop
  // flags alone.
  const BodyRun overridden = run(project, "method", true, Presence::Maybe);
  EXPECT_EQ(attribute_events(overridden.recording).front(),
            (AttrEvent{"top", false, false, Presence::Maybe}));
  const BodyRun silent = run(project, "method", false);
  EXPECT_TRUE(silent.recording.events.empty());
  EXPECT_TRUE(silent.recording.snapshots.empty());
}

TEST(Statements, BindingsAfterEachKind) {
  // The statements share one body and run in order, so later ones see earlier bindings: `m` and
  // `n` are never rebound, while `helper` is assigned and deleted before it is read.
  const Interpreted project(Files{{"m.py", module_with("        a, b = m, n\n"
                                                       "        p = q = m\n"
                                                       "        r = m\n"
                                                       "        r += 1\n"
                                                       "        helper = 5\n"
                                                       "        del helper\n"
                                                       "        h = helper\n"
                                                       "        def inner(x):\n"
                                                       "            pass\n"
                                                       "        class Local:\n"
                                                       "            pass\n"
                                                       "        global g\n"
                                                       "        same = m if t else m\n"
                                                       "        mixed = m if t else n\n"
                                                       "        f = lambda u, v=1: u\n"
                                                       "        [y for y in items]\n"
                                                       "        with ctx() as handle:\n"
                                                       "            pass\n"
                                                       "        match subject:\n"
                                                       "            case [first, *rest]:\n"
                                                       "                pass\n"
                                                       "        if (w := m):\n"
                                                       "            pass\n"
                                                       "        m.z_index = 3\n"
                                                       "        self.z_index = 3\n"
                                                       "        truth = True\n"
                                                       "        text = 'x'\n"
                                                       "        nothing = None\n"
                                                       "        number = 1.5\n")}});
  const BodyRun result = run(project, "method");
  const auto& locals = result.exit.locals;
  const auto opaque = Value::opaque();
  // Each target of an unpacked tuple display gets what its position holds.
  EXPECT_EQ(locals.at("a"), Value::object(kThing));
  EXPECT_EQ(locals.at("b"), Value::object(kOther));
  EXPECT_EQ(locals.at("p"), Value::object(kThing));
  EXPECT_EQ(locals.at("q"), Value::object(kThing));
  // `r` held `m` until the augmented assignment, whose result is not known, so the binding becomes
  // opaque.
  EXPECT_EQ(locals.at("r"), opaque);
  EXPECT_FALSE(locals.contains("helper"));
  const std::vector<Parameter> helper_params = {{"a", false, ParameterKind::PositionalOrKeyword},
                                                {"b", true, ParameterKind::PositionalOrKeyword}};
  // With the local `helper` deleted, the name is looked up in the module again, and `h` gets the
  // function with its default still marked on `b`.
  EXPECT_EQ(locals.at("h"),
            Value::callable({helper_params, {CallableTarget::Kind::Name, "m.helper", {}}, {}}));
  // A local def keeps its body and the activation that made it, which alone runs it in place.
  ASSERT_TRUE(locals.at("inner").is(Value::Kind::Callable));
  const CallableValue& inner = locals.at("inner").callable();
  EXPECT_EQ(inner.params,
            (std::vector<Parameter>{{"x", false, ParameterKind::PositionalOrKeyword}}));
  EXPECT_EQ(inner.target, (CallableTarget{CallableTarget::Kind::Name, "m.S.method.inner", {}}));
  ASSERT_TRUE(inner.local.has_value());
  EXPECT_NE(inner.local->def, nullptr);
  // The body under test is activation 0, and `inner` was defined directly in it.
  EXPECT_EQ(inner.local->activation, 0U);
  EXPECT_EQ(locals.at("Local"), opaque);
  EXPECT_EQ(locals.at("g"), opaque);
  // Both arms give the same object, so the undecided condition does not matter and the value stays
  // exact.
  EXPECT_EQ(locals.at("same"), Value::object(kThing));
  // The arms differ, so the value is no longer one known object, but it still lists both objects
  // it may be.
  EXPECT_EQ(locals.at("mixed"), Value::opaque({kThing, kOther}));
  ASSERT_TRUE(locals.at("f").is(Value::Kind::Callable));
  // A lambda has no name to serve as its target, so its source site stands in for one.
  EXPECT_EQ(project.text(locals.at("f").callable().target.site), "lambda u, v=1: u");
  EXPECT_EQ(locals.at("f").callable().params->size(), 2U);
  ASSERT_TRUE(locals.at("f").callable().local.has_value());
  EXPECT_NE(locals.at("f").callable().local->lambda, nullptr);
  // The comprehension's variable is bound among the method's locals too, with an unknown value.
  // The names bound by `with` and by a `match` pattern are treated in the same way.
  EXPECT_EQ(locals.at("y"), opaque);
  EXPECT_EQ(locals.at("handle"), opaque);
  EXPECT_EQ(locals.at("first"), opaque);
  EXPECT_EQ(locals.at("rest"), opaque);
  EXPECT_EQ(locals.at("w"), Value::object(kThing));
  EXPECT_EQ(locals.at("truth"), Value::literal(LiteralKind::True));
  EXPECT_EQ(locals.at("text"), Value::literal(LiteralKind::Str));
  EXPECT_EQ(locals.at("nothing"), Value::literal(LiteralKind::None));
  // A literal keeps its kind and not its value, so 1.5 is known here as a number and no more.
  EXPECT_EQ(locals.at("number"), Value::literal(LiteralKind::Number));
  // Neither the initial 1 nor the assigned 3 survives: a direct write to an attribute makes the
  // fact unknown. The same write on `self` is kept as a self attribute instead.
  EXPECT_EQ(result.exit.heap.get(kThing)->z_index, Num::unknown());
  EXPECT_EQ(result.exit.self_attributes.at("z_index"), Value::literal(LiteralKind::Number));
}

// Copies the bindings into an ordinary name map, so they can be compared with a literal one
// whatever their sharing.
NameMap<ObjectId> names_of(const BoundObjects& bound) {
  NameMap<ObjectId> out;
  for (const auto& [name, id] : bound) out.emplace(name, id);
  return out;
}

TEST(Snapshots, BoundNamesShareWhatDidNotChange) {
  const Interpreted project(Files{{"m.py", module_with("        a = m\n"
                                                       "        self.b = n\n"
                                                       "        q.r()\n"
                                                       "        m = 5\n"
                                                       "        self.z = m\n"
                                                       "        self.a = a\n")}});
  const BodyRun result = run(project, "method");
  const auto& snapshots = result.recording.snapshots;
  ASSERT_EQ(snapshots.size(), 6U);
  // One row per statement. `m = 5` removes `m` because it no longer holds an object, and for the
  // same reason `self.z = m` adds nothing. `a` still holds the object that `m` had, so the last
  // statement can bind it to `self.a`.
  const std::vector<NameMap<ObjectId>> expected = {
      {{"a", kThing}, {"m", kThing}, {"n", kOther}},
      {{"a", kThing}, {"m", kThing}, {"n", kOther}, {"self.b", kOther}},
      {{"a", kThing}, {"m", kThing}, {"n", kOther}, {"self.b", kOther}},
      {{"a", kThing}, {"n", kOther}, {"self.b", kOther}},
      {{"a", kThing}, {"n", kOther}, {"self.b", kOther}},
      {{"a", kThing}, {"n", kOther}, {"self.a", kThing}, {"self.b", kOther}},
  };
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    EXPECT_EQ(names_of(snapshots[i].bound_objects), expected[i]) << i;
  }
  // A statement that binds nothing new keeps the map it found.
  EXPECT_TRUE(snapshots[2].bound_objects.same_root(snapshots[1].bound_objects));
  // Equal contents would not be enough here: the test asks for the same root, which shows that
  // `self.z = m` built no new map.
  EXPECT_TRUE(snapshots[4].bound_objects.same_root(snapshots[3].bound_objects));
}

TEST(Statements, SelfAttributesAndTheSceneFacts) {
  // The first method assigns a literal to the scene setting and the second an unknown name, which
  // is what separates a certain Yes from a Maybe.
  const Interpreted project(
      Files{{"m.py", module_with("        self.always_update_mobjects = True\n"
                                 "        self.title = m\n"
                                 "    def later(self):\n"
                                 "        self.always_update_mobjects = flag\n"
                                 "        return\n")}});
  const BodyRun first = run(project, "method");
  EXPECT_EQ(first.exit.heap.scene(kScene)->always_update_mobjects, TriState::Yes);
  EXPECT_EQ(first.exit.self_attributes.at("title"), Value::object(kThing));
  ASSERT_EQ(first.recording.events.size(), 2U);
  // The second event is the one for `title`. It carries the assigned object, and as that is no
  // True or False literal, its literal part is Maybe.
  const auto& set = std::get<RecordedEffect::SetSelfAttr>(first.recording.events[1].effect.value);
  EXPECT_EQ(set.value, kThing);
  EXPECT_EQ(set.literal, TriState::Maybe);
  // After each statement, a snapshot naming the objects held.
  ASSERT_EQ(first.recording.snapshots.size(), 2U);
  EXPECT_EQ(project.text(first.recording.snapshots[1].site), "self.title = m");
  EXPECT_EQ(names_of(first.recording.snapshots[1].bound_objects),
            (NameMap<ObjectId>{{"m", kThing}, {"n", kOther}, {"self.title", kThing}}));

  const BodyRun later = run(project, "later");
  EXPECT_EQ(later.exit.heap.scene(kScene)->always_update_mobjects, TriState::Maybe);
  ASSERT_EQ(later.recording.returns.size(), 1U);
  // A return without a value is recorded as well. It is marked bare, and its value is opaque, not
  // a None literal.
  EXPECT_TRUE(later.recording.returns[0].bare);
  EXPECT_EQ(later.recording.returns[0].value, Value::opaque());
}

TEST(FixedPoint, CodeWithoutLoopsRunsOnceRecording) {
  const Interpreted project(Files{{"m.py", module_with("        self.a = 1\n"
                                                       "        if cond:\n"
                                                       "            self.b = m\n"
                                                       "        else:\n"
                                                       "            self.b = n\n"
                                                       "        self.c = self.b\n")}});
  const BodyRun result = run(project, "method");
  // Without a loop nothing has to settle, so there are no iteration passes and each block runs at
  // most once, in the recording run.
  EXPECT_EQ(result.trace.passes, 0);
  for (std::size_t b = 0; b < result.trace.final_runs.size(); ++b) {
    EXPECT_EQ(result.trace.executions[b], 0U) << b;
    EXPECT_LE(result.trace.final_runs[b], 1U) << b;
  }
  // `a` and `c` give one event each, and `b` gives one in each branch, which makes four.
  EXPECT_EQ(attribute_events(result.recording).size(), 4U);
  EXPECT_TRUE(result.recording.reaches_end);
  EXPECT_EQ(result.exit.self_attributes.at("c"), Value::join(Value::object(kThing),
                                                            Value::object(kOther)));
  // Without recording the exit state is the same.
  const BodyRun silent = run(project, "method", false);
  // The exit state must not depend on recording, since callers may run a body silently just for
  // its effect on the state.
  EXPECT_EQ(silent.exit, result.exit);
}

TEST(FixedPoint, ALoopBodyWithoutRecordingRunsOnlyInTheIterationPasses) {
  const Interpreted project(Files{{"m.py", module_with("        for i in range(3):\n"
                                                       "            self.counted = m\n"
                                                       "        self.after = self.counted\n")}});
  const BodyRun recorded = run(project, "method");
  const BodyRun silent = run(project, "method", false);
  EXPECT_EQ(silent.exit, recorded.exit);
  // Both runs iterate in the same way. The silent one stops there, because its exit state is
  // already settled and a final run would serve only the recording.
  EXPECT_EQ(silent.trace.executions, recorded.trace.executions);
  for (const std::uint32_t runs : silent.trace.final_runs) EXPECT_EQ(runs, 0U);
}

TEST(FixedPoint, AChangingLoopIsWidenedFromTheFourthPassAndSettles) {
  // Every pass the wait adds to the scene's elapsed time, until the widening opens its bound.
  const Interpreted project(Files{{"m.py", module_with("        while going:\n"
                                                       "            self.wait(1)\n"
                                                       "        self.after = 1\n")}});
  const BodyRun result = run(project, "method");
  EXPECT_EQ(result.trace.passes, 5);
  // Passes are numbered from 0, so 3 is the fourth. By then each pass has raised the upper bound
  // of the elapsed time by one second, and without widening it would go on rising.
  EXPECT_EQ(result.trace.widened_in_passes, (std::vector<int>{3, 4}));
  // The loop may not run at all, so the lower bound stays 0 while the upper one is open.
  EXPECT_EQ(result.exit.heap.scene(kScene)->elapsed, Num::interval(0, std::nullopt));
  for (std::size_t b = 0; b < result.trace.final_runs.size(); ++b) {
    EXPECT_LE(result.trace.final_runs[b], 1U) << b;
  }
  EXPECT_EQ(attribute_events(result.recording).size(), 1U);
}

TEST(FixedPoint, ALoopThatChangesAnObjectSettlesWithItsVersionMany) {
  // Every run of the body changes `m` once more: its version stops counting at the loop head
  // instead of keeping the loop running to the pass cap.
  const Interpreted project(Files{{"m.py", module_with("        while going:\n"
                                                       "            q.r(m)\n"
                                                       "        self.after = 1\n")}});
  const BodyRun result = run(project, "method");
  // The version reaches its top value, after which another mutation changes nothing. The loop
  // settles in three passes, before widening would begin.
  EXPECT_EQ(result.trace.passes, 3);
  EXPECT_TRUE(result.trace.widened_in_passes.empty());
  EXPECT_EQ(result.exit.heap.version(kThing),
            vesk::semantic::heap::kManyMutations);
  std::size_t mutations = 0;
  for (const auto& event : result.recording.events) {
    mutations +=
        std::holds_alternative<RecordedEffect::UnknownMutation>(event.effect.value) ? 1 : 0;
  }
  // The body ran in several passes, but the mutation is recorded once, in the final run. Recording
  // during the iteration would give one event per pass.
  EXPECT_EQ(mutations, 1U);
  EXPECT_EQ(attribute_events(result.recording).size(), 1U);
}

TEST(FixedPoint, AStableLoopEndsWithThePassThatRunsNothing) {
  const Interpreted project(Files{{"m.py", module_with("        for i in range(3):\n"
                                                       "            self.counted = 2\n")}});
  const BodyRun result = run(project, "method");
  // The third pass finds nothing left to run, which is how the iteration learns that the state is
  // stable. That comes before the fourth pass, so nothing is widened.
  EXPECT_EQ(result.trace.passes, 3);
  EXPECT_TRUE(result.trace.widened_in_passes.empty());
  EXPECT_EQ(attribute_events(result.recording).size(), 1U);
}

TEST(FixedPoint, ExitStatesOfReturnsRaisesAndDeadCode) {
  const Interpreted project(Files{{"m.py", module_with("        if cond:\n"
                                                       "            self.which = True\n"
                                                       "            return\n"
                                                       "        self.which = False\n"
                                                       "    def raises(self):\n"
                                                       "        self.lost = m\n"
                                                       "        raise ValueError()\n"
                                                       "    def dead(self):\n"
                                                       "        return\n"
                                                       "        self.never = 1\n")}});
  const BodyRun joined = run(project, "method");
  // The early return carries True and the end of the body carries False, and the exit joins both,
  // so `which` is opaque.
  EXPECT_EQ(joined.exit.self_attributes.at("which"), Value::opaque());

  const BodyRun raised = run(project, "raises");
  EXPECT_FALSE(raised.exit.self_attributes.contains("lost"));  // the entry state comes back
  // The one path ends in a raise, so the end of the body is not reached and no state arrives there
  // to be returned.
  EXPECT_FALSE(raised.recording.reaches_end);

  const BodyRun dead = run(project, "dead");
  // The assignment after `return` is never run, so it leaves no event.
  EXPECT_TRUE(attribute_events(dead.recording).empty());
  EXPECT_FALSE(dead.recording.reaches_end);
}

TEST(SuperCall, MarksTheMethodsOwnName) {
  const Interpreted project(Files{{"m.py", module_with("        super().method()\n"
                                                       "    def other(self):\n"
                                                       "        super().method()\n"
                                                       "    def explicit(self):\n"
                                                       "        super(S, self).explicit()\n")}});
  // Just a `super()` call to the running method's own name counts: `other` calls `method`, which
  // is a different name. The form with explicit arguments in `explicit` is not counted, even
  // though the name matches.
  EXPECT_EQ(run(project, "method").exit.super_call, AbstractState::kYes);
  EXPECT_EQ(run(project, "other").exit.super_call, AbstractState::kNo);
  EXPECT_EQ(run(project, "explicit").exit.super_call, AbstractState::kNo);
}

// What a call the run does not follow gives back may be its receiver and what it was given, but
// not what an argument only read: an attribute, a getter's result, a truth, arithmetic.
TEST(UnfollowedCalls, GiveBackNothingAnArgumentOnlyRead) {
  struct Case {
    const char* call;
    bool receiver;  // the result may be `m`
    bool argument;  // the result may be `n`
  };
  // A known read such as `n.height` or `n.get_center()` yields a number or a point, and arithmetic
  // on it cannot bring `n` back. `n.copy_of()` is not a known getter, so it may return `n` itself.
  // In `n.width * [n]` the list holds `n`, so the product may hold it too.
  const Case cases[] = {
      {"m.scale_to_fit_height(n.height)", true, false},
      {"m.stretch_to_fit_width(n.width * 2 + 1)", true, false},
      {"m.next_to(n.get_center() + UP, UP)", true, false},
      {"m.frobnicate(-n.width, n.height > 1)", true, false},
      {"wrap(n.height)", false, false},
      {"wrap(k=n.get_top())", false, false},
      // The argument itself, or what holds it or its family, may come back.
      {"m.frobnicate(n)", true, true},
      {"wrap([n])", false, true},
      {"wrap(k=n)", false, true},
      {"wrap(n.submobjects)", false, true},
      {"wrap(*n.submobjects)", false, true},
      {"wrap(n.get_family())", false, true},
      {"wrap(n.copy_of())", false, true},
      {"wrap(n.width * [n])", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const Interpreted project(
        Files{{"m.py", module_with(std::string("        x = ") + c.call + "\n")}});
    const Value x = run(project, "method").exit.locals.at("x");
    // The reach is read next, so the test stops here if the result is not opaque.
    ASSERT_TRUE(x.is(Value::Kind::Opaque));
    // Both answers are compared exactly, so a result that reaches too much fails just like one
    // that misses an object.
    EXPECT_EQ(x.reach().contains(kThing), c.receiver);
    EXPECT_EQ(x.reach().contains(kOther), c.argument);
  }
}

}  // namespace
