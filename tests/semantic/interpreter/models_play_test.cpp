/*
 * Interprets short Manim scene bodies and checks what the play, wait, animation and builder models
 * leave behind. A body usually passes through `run_body`, which wraps it in a module and builds a
 * project, and then `run`, which seeds a heap with a scene and two objects and runs the method to
 * a fixed point. The tests then read two results side by side: the recording, with its events,
 * plays, checks and builder records, and the exit state, with its objects, versions and
 * animations. Tests of waits under updaters build their own entry state in the same order:
 * context, scene object, heap, locals, run. A few others call a helper directly with hand-made
 * input.
 */
#include <gtest/gtest.h>

#include "semantic/interpreter/models.hpp"
#include "semantic/interpreter/support.hpp"

namespace {

using namespace vesk::semantic::interpreter;
using vesk::semantic::heap::Cardinality;
using vesk::semantic::heap::Num;
using vesk::semantic::heap::ObjectState;
using vesk::semantic::heap::Presence;
using vesk::semantic::heap::RelationKind;
using vesk::semantic::heap::SceneState;
using vesk::semantic::heap::TriState;
using vesk::semantic::summaries::SuspendBehavior;
using vesk::testing::Files;
using vesk::testing::Interpreted;

// The three ids differ in their site alone: file, start and end, then an empty call context. Their
// one-character spans lie inside the word `from` that opens the module text, where no call can
// start, so an object the body builds gets a different site.
const ObjectId kScene{{0, 0, 1}, {}, Cardinality::Singleton};
const ObjectId kA{{0, 1, 2}, {}, Cardinality::Singleton};
const ObjectId kB{{0, 2, 3}, {}, Cardinality::Singleton};

// Both halves are held by value, so a test can go on reading them after `run_body` has destroyed
// its project.
struct BodyRun {
  AbstractState exit;
  RunRecording recording;
};

// Runs `m.S.method` as a scene method with `a` and `b` bound to two objects, `a` a Square.
BodyRun run(const Interpreted& project, TriState a_shown = TriState::No) {
  // Declared before the context because the context is given `out.recording` to write into while
  // the body runs.
  BodyRun out;
  InterpreterContext context = project.context_for("m.S.method", out.recording);
  // The same id is joined into the heap just below, so the scene the models update is the one a
  // test reads back with `scene(kScene)`.
  context.scene_object = kScene;
  AbstractState entry;
  entry.heap.join_scene(kScene, SceneState{});
  ObjectState a;
  a.kind = KindSet::known({"manim.mobject.geometry.polygram.Square"});
  // Not displayed unless the caller says otherwise, so a Maybe found after a play was put there by
  // the play.
  a.scene_family = a_shown;
  entry.heap.join_object(kA, a);
  // `b` gets no kind, so its class is unknown to the models, while `a` is known to be a Square.
  entry.heap.join_object(kB, ObjectState{});
  // Names not bound here, such as `flag`, `opts` or `anims`, reach the models as unknown values,
  // and many cases rely on that. Binding one of them would change what those cases test.
  entry.locals.emplace("self", Value::self_ref());
  entry.locals.emplace("a", Value::object(kA));
  entry.locals.emplace("b", Value::object(kB));
  const auto& definition = project.definitions().at("m.S.method");
  // The body may hold loops, so its state is iterated until it settles. A play inside a loop still
  // ends up as one record, as LoopsAndOrdinals checks.
  out.exit = exec::run_to_fixed_point(context, definition.body, entry);
  return out;
}

// The body is appended as it stands, so its lines must bring their own eight spaces and final
// newline to stay inside `method`. With the file named `m.py`, the method is found as
// `m.S.method`.
std::string module_with(const std::string& body) {
  return "from manim import *\n"
         "class S(Scene):\n"
         "    def method(self):\n" +
         body;
}

BodyRun run_body(const std::string& body, TriState a_shown = TriState::No) {
  const Interpreted project(Files{{"m.py", module_with(body)}});
  return run(project, a_shown);
}

// Picks the events whose effect holds an `E` and copies them in recorded order. The result is
// empty when there are none, which is how the tests show that an effect did not happen.
template <class E>
std::vector<E> events_of(const RunRecording& recording) {
  std::vector<E> out;
  for (const RecordedEvent& event : recording.events) {
    if (const auto* e = std::get_if<E>(&event.effect.value)) out.push_back(*e);
  }
  return out;
}

// A known run time on the play wins over those of its animations. Without one, the longest
// animation counts: 3 and 1.5 give exactly 3.
TEST(PlayModel, DurationsFromThePlayAndItsAnimations) {
  struct Case {
    const char* call;
    Num duration;
    std::size_t animations;
    bool star_args;
  };
  // A starred argument adds no entry to the animations but sets `star_args`, and the play's own
  // run time still holds. The duration is unknown when the play has no arguments to animate, when
  // its run time is an unbound name, and when `**opts` might carry a run time that replaces the 1
  // of the FadeIn.
  const Case cases[] = {
      {"self.play(FadeIn(a), Create(b), run_time=2)", Num::exact_int(2), 2, false},
      {"self.play(FadeIn(a, run_time=3), Create(b, run_time=1.5))", Num::exact_int(3), 2, false},
      // The maximum with an unknown run time is bounded below only.
      {"self.play(FadeIn(a, run_time=3), Create(b))", Num::interval(3.0, std::nullopt), 2, false},
      {"self.play(*anims, run_time=2)", Num::exact_int(2), 0, true},
      {"self.play(run_time=2)", Num::unknown(), 0, false},
      {"self.play(FadeIn(a), run_time=t)", Num::unknown(), 1, false},
      {"self.play(FadeIn(a, run_time=1), **opts)", Num::unknown(), 1, false},
      {"self.play(a)", Num::unknown(), 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const BodyRun r = run_body(std::string("        ") + c.call + "\n");
    ASSERT_EQ(r.recording.plays.size(), 1U);
    const PlayRecord& play = r.recording.plays[0];
    EXPECT_EQ(play.kind, PlayKind::Play);
    EXPECT_EQ(play.recorded_duration, c.duration);
    EXPECT_EQ(play.animations.size(), c.animations);
    EXPECT_EQ(play.star_args, c.star_args);
    EXPECT_EQ(play.repetitions, Num::exact_int(1));
    EXPECT_EQ(play.certainty, Presence::Present);
  }
}

TEST(PlayModel, RunTimeWrittenIntoTheAnimationsAndTheirStates) {
  // One animation is bound to a name first and the other is built in the argument list. The play's
  // run time must reach both, in the copy of the state kept by the play record and in the
  // animation state at exit.
  const BodyRun r = run_body(
      "        anim = FadeIn(a)\n"
      "        self.play(anim, Create(b), run_time=2)\n");
  const PlayRecord& play = r.recording.plays.at(0);
  for (const PlayAnimation& animation : play.animations) {
    ASSERT_TRUE(animation.state);
    EXPECT_EQ(animation.state->run_time, Num::exact_int(2));
    EXPECT_EQ(r.exit.animations.find(*animation.animation)->run_time, Num::exact_int(2));
    EXPECT_EQ(animation.is_animation, TriState::Yes);
    EXPECT_EQ(animation.channels_exact, TriState::Yes);
  }
  // FadeIn itself writes Opacity. Membership is added because it introduces its target:
  // ChannelClassification passes No for that flag and gets Opacity alone.
  EXPECT_EQ(play.animations[0].state->targets.items(), std::vector<ObjectId>{kA});
  EXPECT_EQ(play.animations[0].state->write_channels,
            (vesk::util::FlatSet<Channel>{Channel::Opacity, Channel::Membership}));
  // A play of a plain object or a literal: not an animation; an unknown value may be one.
  const BodyRun plain = run_body("        self.play(a, 3, x)\n");
  const auto& args = plain.recording.plays.at(0).animations;
  ASSERT_EQ(args.size(), 3U);
  EXPECT_EQ(args[0].is_animation, TriState::No);
  EXPECT_EQ(args[1].is_animation, TriState::No);
  EXPECT_EQ(args[2].is_animation, TriState::Maybe);
  // The state is optional and stays empty for a plain object, so a reader must test it before
  // dereferencing.
  EXPECT_FALSE(args[0].state);
  EXPECT_EQ(args[0].channels_exact, TriState::No);
}

TEST(PlayModel, SuspensionAndResumption) {
  const BodyRun certain = run_body("        self.play(Create(a))\n");
  const auto cleanup = events_of<RecordedEffect::PlayCleanup>(certain.recording);
  ASSERT_EQ(cleanup.size(), 1U);
  // The order of the entries matters: updaters resume first, and the animation ends after that.
  ASSERT_EQ(cleanup[0].entries.size(), 2U);
  EXPECT_EQ(std::get<CleanupEntry::ResumeUpdaters>(cleanup[0].entries[0].value).objects,
            std::vector<ObjectId>{kA});
  EXPECT_TRUE(std::holds_alternative<CleanupEntry::End>(cleanup[0].entries[1].value));
  EXPECT_EQ(events_of<RecordedEffect::Suspend>(certain.recording).size(), 1U);
  EXPECT_EQ(events_of<RecordedEffect::Resume>(certain.recording).size(), 1U);
  EXPECT_EQ(certain.exit.heap.get(kA)->updaters_suspended, TriState::No);

  // With the play under an unknown test, its record is Maybe present, and the exit no longer
  // settles on the updaters running: it keeps Maybe where the certain play gives No.
  const BodyRun uncertain = run_body(
      "        if x:\n"
      "            self.play(Create(a))\n");
  EXPECT_EQ(uncertain.exit.heap.get(kA)->updaters_suspended, TriState::Maybe);
  EXPECT_EQ(uncertain.recording.plays.at(0).certainty, Presence::Maybe);

  const BodyRun running =
      run_body("        self.play(Create(a, suspend_mobject_updating=False))\n");
  EXPECT_TRUE(events_of<RecordedEffect::Suspend>(running.recording).empty());
  // The keyword on the play stops the suspend event, but unlike a run time it is not written into
  // the animation. Its own state still says that it suspends live targets, so the play must be
  // consulted as well.
  const BodyRun overridden =
      run_body("        self.play(Create(a), suspend_mobject_updating=False)\n");
  EXPECT_TRUE(events_of<RecordedEffect::Suspend>(overridden.recording).empty());
  EXPECT_EQ(overridden.exit.animations.begin().value().suspend,
            SuspendBehavior::SuspendsLiveTargets);
}

TEST(PlayModel, StartingCopiesVersionsAndElapsedTime) {
  const BodyRun r = run_body(
      "        self.play(Create(a), run_time=2)\n"
      "        self.wait(0.5)\n");
  // The starting copy of `a` is derived from it, keyed by the animation site in the play's
  // call context.
  bool found = false;
  // Relations are keyed by the derived object, and the value names its source. The key is
  // therefore the starting copy and `source` is `a`.
  for (auto it = r.exit.heap.relations.begin(); it != r.exit.heap.relations.end(); ++it) {
    if (it.value().kind != RelationKind::AnimationStartingCopy) continue;
    found = true;
    EXPECT_EQ(it.value().source, kA);
    EXPECT_EQ(it.key().context.frame_list(), std::vector{r.recording.plays[0].site});
    EXPECT_EQ(r.exit.heap.get(it.key())->derivation, RelationKind::AnimationStartingCopy);
    EXPECT_EQ(r.exit.heap.get(it.key())->kind, r.exit.heap.get(kA)->kind);
  }
  // Without this flag the loop would pass even if no starting copy had been recorded.
  EXPECT_TRUE(found);
  // A version counts changes to an object: the play takes `a` from 0 to 1, and the wait leaves it
  // there.
  EXPECT_EQ(r.exit.heap.version(kA), 1U);
  // The scene clock adds up the play and the wait, 2 + 0.5. The integer and the float give an
  // exact float.
  EXPECT_EQ(r.exit.heap.scene(kScene)->elapsed, Num::exact_float(2.5));
}

// An argument the analysis cannot see into animates what it may reach: possibly, so the object
// is possibly displayed afterwards and possibly changed, never certainly untouched.
TEST(PlayModel, WhatOpaqueArgumentsMayReachIsPossiblyAnimated) {
  struct Case {
    const char* call;
    TriState is_animation;
  };
  const Case cases[] = {
      {"self.play(GrowArrow(a))", TriState::Maybe},             // a class the profile lacks
      {"self.play(Write(a.arrange(RIGHT)))", TriState::Yes},    // a method it does not list
      {"self.play(ApplyMethod(a.shift, UP))", TriState::Yes},   // a bound method
      {"self.play(LaggedStartMap(FadeIn, [a]))", TriState::Maybe},
      {"self.play(*[Indicate(x) for x in (a,)])", TriState::Maybe},
  };
  for (const Case& c : cases) {
    const BodyRun r = run_body(std::string("        ") + c.call + "\n");
    ASSERT_EQ(r.recording.plays.size(), 1U) << c.call;
    const PlayRecord& play = r.recording.plays[0];
    // A starred argument need not have an entry among the animations, so that case is judged by
    // its effect on the heap alone.
    if (!play.star_args) {
      ASSERT_EQ(play.animations.size(), 1U) << c.call;
      const PlayAnimation& animation = play.animations[0];
      EXPECT_EQ(animation.is_animation, c.is_animation) << c.call;
      ASSERT_TRUE(animation.state) << c.call;
      // `targets` holds what is certainly animated and `possible_targets` what may be. Moving `a`
      // to the first would claim more than the analysis knows.
      EXPECT_TRUE(animation.state->targets.empty()) << c.call;
      EXPECT_EQ(animation.state->possible_targets, vesk::util::FlatSet<vesk::semantic::heap::ObjectId>{kA}) << c.call;
    }
    const ObjectState& a = *r.exit.heap.get(kA);
    EXPECT_EQ(a.scene_root, TriState::Maybe) << c.call;
    EXPECT_EQ(a.scene_family, TriState::Maybe) << c.call;
    // A lower bound, because a call such as `a.arrange(RIGHT)` may itself change `a` before the
    // play does.
    EXPECT_GE(r.exit.heap.version(kA), 1U) << c.call;
  }
  // What the play cannot reach stays as it was.
  const BodyRun apart = run_body("        self.play(GrowArrow(b))\n");
  // `b` is the argument here, so `a` must keep the No it entered with. This guards against marking
  // the whole heap as possibly animated.
  EXPECT_EQ(apart.exit.heap.get(kA)->scene_root, TriState::No);
  EXPECT_EQ(apart.exit.heap.get(kA)->scene_family, TriState::No);
}

TEST(PlayModel, LoopsAndOrdinals) {
  const BodyRun r = run_body(
      "        self.wait()\n"
      "        for i in range(3):\n"
      "            self.play(FadeIn(a))\n"
      "        while x:\n"
      "            self.wait(1)\n");
  ASSERT_EQ(r.recording.plays.size(), 3U);
  EXPECT_EQ(r.recording.plays[0].repetitions, Num::exact_int(1));
  // The loop count is an upper bound, with 0 below it: `range(3)` gives 0 to 3 and not exactly 3.
  // A `while` on an unknown test has no upper bound at all.
  EXPECT_EQ(r.recording.plays[1].repetitions, Num::interval(0.0, 3.0));
  EXPECT_EQ(r.recording.plays[2].repetitions, Num::interval(0.0, std::nullopt));
  // Ordinals follow the order in the source, even though loop bodies may be walked more than once.
  EXPECT_LT(r.recording.plays[0].ordinal, r.recording.plays[1].ordinal);
  EXPECT_LT(r.recording.plays[1].ordinal, r.recording.plays[2].ordinal);
  const auto begins = events_of<RecordedEffect::PlayBegin>(r.recording);
  // Waits share the list of plays but emit no PlayBegin, so one event stands against three
  // records. It refers to its play by ordinal, not by position in the list.
  ASSERT_EQ(begins.size(), 1U);
  EXPECT_EQ(begins[0].play, r.recording.plays[1].ordinal);
  const AnimationState& faded = r.exit.animations.begin().value();
  // The animation is built inside a loop, so one id stands for several run-time objects. Its
  // target is still certain, since every pass fades in the same `a`.
  EXPECT_EQ(r.exit.animations.begin().key().cardinality, Cardinality::Many);
  EXPECT_EQ(faded.targets.items(), std::vector<ObjectId>{kA});
}

TEST(PlayModel, Waits) {
  struct Case {
    const char* call;
    Num duration;
    bool stop;
    std::optional<bool> frozen;
  };
  // A wait without a duration is recorded as unknown and not as a default number. `frozen` is set
  // by a literal True or False and by `pause`; a name or None leaves it empty. By position, the
  // second argument is the stop condition and the third the frozen frame, and None in second place
  // means no stop condition.
  const Case cases[] = {
      {"self.wait()", Num::unknown(), false, std::nullopt},
      {"self.wait(2)", Num::exact_int(2), false, std::nullopt},
      {"self.wait(duration=0.5)", Num::exact_float(0.5), false, std::nullopt},
      {"self.wait(t)", Num::unknown(), false, std::nullopt},
      {"self.wait(stop_condition=f)", Num::unknown(), true, std::nullopt},
      {"self.wait(1, frozen_frame=False)", Num::exact_int(1), false, false},
      {"self.wait(1, frozen_frame=flag)", Num::exact_int(1), false, std::nullopt},
      // `Scene.pause` waits on a frozen frame; both options may also come by position.
      {"self.pause(3)", Num::exact_int(3), false, true},
      {"self.wait(2, None, True)", Num::exact_int(2), false, true},
      {"self.wait(2, f)", Num::exact_int(2), true, std::nullopt},
      {"self.wait(2, None, None)", Num::exact_int(2), false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    const BodyRun r = run_body(std::string("        ") + c.call + "\n");
    ASSERT_EQ(r.recording.plays.size(), 1U);
    const PlayRecord& wait = r.recording.plays[0];
    EXPECT_EQ(wait.kind, PlayKind::Wait);
    EXPECT_EQ(wait.recorded_duration, c.duration);
    EXPECT_EQ(wait.has_stop_condition, c.stop);
    EXPECT_EQ(wait.frozen_frame, c.frozen);
    // `run` registers no updaters, so in these cases a stop condition is what makes a wait
    // dynamic.
    EXPECT_EQ(wait.dynamic, c.stop ? TriState::Yes : TriState::No);
    EXPECT_EQ(wait.always_update_mobjects, TriState::No);
  }
}

// A literal frozen_frame=True renders one frame, even with an updater that moves every frame or
// a scene that updates always.
TEST(PlayModel, FrozenWaitIsNeverDynamic) {
  const Interpreted project(Files{{"m.py", module_with("        self.wait(1, frozen_frame=True)\n")}});
  // The object below is displayed and has a time-based updater, which would make a plain wait
  // dynamic even with `always` at No. The frozen frame has to override both causes.
  for (const TriState always : {TriState::No, TriState::Yes}) {
    RunRecording recording;
    InterpreterContext context = project.context_for("m.S.method", recording);
    context.scene_object = kScene;
    AbstractState entry;
    SceneState scene;
    scene.always_update_mobjects = always;
    entry.heap.join_scene(kScene, scene);
    ObjectState object;
    object.scene_family = TriState::Yes;
    UpdaterFact updater;
    updater.time_based = TriState::Yes;
    object.updaters.insert(updater);
    entry.heap.join_object(kA, object);
    entry.locals.emplace("self", Value::self_ref());
    exec::run_to_fixed_point(context, project.definitions().at("m.S.method").body, entry);
    EXPECT_EQ(recording.plays.at(0).frozen_frame, std::optional<bool>(true));
    EXPECT_EQ(recording.plays.at(0).dynamic, TriState::No);
  }
}

// The expected value follows three-valued logic: the scene always updates, or an object is
// displayed and may move by itself. Displayed Maybe with a time-based updater gives Maybe, while
// an object that is not displayed adds nothing, whatever its updaters.
TEST(PlayModel, WaitDynamicFromTimeBasedUpdatersOfShownObjects) {
  const Interpreted project(Files{{"m.py", module_with("        self.wait(1)\n")}});
  struct Case {
    TriState shown;
    TriState time_based;
    TriState always;
    TriState dynamic;
    const char* kind = "manim.mobject.geometry.arc.Dot";  // null: unknown
    TriState unseen = TriState::No;
  };
  const Case cases[] = {
      {TriState::Yes, TriState::Yes, TriState::No, TriState::Yes},
      {TriState::Yes, TriState::Maybe, TriState::No, TriState::Maybe},
      {TriState::Maybe, TriState::Yes, TriState::No, TriState::Maybe},
      {TriState::No, TriState::Yes, TriState::No, TriState::No},
      {TriState::Yes, TriState::No, TriState::No, TriState::No},
      {TriState::Yes, TriState::No, TriState::Maybe, TriState::Maybe},
      {TriState::No, TriState::No, TriState::Yes, TriState::Yes},
      // What may update itself unseen: a class the analysis does not know, one that registers
      // its own updater, an object given to a call the interpreter does not follow.
      {TriState::Yes, TriState::No, TriState::No, TriState::Maybe, nullptr},
      {TriState::Yes, TriState::No, TriState::No, TriState::Maybe,
       "manim.animation.changing.TracedPath"},
      {TriState::Yes, TriState::No, TriState::No, TriState::Maybe,
       "manim.mobject.geometry.arc.Dot", TriState::Maybe},
      {TriState::No, TriState::No, TriState::No, TriState::No, nullptr, TriState::Maybe},
  };
  for (const Case& c : cases) {
    RunRecording recording;
    InterpreterContext context = project.context_for("m.S.method", recording);
    context.scene_object = kScene;
    AbstractState entry;
    SceneState scene;
    scene.always_update_mobjects = c.always;
    entry.heap.join_scene(kScene, scene);
    ObjectState object;
    object.scene_family = c.shown;
    // Leaving the kind unset is what makes the class unknown; there is no separate marker for it.
    if (c.kind != nullptr) object.kind = KindSet::known({c.kind});
    object.unseen_updaters = c.unseen;
    UpdaterFact updater;
    updater.time_based = c.time_based;
    // Every case gets an updater, even where `time_based` is No. Having an updater is thus not
    // enough to make a wait dynamic; it must depend on time.
    object.updaters.insert(updater);
    entry.heap.join_object(kA, object);
    entry.locals.emplace("self", Value::self_ref());
    exec::run_to_fixed_point(context, project.definitions().at("m.S.method").body, entry);
    EXPECT_EQ(recording.plays.at(0).dynamic, c.dynamic);
  }
}

// `m`, `n` and `o` are built but not played, because preparation is checked when the animation is
// constructed.
TEST(AnimationConstruction, TargetsCombinationsAndPreparation) {
  const BodyRun r = run_body(
      "        g = AnimationGroup(FadeIn(a), FadeOut(b))\n"
      "        h = AnimationGroup(*anims)\n"
      "        i = AnimationGroup(FadeIn(a), b)\n"
      "        t = Transform(a, b)\n"
      "        m = MoveToTarget(a)\n"
      "        n = MoveToTarget()\n"
      "        o = Restore(b)\n"
      "        c = Create(a, suspend_mobject_updating=flag)\n"
      "        d = Create(a, **opts)\n"
      "        self.play(g, h, i, t, c, d)\n");
  const auto& args = r.recording.plays.at(0).animations;
  ASSERT_EQ(args.size(), 6U);
  // A group takes the targets and channels of its members together. One member introduces its
  // target and the other does not, so the group as a whole is a Maybe introducer.
  EXPECT_EQ(args[0].state->targets.items(), (std::vector<ObjectId>{kA, kB}));
  EXPECT_EQ(args[0].state->introducer, TriState::Maybe);
  EXPECT_EQ(args[0].state->write_channels,
            (vesk::util::FlatSet<Channel>{Channel::Opacity, Channel::Membership}));
  // Unknown starred members leave a group without certain targets. So does a plain object among
  // the members, although `b` is still kept as the replacement target, as it is for `Transform(a,
  // b)`.
  EXPECT_TRUE(args[1].state->targets.empty());
  EXPECT_TRUE(args[2].state->targets.empty());
  EXPECT_EQ(args[2].replacement_target, kB);
  EXPECT_EQ(args[3].state->targets.items(), std::vector<ObjectId>{kA});
  EXPECT_EQ(args[3].replacement_target, kB);
  // `flag` is unknown, and `**opts` may hold the same keyword, so neither animation can keep the
  // default of its class.
  EXPECT_EQ(args[4].state->suspend, SuspendBehavior::Unknown);
  EXPECT_EQ(args[5].state->suspend, SuspendBehavior::Unknown);

  const auto& checks = r.recording.preparation_checks;
  // Checks come in construction order. The body never prepares a target for `a`, hence No;
  // MoveToTarget without an argument has no object to look up, hence Maybe. Restore asks for a
  // saved state instead.
  ASSERT_EQ(checks.size(), 3U);
  EXPECT_EQ(checks[0].target, kA);
  EXPECT_EQ(checks[0].kind, PreparationKind::GenerateTarget);
  EXPECT_EQ(checks[0].prepared, TriState::No);
  EXPECT_FALSE(checks[1].target);
  EXPECT_EQ(checks[1].prepared, TriState::Maybe);
  EXPECT_EQ(checks[2].kind, PreparationKind::SaveState);
  // Counts every construction, nested and unplayed ones too: three for `g`, one for `h`, two for
  // `i`, and one each for `t`, `m`, `n`, `o`, `c` and `d`.
  EXPECT_EQ(events_of<RecordedEffect::CreateAnimation>(r.recording).size(), 12U);
}

TEST(AnimationConstruction, ChannelClassification) {
  const Interpreted project(Files{{"m.py", "class MyAnim:\n    pass\n"}});
  struct Case {
    const char* name;
    TriState introducer;
    vesk::util::FlatSet<Channel> channels;
    TriState exact;
  };
  // Membership depends on the introducer flag passed in, not on the class name: Create gets it
  // with Yes, FadeIn does not with No. A class of the project gives no channels and a Maybe, which
  // differs from Wait, known to write none. `fadingX` must not pick up Opacity just because it
  // begins like the `fading` module.
  const Case cases[] = {
      {"manim.animation.creation.Create",
       TriState::Yes,
       {Channel::Points, Channel::Membership},
       TriState::Yes},
      {"manim.animation.fading.FadeIn", TriState::No, {Channel::Opacity}, TriState::Yes},
      {"manim.animation.animation.Wait", TriState::No, {}, TriState::Yes},
      {"manim.animation.transform.ReplacementTransform",
       TriState::No,
       {Channel::Points, Channel::Style},
       TriState::Yes},
      {"m.MyAnim", TriState::No, {}, TriState::Maybe},
      {"manim.animation.fadingX", TriState::Maybe, {}, TriState::Maybe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = play::classify_animation_channels(project.inputs(), c.name, c.introducer,
                                                       TriState::No, TriState::No);
    EXPECT_EQ(got.channels, c.channels);
    EXPECT_EQ(got.exact, c.exact);
  }
}

TEST(AnimateBuilder, ChainsChannelsAndRecords) {
  const BodyRun r = run_body(
      "        self.play(a.animate.shift(UP).set_color(RED))\n"
      "        self.play(a.animate.animate().wiggle())\n");
  ASSERT_EQ(r.recording.plays.size(), 2U);
  const PlayAnimation& first = r.recording.plays[0].animations.at(0);
  EXPECT_TRUE(first.from_builder);
  EXPECT_EQ(first.state->kind, KindSet::known({"manim.animation.transform._MethodAnimation"}));
  EXPECT_EQ(first.state->targets.items(), std::vector<ObjectId>{kA});
  EXPECT_EQ(first.state->write_channels,
            (vesk::util::FlatSet<Channel>{Channel::Points, Channel::Style}));
  EXPECT_EQ(first.channels_exact, TriState::Yes);
  const PlayAnimation& second = r.recording.plays[1].animations.at(0);
  // `wiggle` has no entry in the channel table, so the channels found may be incomplete.
  EXPECT_EQ(second.channels_exact, TriState::Maybe);

  ASSERT_EQ(r.recording.builder_sites.size(), 2U);
  // The records are visited in site order, so the first belongs to the builder on the first line.
  const BuilderRecord& chained = r.recording.builder_sites.begin()->second;
  EXPECT_EQ(chained.methods, (std::vector<std::string>{"shift", "set_color"}));
  EXPECT_EQ(chained.played, TriState::Yes);
  // The version of the receiver when the play started. The first play then raises it, so the
  // second builder sees 1.
  EXPECT_EQ(chained.played_version, 0U);
  EXPECT_EQ(chained.superseded, TriState::No);
  const BuilderRecord& wiggle = std::next(r.recording.builder_sites.begin())->second;
  // The extra `.animate()` call in the chain is not counted as a method.
  EXPECT_EQ(wiggle.methods, std::vector<std::string>{"wiggle"});
  EXPECT_EQ(wiggle.channels_known, TriState::Maybe);
  EXPECT_EQ(wiggle.played_version, 1U);
}

TEST(AnimateBuilder, Superseded) {
  const BodyRun r = run_body(
      "        x = a.animate.shift(UP)\n"
      "        if c:\n"
      "            y = a.animate.scale(2)\n"
      "        z = b.animate.shift(UP)\n"
      "        self.play(z)\n"
      "        w = b.animate.shift(UP)\n");
  ASSERT_EQ(r.recording.builder_sites.size(), 4U);
  std::vector<TriState> superseded;
  for (const auto& [site, record] : r.recording.builder_sites)
    superseded.push_back(record.superseded);
  // In source order: `x` may be replaced by `y`, which is built under an unknown test, and nothing
  // follows `y`. `z` was already played when `w` was built on the same object, so it does not
  // count as superseded.
  EXPECT_EQ(superseded,
            (std::vector<TriState>{TriState::Maybe, TriState::No, TriState::No, TriState::No}));
}

TEST(AnimateBuilder, SitesMergeAcrossPaths) {
  RunRecording recording;
  const AllocationSite site{0, 10, 20};
  BuilderRecord one;
  one.site = site;
  one.receiver = kA;
  one.methods = {"shift"};
  one.channels = {Channel::Points};
  one.played = TriState::Yes;
  one.played_version = 3;
  // Starts as a copy, so the site stays the same and what is set below is the whole difference
  // between the two paths.
  BuilderRecord two = one;
  two.receiver = kB;
  two.methods = {"shift", "rotate"};
  two.channels = {Channel::Style};
  two.channels_known = TriState::Maybe;
  two.played = TriState::No;
  two.superseded = TriState::Yes;
  two.played_version.reset();
  // The builder key adds the call context to the site: one path has no frames and the other has
  // one. Rebuilding folds both into a single record for the site.
  recording.builders.emplace(BuilderKey{site, {}}, one);
  recording.builders.emplace(BuilderKey{site, {AllocationSite{0, 1, 2}}}, two);
  heap_ops::rebuild_builder_sites(recording);
  ASSERT_EQ(recording.builder_sites.size(), 1U);
  const BuilderRecord& merged = recording.builder_sites.at(site);
  // Fields merge by different rules. Receiver and played version survive only if the paths agree,
  // so `kA` against `kB` and 3 against none both end up empty. Methods and channels are united,
  // without repeating `shift`.
  EXPECT_FALSE(merged.receiver);
  EXPECT_EQ(merged.methods, (std::vector<std::string>{"shift", "rotate"}));
  EXPECT_EQ(merged.channels, (vesk::util::FlatSet<Channel>{Channel::Points, Channel::Style}));
  EXPECT_EQ(merged.channels_known, TriState::Maybe);
  EXPECT_FALSE(merged.played_version);
  // The two flags part ways: superseded on one path gives Maybe, but played on one path is enough
  // for Yes.
  EXPECT_EQ(merged.superseded, TriState::Maybe);
  EXPECT_EQ(merged.played, TriState::Yes);
}

TEST(AnimateBuilder, MethodChannelTable) {
  using Set = vesk::util::FlatSet<Channel>;
  // The lookup goes by the part after the last dot, so a full path, a `builder.` prefix and a bare
  // name all work, while `shift.x` is looked up as `x` and fails. An unlisted method gives no
  // value, which callers must keep apart from an empty set of channels.
  EXPECT_EQ(heap_ops::builder_method_channels("manim.mobject.mobject.Mobject.shift"),
            Set{Channel::Points});
  EXPECT_EQ(heap_ops::builder_method_channels("builder.become"),
            (Set{Channel::Points, Channel::Style}));
  EXPECT_EQ(heap_ops::builder_method_channels("set_opacity"), Set{Channel::Opacity});
  EXPECT_EQ(heap_ops::builder_method_channels("x.set_stroke"), Set{Channel::Style});
  EXPECT_FALSE(heap_ops::builder_method_channels("builder.wiggle"));
  EXPECT_FALSE(heap_ops::builder_method_channels("shift.x"));
}

}  // namespace
