// `Scene.play` and `Scene.wait`: what they do to the scene and its objects, in the order Manim
// runs them, and the records the rules and the cost model read.

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "frontend/duration_arguments.hpp"
#include "knowledge/api_facts.hpp"
#include "python/implicit_calls.hpp"
#include "python/walkers.hpp"
#include "semantic/interpreter/callable_index.hpp"
#include "semantic/interpreter/exec.hpp"
#include "semantic/interpreter/models.hpp"
#include "semantic/interpreter/splat_mapping.hpp"

namespace vesk::semantic::interpreter {

namespace py = python;
using frontend::names::CallArgument;
using frontend::names::CallSite;
using frontend::names::LiteralValue;
using summaries::SuspendBehavior;

namespace play {

namespace {

// A fact that a definite path sets, and an uncertain one only makes possible.
TriState settle(TriState old, TriState value, Presence certainty) {
  if (certainty == Presence::Present || old == value) return value;
  return TriState::Maybe;
}

Num repetitions_at(const ExecutionPosition& position) {
  if (position.loop_depth == 0 && !position.in_comprehension) return Num::exact_int(1);
  constexpr std::int64_t kLargestExactFloat = std::int64_t{1} << 53;
  if (position.repetitions && *position.repetitions <= kLargestExactFloat)
    return Num::interval(0.0, static_cast<double>(*position.repetitions));
  return Num::interval(0.0, std::nullopt);
}

std::vector<AllocationSite> helper_call_path(const InterpreterContext& context) {
  std::vector<AllocationSite> out;
  out.reserve(context.inline_stack.size());
  for (const InlineFrame& frame : context.inline_stack) out.push_back(frame.site);
  return out;
}

TriState scene_always_update(const InterpreterContext& context, const AbstractState& state) {
  const heap::SceneState* scene = state.heap.scene(context.scene_object);
  return scene == nullptr ? TriState::Maybe : scene->always_update_mobjects;
}

// Appends the record of a play or wait with what the two share; the caller fills in the rest.
PlayRecord& begin_record(InterpreterContext& context, const AbstractState& state,
                         const AllocationSite& site, std::uint64_t ordinal, PlayKind kind,
                         const Num& duration, Presence certainty) {
  PlayRecord& record = context.recording->plays.emplace_back();
  record.site = site;
  record.ordinal = ordinal;
  record.kind = kind;
  record.recorded_duration = duration;
  record.repetitions = repetitions_at(context.position);
  record.helper_call_path = helper_call_path(context);
  record.always_update_mobjects = scene_always_update(context, state);
  record.certainty = certainty;
  record.events_before = context.recording->events.size();
  if (context.statement_heap != nullptr) record.heap_before = *context.statement_heap;
  return record;
}

void advance_elapsed(const InterpreterContext& context, const Num& duration, AbstractState& state) {
  if (heap::SceneState* scene = state.heap.scene_mut(context.scene_object))
    scene->elapsed = Num::add(scene->elapsed, duration);
}

}  // namespace

AnimationState built_animation(const CallableIndex& inputs, const AnimateBuilder& builder) {
  AnimationState animation;
  animation.kind = KindSet::known({std::string(knowledge::api::kMethodAnimation)});
  if (builder.target) animation.targets.insert(*builder.target);
  animation.suspend =
      builder.suspend.value_or(inputs.profile_animation_facts(knowledge::api::kMoveToTarget).suspend);
  animation.run_time = Num::unknown();
  animation.topology_change = TriState::Maybe;
  animation.write_channels = builder.channels;
  return animation;
}

namespace {

// The `.animate` builder turned into the animation a play runs.
PlayAnimation builder_animation(InterpreterContext& context, const AnimateBuilder& builder,
                                const AllocationSite& site, Presence certainty,
                                AbstractState& state) {
  AnimationState animation = built_animation(*context.inputs, builder);
  const ObjectId id{site, context.call_context, exec::fresh_cardinality(context.position)};
  state.animations.insert_or_assign(id, animation);

  if (context.recording_on) {
    RunRecording& recording = *context.recording;
    const auto found = recording.builders.find(BuilderKey{builder.site, builder.context});
    if (found != recording.builders.end()) {
      BuilderRecord& record = found->second;
      record.played = certainty == Presence::Present || record.played == TriState::Yes
                          ? TriState::Yes
                          : TriState::Maybe;
      if (record.played == TriState::Yes && record.receiver) {
        if (const auto open = recording.open_builders.find(*record.receiver);
            open != recording.open_builders.end()) {
          open->second.erase(found->first);
        }
      }
      record.played_version.reset();
      if (builder.target) {
        if (state.heap.get(*builder.target) != nullptr)
          record.played_version = state.heap.version(*builder.target);
      }
    }
    heap_ops::rebuild_builder_site(recording, builder.site);
  }

  PlayAnimation out;
  out.state = std::move(animation);
  out.animation = id;
  out.site = site;
  out.from_builder = true;
  out.is_animation = TriState::Yes;
  out.channels_exact = builder.channels_known;
  return out;
}

// A play argument of unknown nature that may reach these objects: for all the play knows, an
// animation of unknown class over them, which may add, remove or change any of them.
AnimationState unknown_animation(const std::vector<ObjectId>& objects) {
  AnimationState out;
  out.kind = KindSet::unknown();
  out.introducer = TriState::Maybe;
  out.remover = TriState::Maybe;
  out.replacement = TriState::Maybe;
  out.suspend = SuspendBehavior::Unknown;
  out.run_time = Num::unknown();
  out.topology_change = TriState::Maybe;
  out.possible_targets = util::FlatSet<ObjectId>::from_unsorted(objects);
  return out;
}

PlayAnimation compile_argument(InterpreterContext& context, const Value& value,
                               const AllocationSite& site, Presence certainty,
                               AbstractState& state) {
  PlayAnimation out;
  out.site = site;
  switch (value.kind()) {
    case Value::Kind::Object:
    case Value::Kind::Literal:
      out.is_animation = TriState::No;
      out.channels_exact = TriState::No;
      return out;
    case Value::Kind::Animation: {
      const ObjectId& id = value.object_id();
      out.animation = id;
      out.is_animation = TriState::Yes;
      if (const AnimationState* found = state.animations.find(id)) out.state = *found;
      if (const ObjectId* link = state.object_links.find(id)) out.replacement_target = *link;
      if (out.state && out.state->kind.is_known() && out.state->kind.names().size() == 1) {
        out.channels_exact = classify_animation_channels(
                                 *context.inputs, out.state->kind.names().front(),
                                 out.state->introducer, out.state->remover, out.state->replacement)
                                 .exact;
      }
      return out;
    }
    case Value::Kind::AnimateBuilder:
      return builder_animation(context, value.builder(), site, certainty, state);
    case Value::Kind::Opaque: {
      const std::vector<ObjectId> reached = exec::reached_objects(state, value.reach());
      if (!reached.empty()) out.state = unknown_animation(reached);
      return out;
    }
    default: return out;
  }
}

// Manim adds every animation's mobject to the scene when the play begins, whatever its class,
// so what an animation may animate may be displayed from then on.
void possibly_add(InterpreterContext& context, const AnimationState& animation,
                  const AllocationSite& site, AbstractState& state) {
  std::vector<ObjectId> added;
  for (const ObjectId& object : animation.possible_targets) {
    const heap::ObjectState* facts = state.heap.get(object);
    if (facts == nullptr || facts->scene_family != TriState::Yes) added.push_back(object);
  }
  // One add, one family walk: a possible add never reorders and changes no other flag.
  if (!added.empty())
    heap_ops::possibly_scene_add(context, added, site, false, false, state, true);
}

// What an animation may animate may be removed by it and is possibly changed.
void possibly_clean_up(InterpreterContext& context, const PlayAnimation& animation,
                       AbstractState& state) {
  const AnimationState& facts = *animation.state;
  if (facts.possible_targets.empty()) return;
  const std::vector<ObjectId>& objects = facts.possible_targets.items();
  if (facts.remover != TriState::No)
    heap_ops::scene_remove(context, objects, animation.site, Presence::Maybe, state);
  const bool exact = animation.channels_exact == TriState::Yes;
  const bool style = !exact || facts.write_channels.contains(Channel::Style) ||
                     facts.write_channels.contains(Channel::Opacity);
  for (const ObjectId& object : objects) state.heap.count_mutation(object);
  if (!exact || style) {
    // The objects' families overlap (a group and its parts are all possible targets): each
    // object of their union is looked at once.
    for (const ObjectId& member : dispatch::family_closure(state, objects)) {
      if (!exact) heap_ops::forget_z_index(state, member);
      if (style) dispatch::forget_style(state, member);
    }
  }
}

// `Transform.clean_up_from_scene` puts the target in the source's place through `Scene.replace`,
// which looks for the source inside the members' families too; the matching transforms take
// their source out of the scene and add the target instead.
bool replaces_through_scene(const CallableIndex& inputs, const AnimationState& facts) {
  if (!facts.kind.is_known() || facts.kind.names().empty()) return false;
  return std::all_of(facts.kind.names().begin(), facts.kind.names().end(),
                     [&](const std::string& name) {
                       return inputs.profile_inherits(name, knowledge::api::kTransform);
                     });
}

// Manim adds an animation's targets that are not displayed yet before the play begins.
void auto_add(InterpreterContext& context, const AnimationState& animation,
              const AllocationSite& site, Presence definite, AbstractState& state) {
  for (const ObjectId& target : animation.targets) {
    const heap::ObjectState* object = state.heap.get(target);
    const TriState shown = object == nullptr ? TriState::No : object->scene_family;
    if (shown == TriState::Yes) continue;
    heap_ops::scene_add(context, {target}, site, false, false,
                        shown == TriState::Maybe ? Presence::Maybe : definite, state, true);
  }
}

void starting_copy(InterpreterContext& context, const ObjectId& target, const AllocationSite& site,
                   const AllocationSite& call_site, AbstractState& state) {
  const ObjectId copy{site, heap::CallContextId::push(context.call_context, call_site),
                      exec::fresh_cardinality(context.position)};
  state.heap.join_object(copy,
                         heap_ops::derived_object_state(state.heap.get(target),
                                                        heap::RelationKind::AnimationStartingCopy));
  state.heap.relations.insert_or_assign(
      copy, heap::Relation{target, heap::RelationKind::AnimationStartingCopy});
}

// A play's arguments compiled in order; a starred argument gives no animation of the play's
// record, but what it may reach is animated all the same, and the record names what it passes
// (`PlayRecord::starred`) for whether the play suspends an object's updaters.
struct PlayArguments {
  std::vector<PlayAnimation> animations;
  std::vector<PlayAnimation> starred;
  std::vector<PlayAnimation> splatted;  // the record's
  bool star_args = false;
};

// What a splat that may be or hold `held` passes, as the record names it: each animation among
// them with its state, one animation of unknown class over the objects among them, and one
// without state when it names nothing the analysis knows.
void name_splat(const AbstractState& state, const util::FlatSet<ObjectId>& held,
                const AllocationSite& site, std::vector<PlayAnimation>& out) {
  std::vector<ObjectId> objects;
  bool unknown = held.empty();
  for (const ObjectId& id : held) {
    if (const AnimationState* found = state.animations.find(id)) {
      PlayAnimation& element = out.emplace_back();
      element.state = *found;
      element.animation = id;
      element.site = site;
      element.is_animation = TriState::Yes;
      if (const ObjectId* link = state.object_links.find(id)) element.replacement_target = *link;
    } else if (state.heap.get(id) != nullptr) {
      objects.push_back(id);
    } else {
      unknown = true;
    }
  }
  if (!objects.empty()) {
    PlayAnimation& others = out.emplace_back();
    others.state = unknown_animation(objects);
    others.site = site;
  }
  if (unknown) out.emplace_back().site = site;
}

PlayArguments compile_arguments(InterpreterContext& context, const py::Call& call,
                                Presence certainty, AbstractState& state) {
  PlayArguments out;
  for (const py::Expr* argument : call.args) {
    if (const auto* starred = py::node_as<py::Starred>(argument)) {
      const Value held = Value::opaque(exec::eval_splat(context, *starred, state).identities());
      const AllocationSite site = exec::site_of(context, *argument);
      name_splat(state, held.reach(), site, out.splatted);
      PlayAnimation unseen = compile_argument(context, held, site, certainty, state);
      if (unseen.state) out.starred.push_back(std::move(unseen));
      out.star_args = true;
      continue;
    }
    const Value value = exec::eval_expr(context, *argument, state);
    out.animations.push_back(
        compile_argument(context, value, exec::site_of(context, *argument), certainty, state));
  }
  for (const py::Keyword* keyword : call.keywords) exec::eval_keyword(context, *keyword, state);
  return out;
}

// The play's `run_time` and suspension keywords, set on every animation (a splat's, as the
// record names them, for their suspension); the run time given.
std::optional<Num> apply_play_keywords(const CallableIndex& inputs, const CallSite* record,
                                       PlayArguments& arguments, AbstractState& state) {
  std::vector<PlayAnimation>& animations = arguments.animations;
  std::optional<Num> run_time;
  if (record != nullptr) {
    if (const CallArgument* argument =
            record->arguments.keyword(knowledge::api::kRunTimeParameter)) {
      run_time = heap::literal_num(*argument).value_or(Num::unknown());
    } else if (record->has_star_kwargs) {
      run_time = Num::unknown();
    }
    const std::optional<SuspendBehavior> suspend = suspend_override(*record);
    for (PlayAnimation& animation : animations) {
      if (!animation.state) continue;
      if (run_time) {
        animation.state->run_time = *run_time;
        if (AnimationState* stored = state.animations.find_mut(*animation.animation))
          stored->run_time = *run_time;
      }
      if (suspend) give_suspend(inputs, *animation.state, *suspend);
    }
    for (PlayAnimation& animation : arguments.splatted) {
      if (suspend && animation.state) give_suspend(inputs, *animation.state, *suspend);
    }
  }
  return run_time;
}

// How long the play runs: its `run_time`, else the longest of its animations.
Num play_duration(const std::optional<Num>& run_time, const py::Call& call,
                  const std::vector<PlayAnimation>& animations) {
  Num duration;
  if (run_time && !call.args.empty()) {
    duration = *run_time;
  } else if (!animations.empty()) {
    duration = animations.front().state ? animations.front().state->run_time : Num::unknown();
    for (std::size_t i = 1; i < animations.size(); ++i) {
      duration =
          Num::max(duration, animations[i].state ? animations[i].state->run_time : Num::unknown());
    }
  }

  return duration;
}

// What the animations bring into the scene before the play begins.
void introduce_targets(InterpreterContext& context, const PlayArguments& arguments,
                       Presence definite, AbstractState& state) {
  const std::vector<PlayAnimation>& animations = arguments.animations;
  for (const PlayAnimation& animation : animations) {
    if (!animation.state) continue;
    switch (animation.state->introducer) {
      case TriState::Maybe:
        for (const ObjectId& target : animation.state->targets)
          heap_ops::scene_add(context, {target}, animation.site, false, false, Presence::Maybe,
                              state, true);
        break;
      case TriState::No:
        auto_add(context, *animation.state, animation.site, definite, state);
        break;
      case TriState::Yes: break;
    }
  }
  for (const PlayAnimation& animation : animations) {
    if (animation.state) possibly_add(context, *animation.state, animation.site, state);
  }
  for (const PlayAnimation& animation : arguments.starred)
    possibly_add(context, *animation.state, animation.site, state);

}

// Suspends the updaters of the targets whose animations suspend them, then resumes them at the
// play's end; the targets resumed.
std::vector<ObjectId> suspend_targets(InterpreterContext& context,
                                      const std::vector<PlayAnimation>& animations,
                                      const AllocationSite& site, Presence definite,
                                      AbstractState& state) {
  std::vector<ObjectId> suspended;
  for (const PlayAnimation& animation : animations) {
    if (!animation.state) continue;
    for (const ObjectId& target : animation.state->targets) {
      starting_copy(context, target, animation.site, site, state);
      heap::ObjectState* object = state.heap.get_mut(target);
      if (animation.state->running_targets.contains(target)) continue;
      switch (animation.state->suspend) {
        case SuspendBehavior::Unknown:
          if (object != nullptr && object->updaters_suspended != TriState::Yes)
            object->updaters_suspended = TriState::Maybe;
          break;
        case SuspendBehavior::SuspendsLiveTargets:
          if (object != nullptr)
            object->updaters_suspended =
                settle(object->updaters_suspended, TriState::Yes, definite);
          suspended.push_back(target);
          exec::record_event(context, animation.site, {RecordedEffect::Suspend{target}});
          break;
        case SuspendBehavior::LeavesUpdatersRunning: break;
      }
    }
  }

  for (const ObjectId& target : suspended) {
    if (heap::ObjectState* object = state.heap.get_mut(target))
      object->updaters_suspended = settle(object->updaters_suspended, TriState::No, definite);
    exec::record_event(context, site, {RecordedEffect::Resume{target}});
  }

  return suspended;
}

// What the animations' clean-up does to the scene, as the play's clean-up entries.
std::vector<CleanupEntry> clean_up_play(InterpreterContext& context,
                                        const PlayArguments& arguments,
                                        const std::vector<ObjectId>& suspended,
                                        Presence definite, AbstractState& state) {
  const std::vector<PlayAnimation>& animations = arguments.animations;
  std::vector<CleanupEntry> entries;
  for (const PlayAnimation& animation : animations) {
    if (!animation.state) continue;
    const AnimationState& facts = *animation.state;
    const std::vector<ObjectId>& targets = facts.targets.items();
    if (facts.remover == TriState::Maybe) {
      heap_ops::scene_remove(context, targets, animation.site, Presence::Maybe, state);
    } else if (facts.remover == TriState::Yes) {
      heap_ops::scene_remove(context, targets, animation.site, definite, state);
      entries.push_back({CleanupEntry::Remove{targets}});
    }
    if (animation.replacement_target && facts.replacement != TriState::No) {
      const ObjectId& replacement = *animation.replacement_target;
      const bool in_families = replaces_through_scene(*context.inputs, facts);
      if (targets.empty()) {
        // A source the analysis does not follow: it may be any object its argument reaches,
        // wherever that stands.
        heap_ops::possibly_replace(context, facts.possible_targets.items(), replacement, state);
      } else if (facts.replacement == TriState::Maybe) {
        heap_ops::update_reference_list(context, targets.front(), replacement, Presence::Maybe,
                                        state, in_families);
      } else {
        heap_ops::update_reference_list(context, targets.front(), replacement, definite, state,
                                        in_families);
        entries.push_back({CleanupEntry::Replace{targets.front(), replacement}});
      }
    } else if (facts.untracked_replacement && facts.replacement != TriState::No) {
      const Presence surely = facts.replacement == TriState::Yes && targets.size() == 1
                                  ? definite
                                  : Presence::Maybe;
      // Where it stands after is not known; where it stood before is, and holds while the play
      // runs.
      std::optional<CleanupEntry::ReplaceUntracked> entry;
      if (const heap::SceneState* scene = state.heap.scene(context.scene_object))
        entry = {scene->members.to_vector(), scene->members_order};
      heap_ops::replace_by_untracked(context,
                                     targets.empty() ? facts.possible_targets.items() : targets,
                                     facts.untracked_replacement->items(), surely, state,
                                     replaces_through_scene(*context.inputs, facts));
      if (entry) entries.push_back({std::move(*entry)});
    }
    if (!facts.write_channels.empty() || animation.from_builder) {
      for (const ObjectId& target : targets) state.heap.count_mutation(target);
    }
    if (animation.channels_exact != TriState::Yes) {
      for (const ObjectId& target : targets) heap_ops::forget_family_z_index(state, target);
      for (const ObjectId& target : targets) dispatch::forget_family_style(state, target);
    } else if (facts.write_channels.contains(Channel::Style) ||
               facts.write_channels.contains(Channel::Opacity)) {
      for (const ObjectId& target : targets) dispatch::forget_family_style(state, target);
    }
  }
  for (const PlayAnimation& animation : animations) {
    if (animation.state) possibly_clean_up(context, animation, state);
  }
  for (const PlayAnimation& animation : arguments.starred)
    possibly_clean_up(context, animation, state);
  if (!suspended.empty()) entries.push_back({CleanupEntry::ResumeUpdaters{suspended}});
  entries.push_back({CleanupEntry::End{}});
  return entries;
}

}  // namespace

namespace {

TriState wait_is_dynamic(InterpreterContext& context, const AbstractState& state,
                         bool has_stop_condition);

// What a wait's own call says of its frames. `Scene.wait` and `Wait` take the stop condition and
// `frozen_frame` by keyword or after the length; a `*` or `**` splat may pass either unseen.
// Manim reads both as given: a stop condition that is not `None` (`Scene.should_update_mobjects`),
// and any `frozen_frame` but `None` by its truth (`Wait.__init__` keeps it as `is_static_wait`).
struct WaitOptions {
  // A stop condition given as anything but `None`.
  bool has_stop_condition = false;
  // One may be given where the call does not show it.
  bool may_stop = false;
  std::optional<bool> frozen_frame;  // the truth of a literal given, `None` aside
  // A value whose truth is not known may freeze the frame.
  bool may_freeze = false;
};

// What the call passes for a parameter taken by keyword or at a position after the length: null
// when it shows none; `unseen` when a splat may pass it (a `**` one only where `mapping_may_pass`).
const CallArgument* wait_option(const CallSite& record, std::string_view keyword,
                                std::size_t position, bool mapping_may_pass, bool& unseen) {
  const CallArgument* given = record.argument_for(keyword, position, frontend::names::StarArgs::Unknown);
  unseen = given == nullptr && ((record.has_star_kwargs && mapping_may_pass) ||
                                (record.has_star_args && position >= record.first_star_arg));
  return given;
}

bool is_literal(const CallArgument& argument, LiteralValue::Kind kind) {
  return argument.literal && argument.literal->kind == kind;
}

// The stop condition the call gives at `position` or by keyword, as Manim reads it;
// `mapping_may_stop`: a `**` mapping of the call may pass one.
void read_stop_condition(const CallSite& record, std::size_t position, bool mapping_may_stop,
                         WaitOptions& options) {
  bool unseen = false;
  const CallArgument* stop = wait_option(record, knowledge::api::kStopConditionParameter, position,
                                         mapping_may_stop, unseen);
  options.has_stop_condition = stop != nullptr && !is_literal(*stop, LiteralValue::Kind::None);
  options.may_stop = options.has_stop_condition || unseen;
}

WaitOptions wait_options(const CallSite& record, bool mapping_may_stop) {
  WaitOptions options;
  read_stop_condition(record, knowledge::api::kWaitStopConditionPosition, mapping_may_stop,
                      options);
  bool unseen = false;
  const CallArgument* frozen = wait_option(record, knowledge::api::kFrozenFrameParameter,
                                           knowledge::api::kWaitFrozenFramePosition, true, unseen);
  if (frozen != nullptr && frozen->literal && frozen->literal->kind != LiteralValue::Kind::None)
    options.frozen_frame = frozen->literal->truth();
  options.may_freeze =
      options.frozen_frame.value_or(false) || unseen || (frozen != nullptr && !frozen->literal);
  return options;
}

// `Scene.pause` waits with `frozen_frame=True`; its only parameter is the length.
WaitOptions pause_options() {
  WaitOptions options;
  options.frozen_frame = true;
  options.may_freeze = true;
  return options;
}

// `Scene.wait_until` waits with the stop condition it is given first, and no `frozen_frame`.
WaitOptions wait_until_options(const CallSite& record, bool mapping_may_stop) {
  WaitOptions options;
  read_stop_condition(record, knowledge::api::kWaitUntilStopConditionPosition, mapping_may_stop,
                      options);
  return options;
}

// Whether a `**` mapping of the wait's call may pass a stop condition: Manim takes one that is
// `None` for none (`Scene.should_update_mobjects`).
bool mappings_may_stop(const InterpreterContext& context, const py::Call& call) {
  return std::any_of(call.keywords.begin(), call.keywords.end(), [&](const py::Keyword* keyword) {
    return keyword->arg.empty() &&
           mapping_may_pass(context, *keyword->value, knowledge::api::kStopConditionParameter);
  });
}

// Whether a wait with these options re-renders frames that can differ: a frozen frame is one
// static frame whatever updaters run, and a value that may freeze it leaves that open.
TriState wait_is_dynamic(InterpreterContext& context, const AbstractState& state,
                         const WaitOptions& options) {
  if (options.frozen_frame.value_or(false)) return TriState::No;
  const TriState dynamic = wait_is_dynamic(context, state, options.has_stop_condition);
  if (dynamic == TriState::Yes && options.may_freeze) return TriState::Maybe;
  // A stop condition a splat may pass makes Manim render every frame.
  if (dynamic == TriState::No && options.may_stop) return TriState::Maybe;
  return dynamic;
}

// ---- a `Wait` played alone

// Methods that leave what a project class's wait was given unknown: an instance `__new__` makes
// elsewhere, or the two options Manim reads of the wait (`Scene.should_update_mobjects`) read
// through a property; and the hooks that take over its attributes.
constexpr std::array<std::string_view, 3> kWaitOptionMethods = {
    "__new__", knowledge::api::kIsStaticWaitAttribute, knowledge::api::kStopConditionParameter};

// `Wait.__init__` keeps `frozen_frame` as `is_static_wait`, and the stop condition as it is.
bool is_wait_option(std::string_view attribute) {
  return attribute == knowledge::api::kIsStaticWaitAttribute ||
         attribute == knowledge::api::kStopConditionParameter;
}

// Whether a method of the class may change what `Wait.__init__` stored
// (`self.is_static_wait = None`, `setattr(self, name, value)`).
bool touches_wait_options(const CallableIndex& inputs, const frontend::index::ClassInfo& info) {
  for (const std::string_view method : kWaitOptionMethods) {
    if (info.methods.contains(method)) return true;
  }
  for (const std::string_view hook : python::implicit::attribute_hooks()) {
    if (info.methods.contains(hook)) return true;
  }
  bool touches = false;
  const auto visit = [&](const py::Expr& e) {
    if (const auto* attribute = py::node_as<py::Attribute>(&e)) {
      touches = touches ||
                (attribute->ctx != py::ExprContext::Load && is_wait_option(attribute->attr));
      return;
    }
    const auto* call = py::node_as<py::Call>(&e);
    const auto* function = call == nullptr ? nullptr : py::node_as<py::Name>(call->func);
    if (function == nullptr || (function->id != "setattr" && function->id != "delattr")) return;
    // A name the call computes may be either.
    const auto* key = call->args.size() < 2 ? nullptr : py::node_as<py::Constant>(call->args[1]);
    touches = touches || key == nullptr || key->value_kind != py::ConstantKind::Str ||
              is_wait_option(key->text);
  };
  for (const auto& [method, range] : info.methods) {
    const auto definition =
        inputs.definitions.find(std::string(info.qualified_name).append(".").append(method));
    if (definition == inputs.definitions.end()) return true;
    util::walk_statements(definition->second.body, [&](const py::Stmt& statement) {
      for (const py::Expr* expression : util::statement_expressions(statement))
        util::walk_expression(*expression, visit);
    });
    if (touches) return true;
  }
  return false;
}

// The one `super().__init__(...)` a def makes; null when it makes none, several, or begins a
// base another way.
const CallSite* base_init_call(const CallableIndex& inputs,
                               const dependency::CallableDefinition& init) {
  const py::Call* found = nullptr;
  bool other = false;
  const auto visit = [&](const py::Expr& e) {
    const auto* call = py::node_as<py::Call>(&e);
    const auto* callee = call == nullptr ? nullptr : py::node_as<py::Attribute>(call->func);
    if (callee == nullptr || callee->attr != "__init__") return;
    const auto* receiver = py::node_as<py::Call>(callee->value);
    const auto* function = receiver == nullptr ? nullptr : py::node_as<py::Name>(receiver->func);
    if (function != nullptr && function->id == "super" && found == nullptr) {
      found = call;
    } else {
      other = true;
    }
  };
  util::walk_statements(init.body, [&](const py::Stmt& statement) {
    for (const py::Expr* expression : util::statement_expressions(statement))
      util::walk_expression(*expression, visit);
  });
  if (found == nullptr || other) return nullptr;
  return inputs.names.last_call_at(init.site.file, found->start, found->end);
}

// What `Wait.__init__` is given when a project class that descends from `Wait` is made by
// `made`: the construction's own arguments when no project `__init__` runs, else those of the
// `super().__init__(...)` of the one that does, in a class based on `Wait` itself (`own`: its
// values may be the def's parameters). Null where the analysis cannot tell: several bases, a
// base it cannot follow, a class that changes the options later or makes its instances itself.
struct GivenWait {
  const CallSite* call = nullptr;
  bool own = false;
};

GivenWait given_wait(const CallableIndex& inputs, std::string_view class_name,
                     const CallSite* made) {
  const auto& classes = inputs.project_index.classes;
  std::set<std::string_view> seen;
  GivenWait out{made, false};
  for (std::string_view name = class_name;;) {
    const auto it = classes.find(name);
    if (it == classes.end() || !seen.insert(name).second) return {};
    const frontend::index::ClassInfo& info = it->second;
    if (info.bases.size() != 1 || !info.bases.front().is_resolved() ||
        touches_wait_options(inputs, info))
      return {};
    const std::string_view base = info.bases.front().text;
    if (info.methods.contains("__init__")) {
      if (base != knowledge::api::kWait) return {};
      const auto init = inputs.definitions.find(std::string(name).append(".__init__"));
      if (init == inputs.definitions.end()) return {};
      out = {base_init_call(inputs, init->second), true};
      if (out.call == nullptr) return {};
    }
    if (base == knowledge::api::kWait) return out;
    name = base;
  }
}

// Whether the class is Manim's `Wait` or a project class that surely descends from it.
bool is_wait_class(const CallableIndex& inputs, std::string_view name) {
  if (name == knowledge::api::kWait) return true;
  const auto it = inputs.project_index.classes.find(name);
  if (it == inputs.project_index.classes.end()) return false;
  const auto& ancestors = it->second.external_ancestors;
  return std::any_of(ancestors.begin(), ancestors.end(), [&](std::string_view ancestor) {
    return inputs.profile_inherits(ancestor, knowledge::api::kWait);
  });
}

// The options the lone `Wait` of class `name` was made with, where the analysis sees the call
// that made it at the play's argument; none for one made elsewhere, or whose options it cannot
// tell.
std::optional<WaitOptions> lone_wait_options(const InterpreterContext& context,
                                             std::string_view name,
                                             const AllocationSite& argument) {
  const CallableIndex& inputs = *context.inputs;
  const CallSite* made = inputs.names.last_call_at(argument.file, argument.start, argument.end);
  if (made != nullptr &&
      (made->callee.candidates.size() != 1 || made->callee.candidates.front() != name))
    made = nullptr;
  // Such a `Wait`'s `**` mappings are not read.
  if (name == knowledge::api::kWait) {
    if (made == nullptr) return std::nullopt;
    return wait_options(*made, true);
  }
  const GivenWait given = given_wait(inputs, name, made);
  if (given.call == nullptr) return std::nullopt;
  WaitOptions options = wait_options(*given.call, true);
  if (given.own && options.has_stop_condition) {
    // A value that may be a parameter may be `None`: only a lambda or a literal surely stops.
    const CallArgument* stop =
        given.call->argument_for(knowledge::api::kStopConditionParameter,
                                 knowledge::api::kWaitStopConditionPosition,
                                 frontend::names::StarArgs::Unknown);
    using Kind = frontend::names::ArgumentValue::Kind;
    if (stop != nullptr && stop->value.kind != Kind::LambdaRef && !stop->literal)
      options.has_stop_condition = false;
  }
  return options;
}

// A lone `Wait` played, as Manim plays it: whether it renders every frame, and whether it has a
// stop condition.
struct LoneWait {
  TriState renders = TriState::Maybe;
  bool stops = false;
  bool may_stop = false;
};

// Judged by the options it was made with (`made`; none: not known) and the play's keywords, which
// `Scene.compile_animations` sets on it: a stop condition given there replaces its own, and a
// `**` mapping may set either option. An unfrozen frame renders every frame.
LoneWait lone_wait(InterpreterContext& context, const AbstractState& state,
                   const std::optional<WaitOptions>& made, const CallSite* play) {
  WaitOptions options = made.value_or(WaitOptions{});
  const CallArgument* stop =
      play != nullptr ? play->arguments.keyword(knowledge::api::kStopConditionParameter) : nullptr;
  if (stop != nullptr) {
    options.has_stop_condition = !is_literal(*stop, LiteralValue::Kind::None);
    options.may_stop = options.has_stop_condition;
  } else if (play != nullptr && play->has_star_kwargs) {
    options.may_stop = true;
    options.may_freeze = true;
  }
  LoneWait out;
  out.stops =
      options.has_stop_condition || (stop == nullptr && play != nullptr && play->has_star_kwargs);
  out.may_stop = options.may_stop;
  if (!made) return out;
  out.renders = options.frozen_frame == false && !options.may_freeze
                    ? TriState::Yes
                    : wait_is_dynamic(context, state, options);
  return out;
}

// The class of the one `Wait` of `self.play(Wait(...))` with nothing else, which Manim plays as
// a wait (`Scene.compile_animation_data`, an `isinstance` test); none for any other play.
std::optional<std::string_view> played_wait_class(const CallableIndex& inputs,
                                                  const PlayArguments& arguments) {
  if (arguments.star_args || arguments.animations.size() != 1) return std::nullopt;
  const std::optional<AnimationState>& animation = arguments.animations.front().state;
  if (!animation || !animation->kind.is_known() || animation->kind.names().size() != 1)
    return std::nullopt;
  const std::string& name = animation->kind.names().front();
  if (!is_wait_class(inputs, name)) return std::nullopt;
  return name;
}

}  // namespace

Value model_play(InterpreterContext& context, AbstractState& state, const py::Call& call,
                 const CallSite* record) {
  const AllocationSite site = exec::site_of(context, call);
  const std::uint64_t ordinal = context.play_counter++;
  const Presence certainty = exec::event_certainty(context);
  const Presence definite = certainty == Presence::Present ? Presence::Present : Presence::Maybe;

  PlayArguments arguments = compile_arguments(context, call, certainty, state);
  std::vector<PlayAnimation>& animations = arguments.animations;
  const std::optional<Num> run_time =
      apply_play_keywords(*context.inputs, record, arguments, state);
  const Num duration = play_duration(run_time, call, animations);
  introduce_targets(context, arguments, definite, state);
  // Manim plays a lone `Wait` as a wait (`Scene.compile_animation_data`).
  std::optional<LoneWait> lone;
  if (const auto wait = played_wait_class(*context.inputs, arguments)) {
    lone = lone_wait(context, state,
                     lone_wait_options(context, *wait, animations.front().site), record);
  }

  std::vector<ObjectId> begun;
  for (const PlayAnimation& animation : animations) {
    if (animation.animation) begun.push_back(*animation.animation);
  }
  exec::record_event(context, site,
                     {RecordedEffect::PlayBegin{duration, std::move(begun), ordinal}});

  for (const PlayAnimation& animation : animations) {
    if (animation.state && animation.state->introducer == TriState::Yes)
      auto_add(context, *animation.state, animation.site, definite, state);
  }

  const std::vector<ObjectId> suspended =
      suspend_targets(context, animations, site, definite, state);
  std::vector<CleanupEntry> entries = clean_up_play(context, arguments, suspended, definite, state);
  exec::record_event(context, site, {RecordedEffect::PlayCleanup{std::move(entries), ordinal}});

  advance_elapsed(context, duration, state);

  if (context.recording_on) {
    PlayRecord& play =
        begin_record(context, state, site, ordinal, PlayKind::Play, duration, certainty);
    play.animations = std::move(animations);
    play.star_args = arguments.star_args;
    if (lone) {
      play.lone_wait_renders = lone->renders;
      play.has_stop_condition = lone->stops;
      play.may_stop = lone->may_stop;
    }
    play.starred = std::move(arguments.splatted);
  }
  return Value::opaque();
}

namespace {

// An object whose class is unknown, or whose class registers updaters of its own (`TracedPath`),
// may carry time-based updaters that no registration records.
bool may_update_itself(const InterpreterContext& context, const heap::ObjectState& object) {
  if (object.unseen_updaters != TriState::No || !object.kind.is_known()) return true;
  for (const std::string& name : object.kind.names()) {
    const knowledge::SymbolEntry* entry = context.inputs->profile_symbol(name);
    if (entry != nullptr && entry->effects &&
        (entry->effects->registers_updater.value_or(false) ||
         entry->effects->per_frame_callback.value_or(false)))
      return true;
  }
  return false;
}

// What the heap's objects give a default wait: a time-based updater that certainly runs in the
// scene, or one that may.
struct WaitHits {
  bool definite = false;
  bool possible = false;
};

// `possible_known`: a possible hit is already known, so the profile need not be asked.
WaitHits classify_for_wait(const InterpreterContext& context, const heap::ObjectState& object,
                           bool possible_known = false) {
  WaitHits out;
  if (object.scene_family == TriState::No) return out;
  // Updaters a call the analysis does not follow may have taken off make the wait possibly
  // static (`Mobject.has_time_based_updater` reads the list as it is); one added since is there.
  for (const UpdaterFact& updater : object.updaters) {
    if (updater.time_based == TriState::Yes && object.scene_family == TriState::Yes &&
        object.updater_kept(updater) == TriState::Yes)
      out.definite = true;
    if (updater.time_based != TriState::No) out.possible = true;
    // An object given updater after updater is classified again at every wait: the first
    // certain hit decides.
    if (out.definite) break;
  }
  if (!out.possible && !possible_known) out.possible = may_update_itself(context, object);
  return out;
}

// Every object looked at, up to the first certain hit.
WaitHits walk_for_wait(const InterpreterContext& context, const AbstractState& state) {
  WaitHits hits;
  for (auto it = state.heap.objects.begin(); it != state.heap.objects.end() && !hits.definite;
       ++it) {
    const WaitHits c = classify_for_wait(context, *it.value(), hits.possible);
    hits.definite = c.definite;
    hits.possible = hits.possible || c.possible;
  }
  return hits;
}

// On a large heap the context's wait scan is brought up to `state`'s objects: the first wait
// classifies every object, a later one only those that changed since the last. A small heap is
// walked whole and nothing is held.
WaitHits scan_for_wait(InterpreterContext& context, const AbstractState& state) {
  WaitScan& scan = context.wait_scan;
  const FamilyShortcuts* hold = context.family_shortcuts;
  const bool shortcut =
      (hold == nullptr || hold->on) &&
      state.heap.objects.size() >= (hold == nullptr ? WaitScan::kFrom : hold->wait_scan_from);
  if (!shortcut) {
    if (scan.valid) scan = WaitScan{};
    return walk_for_wait(context, state);
  }
  const auto count = [&](const heap::ObjectState& object, bool in) {
    const WaitHits c = classify_for_wait(context, object);
    if (c.definite) in ? ++scan.definite : --scan.definite;
    if (c.possible) in ? ++scan.possible : --scan.possible;
  };
  if (!scan.valid) {
    scan = WaitScan{};
    for (auto it = state.heap.objects.begin(); it != state.heap.objects.end(); ++it)
      count(*it.value(), true);
  } else {
    if (hold != nullptr) ++context.family_shortcuts->wait_rescans;
    Heap::for_changed_objects(scan.objects, state.heap.objects,
                              [&](const ObjectId&, const heap::ObjectState* was,
                                  const heap::ObjectState* now) {
                                if (was != nullptr) count(*was, false);
                                if (now != nullptr) count(*now, true);
                              });
  }
  scan.objects = state.heap.objects;
  scan.valid = true;
  return {scan.definite != 0, scan.possible != 0};
}

// Whether a default wait re-renders frames that can differ.
TriState wait_is_dynamic(InterpreterContext& context, const AbstractState& state,
                         bool has_stop_condition) {
  const heap::SceneState* scene = state.heap.scene(context.scene_object);
  const TriState always = scene == nullptr ? TriState::Maybe : scene->always_update_mobjects;
  TriState base = TriState::No;
  TriState alternative = TriState::Maybe;
  const bool scene_updater =
      scene != nullptr && std::any_of(scene->updaters.begin(), scene->updaters.end(),
                                      [](const UpdaterFact& updater) {
                                        return updater.time_based == TriState::Yes;
                                      });
  if (scene_updater || has_stop_condition) {
    base = TriState::Yes;
    alternative = TriState::Yes;
  } else {
    const WaitHits hits = scan_for_wait(context, state);
    const bool definite_hit = hits.definite;
    const bool possible_hit = (scene != nullptr && !scene->updaters.empty()) || hits.possible;
    base = definite_hit ? TriState::Yes : possible_hit ? TriState::Maybe : TriState::No;
    alternative = definite_hit ? TriState::Yes : TriState::Maybe;
  }
  switch (always) {
    case TriState::Yes: return TriState::Yes;
    case TriState::Maybe: return alternative;
    case TriState::No: return base;
  }
  return base;
}

}  // namespace

Value model_wait(InterpreterContext& context, AbstractState& state, const py::Call& call,
                 const CallSite* record, WaitMethod method) {
  const AllocationSite site = exec::site_of(context, call);
  const std::uint64_t ordinal = context.play_counter++;
  const Presence certainty = exec::event_certainty(context);
  exec::eval_call_arguments(context, call, state);

  Num duration;
  WaitOptions options = method == WaitMethod::Pause ? pause_options() : WaitOptions{};
  if (record != nullptr) {
    const CallArgument* given = method == WaitMethod::WaitUntil
                                    ? frontend::wait_until_time_argument(*record)
                                    : frontend::wait_duration_argument(*record);
    if (given != nullptr) duration = heap::literal_num(*given).value_or(Num::unknown());
    const bool mapping_may_stop = record->has_star_kwargs && mappings_may_stop(context, call);
    if (method == WaitMethod::Wait) options = wait_options(*record, mapping_may_stop);
    if (method == WaitMethod::WaitUntil) options = wait_until_options(*record, mapping_may_stop);
  }
  const TriState dynamic = wait_is_dynamic(context, state, options);
  advance_elapsed(context, duration, state);

  if (context.recording_on) {
    PlayRecord& wait =
        begin_record(context, state, site, ordinal, PlayKind::Wait, duration, certainty);
    wait.has_stop_condition = options.has_stop_condition;
    wait.may_stop = options.may_stop;
    wait.dynamic = dynamic;
    wait.frozen_frame = options.frozen_frame;
  }
  return Value::opaque();
}

}  // namespace play

}  // namespace vesk::semantic::interpreter
