// Animation objects: their construction from a constructor call, and the channels an animation
// class writes.

#include <algorithm>
#include <deque>
#include <map>

#include "frontend/duration_arguments.hpp"
#include "knowledge/api_facts.hpp"
#include "semantic/interpreter/exec.hpp"
#include "semantic/interpreter/models.hpp"

namespace vesk::semantic::interpreter {

namespace py = python;
using frontend::names::CallArgument;
using frontend::names::CallSite;
using frontend::names::LiteralValue;

namespace play {

std::optional<summaries::SuspendBehavior> suspend_override(const CallSite& record) {
  using summaries::SuspendBehavior;
  if (const CallArgument* argument =
          record.arguments.keyword(knowledge::api::kSuspendUpdatingParameter)) {
    if (argument->literal && argument->literal->kind == LiteralValue::Kind::Bool) {
      return argument->literal->bool_value ? SuspendBehavior::SuspendsLiveTargets
                                           : SuspendBehavior::LeavesUpdatersRunning;
    }
    return SuspendBehavior::Unknown;
  }
  if (record.has_star_kwargs) return SuspendBehavior::Unknown;
  return std::nullopt;
}

std::optional<summaries::SuspendBehavior> positional_suspend(const CallableIndex& inputs,
                                                           std::string_view class_name,
                                                           const CallSite& record) {
  using summaries::SuspendBehavior;
  if (class_name != knowledge::api::kUpdateFromFunc &&
      !inputs.profile_inherits(class_name, knowledge::api::kUpdateFromFunc))
    return std::nullopt;
  constexpr std::size_t position = knowledge::api::kUpdateFromFuncSuspendPosition;
  // A splat at or before the flag's place may give it.
  if (record.has_star_args && record.first_star_arg <= position) return SuspendBehavior::Unknown;
  const CallArgument* argument = record.positional(position, frontend::names::StarArgs::Unknown);
  if (argument == nullptr) return std::nullopt;
  if (argument->literal && argument->literal->kind == LiteralValue::Kind::Bool) {
    return argument->literal->bool_value ? SuspendBehavior::SuspendsLiveTargets
                                         : SuspendBehavior::LeavesUpdatersRunning;
  }
  return SuspendBehavior::Unknown;
}

void give_suspend(const CallableIndex& inputs, AnimationState& animation,
                  summaries::SuspendBehavior suspend) {
  using summaries::SuspendBehavior;
  // Whether the animation's class is, or derives from, `base`.
  const auto kind_is = [&](std::string_view base) {
    if (!animation.kind.is_known()) return TriState::Maybe;
    bool all = true;
    bool any = false;
    for (const std::string& name : animation.kind.names()) {
      const bool is = name == base || inputs.profile_inherits(name, base);
      all = all && is;
      any = any || is;
    }
    return !any ? TriState::No : all ? TriState::Yes : TriState::Maybe;
  };
  // Suspending, the keyword reaches an `AnimationGroup`'s group, which may hold the targets it
  // left running; a `Succession` never reads its own.
  if (suspend != SuspendBehavior::LeavesUpdatersRunning &&
      kind_is(knowledge::api::kSuccession) != TriState::Yes)
    animation.running_targets = {};
  if (suspend == SuspendBehavior::LeavesUpdatersRunning &&
      kind_is(knowledge::api::kAnimationGroup) != TriState::No)
    suspend = SuspendBehavior::Unknown;
  animation.suspend = suspend;
  if (suspend == SuspendBehavior::LeavesUpdatersRunning) animation.running_targets = {};
}

std::optional<TriState> flag_override(const CallSite& record, std::string_view keyword) {
  if (const CallArgument* argument = record.arguments.keyword(keyword)) {
    if (argument->literal && argument->literal->kind == LiteralValue::Kind::Bool)
      return argument->literal->bool_value ? TriState::Yes : TriState::No;
    return TriState::Maybe;
  }
  if (record.has_star_kwargs) return TriState::Maybe;
  return std::nullopt;
}

// `FadeIn(a, b)` and `FadeOut(a, b)` fade a group of all their mobjects.
bool fades_every_argument(const CallableIndex& inputs, std::string_view class_name) {
  return inputs.profile_inherits(class_name, knowledge::api::kFadeIn) ||
         inputs.profile_inherits(class_name, knowledge::api::kFadeOut);
}

ChannelClassification classify_animation_channels(const CallableIndex& inputs,
                                                  std::string_view class_name, TriState introducer,
                                                  TriState remover, TriState replacement) {
  ChannelClassification out;
  if (class_name.starts_with(knowledge::api::kFadingModulePrefix)) {
    out = {{Channel::Opacity}, TriState::Yes};
  } else if (class_name.starts_with(knowledge::api::kCreationModulePrefix)) {
    out = {{Channel::Points}, TriState::Yes};
  } else if (class_name == knowledge::api::kWait) {
    out = {{}, TriState::Yes};
  } else if (inputs.profile_inherits(class_name, knowledge::api::kTransform)) {
    out = {{Channel::Points, Channel::Style}, TriState::Yes};
  }
  if (introducer == TriState::Yes || remover == TriState::Yes || replacement == TriState::Yes)
    out.channels.insert(Channel::Membership);
  return out;
}

}  // namespace play

namespace {

// How a composition begins its members: all at once, after suspending the updaters of its group
// (`AnimationGroup.begin`), or one after another, each suspending and resuming its own mobject's
// in its turn while the others run (`Succession.begin`, `update_active_animation`).
enum class Composition : std::uint8_t { None, Together, InTurn };

Composition composition_of(const CallableIndex& inputs, std::string_view class_name) {
  const auto is = [&](std::string_view base) {
    return class_name == base || inputs.profile_inherits(class_name, base);
  };
  if (is(knowledge::api::kSuccession)) return Composition::InTurn;
  if (is(knowledge::api::kAnimationGroup)) return Composition::Together;
  return Composition::None;
}

bool is_composition(const CallableIndex& inputs, const AnimationState& member) {
  if (!member.kind.is_known() || member.kind.names().empty()) return false;
  return std::all_of(member.kind.names().begin(), member.kind.names().end(),
                     [&](const std::string& name) {
                       return composition_of(inputs, name) != Composition::None;
                     });
}

// What the composition does to the updaters of its members' mobjects (and of the group given in
// their place), where all agree; Unknown where they differ. `own` is the composition's own
// setting, which suspends the group: by default the group of the members that do not introduce
// their mobject (`AnimationGroup.__init__`; a composition member's `is_introducer` is its own
// flag, false), else the group given.
summaries::SuspendBehavior composition_suspend(const CallableIndex& inputs,
                                               Composition composition,
                                               const std::vector<const AnimationState*>& members,
                                               summaries::SuspendBehavior own, bool group_given) {
  using summaries::SuspendBehavior;
  std::optional<SuspendBehavior> agreed;
  const auto meet = [&](SuspendBehavior value) {
    agreed = !agreed || *agreed == value ? value : SuspendBehavior::Unknown;
  };
  if (group_given && composition == Composition::Together) meet(own);
  for (const AnimationState* member : members) {
    const SuspendBehavior self = member->suspend;
    if (composition == Composition::InTurn) {
      // Suspended in its turn only: the member's updaters run in the others'.
      meet(self == SuspendBehavior::LeavesUpdatersRunning ? self : SuspendBehavior::Unknown);
      continue;
    }
    if (self == SuspendBehavior::SuspendsLiveTargets) {
      meet(self);
      continue;
    }
    const TriState grouped = group_given                    ? TriState::No
                             : is_composition(inputs, *member) ? TriState::Yes
                             : member->introducer == TriState::Yes ? TriState::No
                             : member->introducer == TriState::No  ? TriState::Yes
                                                                   : TriState::Maybe;
    if (grouped == TriState::Yes && own == SuspendBehavior::SuspendsLiveTargets) {
      meet(own);
    } else if (self == SuspendBehavior::LeavesUpdatersRunning &&
               (grouped == TriState::No || own == SuspendBehavior::LeavesUpdatersRunning)) {
      meet(self);
    } else {
      meet(SuspendBehavior::Unknown);
    }
  }
  return agreed.value_or(own);
}

// The targets whose updaters the composition itself surely leaves running where its suspension
// (`composition_suspend`) may not: those that every member animating them leaves running, while
// the composition suspends no group of its own (a `Succession`, or an `AnimationGroup` told not
// to), and the group it is given then.
util::FlatSet<ObjectId> running_targets(Composition composition,
                                        const std::vector<const AnimationState*>& members,
                                        summaries::SuspendBehavior own,
                                        const std::optional<ObjectId>& group) {
  if (composition != Composition::InTurn &&
      own != summaries::SuspendBehavior::LeavesUpdatersRunning)
    return {};
  std::map<ObjectId, bool> running;
  const auto meet = [&](const ObjectId& target, bool runs) {
    const auto [it, fresh] = running.try_emplace(target, runs);
    if (!fresh) it->second = it->second && runs;
  };
  if (group) meet(*group, true);
  for (const AnimationState* member : members) {
    for (const ObjectId& target : member->targets) meet(target, member->leaves_running(target));
  }
  std::vector<ObjectId> out;
  for (const auto& [target, runs] : running) {
    if (runs) out.push_back(target);
  }
  return util::FlatSet<ObjectId>::from_sorted(std::move(out));
}

// The positional arguments of an animation's constructor, sorted by what they are to it.
struct ConstructorArguments {
  std::vector<const AnimationState*> members;
  // What the builders among the arguments build, as the members they are (`prepare_animation`).
  std::deque<AnimationState> built;
  // The objects the members put in their sources' place (`ReplacementTransform(a, b)`'s `b`).
  std::vector<ObjectId> member_replacements;
  bool only_animations = true;
  // A member whose animation the analysis does not know may suspend anything it reaches.
  bool unknown_member = false;
  // What the arguments that are no object may reach (`ApplyMethod(m.shift, UP)` reaches `m`,
  // `LaggedStart(*anims)` what the animations animate): the animation may animate it.
  util::FlatSet<ObjectId> reach;

  // A combination of animations: it does what its members do.
  bool combined() const { return !members.empty() && only_animations; }
};

void sort_arguments(const CallableIndex& inputs, Composition composition,
                    const std::vector<Value>& positional, const AbstractState& state,
                    ConstructorArguments& out) {
  for (const Value& value : positional) {
    if (value.is(Value::Kind::Animation)) {
      if (const AnimationState* member = state.animations.find(value.object_id())) {
        out.members.push_back(member);
      } else {
        out.unknown_member = true;
      }
      if (const ObjectId* link = state.object_links.find(value.object_id()))
        out.member_replacements.push_back(*link);
    } else if (value.is(Value::Kind::AnimateBuilder) && composition != Composition::None) {
      out.members.push_back(
          &out.built.emplace_back(play::built_animation(inputs, value.builder())));
    } else if (!value.is(Value::Kind::Opaque)) {
      out.only_animations = false;
    }
    if (value.is(Value::Kind::Opaque)) {
      out.reach = util::FlatSet<ObjectId>::unite(out.reach, value.reach());
      out.unknown_member = true;
    }
  }
}

// What a combination does: its members' targets, facts and channels, and for a composition its
// group and suspension.
void combine_members(const CallableIndex& inputs, Composition composition,
                     const std::optional<Value>& group, const AnimationClassFacts& facts,
                     const CallSite* record, ConstructorArguments& arguments,
                     AnimationState& animation) {
  const std::vector<const AnimationState*>& members = arguments.members;
  animation.introducer = members.front()->introducer;
  animation.remover = members.front()->remover;
  animation.replacement = members.front()->replacement;
  for (const AnimationState* member : members) {
    animation.targets = util::FlatSet<ObjectId>::unite(animation.targets, member->targets);
    animation.introducer = heap::agree(animation.introducer, member->introducer);
    animation.remover = heap::agree(animation.remover, member->remover);
    animation.replacement = heap::agree(animation.replacement, member->replacement);
    animation.write_channels =
        util::FlatSet<Channel>::unite(animation.write_channels, member->write_channels);
    animation.possible_targets =
        util::FlatSet<ObjectId>::unite(animation.possible_targets, member->possible_targets);
  }
  // The group keeps no pair of source and replacement: Manim updates the replacement during
  // the play and puts it in the scene after, which the group can only say may happen.
  for (const ObjectId& replacement : arguments.member_replacements) {
    if (!animation.targets.contains(replacement)) animation.possible_targets.insert(replacement);
  }
  if (composition == Composition::None) return;
  // The group given is the composition's mobject, which the play adds to the scene
  // (`Scene.add_mobjects_from_animations`); the clean-up of a composition that removes takes out
  // its members' mobjects, not the group.
  std::optional<ObjectId> whole;
  if (group && group->is(Value::Kind::Object)) {
    whole = group->object_id();
    if (animation.remover == TriState::No) {
      animation.targets.insert(*whole);
    } else {
      animation.possible_targets.insert(*whole);
    }
  } else if (group) {
    arguments.reach = util::FlatSet<ObjectId>::unite(arguments.reach, group->reach());
  }
  const std::optional<summaries::SuspendBehavior> given =
      record == nullptr ? std::nullopt : play::suspend_override(*record);
  const summaries::SuspendBehavior own = given.value_or(facts.suspend);
  animation.suspend = composition_suspend(inputs, composition, members, own, group.has_value());
  // What an unknown member reaches stays running only where it surely leaves it so.
  if (arguments.unknown_member) {
    if (animation.suspend == summaries::SuspendBehavior::LeavesUpdatersRunning)
      animation.suspend = summaries::SuspendBehavior::Unknown;
  } else if (animation.suspend != summaries::SuspendBehavior::LeavesUpdatersRunning) {
    if (whole && !animation.targets.contains(*whole)) whole.reset();
    animation.running_targets = running_targets(composition, members, own, whole);
  }
}

}  // namespace

Value construct_animation(InterpreterContext& context, const KindSet& kind,
                          std::string_view class_name, const AnimationClassFacts& facts,
                          const py::Call& call, const CallSite* record, AbstractState& state) {
  const Composition composition = composition_of(*context.inputs, class_name);
  static constexpr std::array<std::string_view, 3> kKept = {
      knowledge::api::kCompositionGroupParameter, knowledge::api::kAnimationMobjectParameter,
      knowledge::api::kTransformTargetParameter};
  std::vector<std::optional<Value>> kept;
  std::vector<Value> positional = exec::eval_call_arguments(context, call, state, kKept, kept);
  std::optional<Value> group = std::move(kept[0]);
  if (kept[1] && positional.empty()) positional.push_back(std::move(*kept[1]));
  if (kept[2] && positional.size() == 1) positional.push_back(std::move(*kept[2]));
  ConstructorArguments arguments;
  sort_arguments(*context.inputs, composition, positional, state, arguments);

  AnimationState animation;
  animation.kind = kind;
  animation.introducer = facts.introducer;
  animation.remover = facts.remover;
  animation.replacement = facts.replacement;
  if (record != nullptr && facts.replacement != TriState::Yes) {
    // With the keyword true, a `Transform` swaps its source for the target at clean-up like
    // `ReplacementTransform`.
    if (const auto replacement =
            play::flag_override(*record, "replace_mobject_with_target_in_scene"))
      animation.replacement = *replacement;
  }
  if (record != nullptr && facts.remover != TriState::Yes) {
    // `remover=True` makes any animation take its mobject out of the scene at clean-up.
    if (const auto remover = play::flag_override(*record, "remover")) animation.remover = *remover;
  }
  animation.suspend = facts.suspend;
  animation.run_time = Num::unknown();
  animation.topology_change = TriState::Maybe;
  std::optional<ObjectId> replacement_target;
  if (arguments.combined()) {
    combine_members(*context.inputs, composition, group, facts, record, arguments, animation);
  } else {
    if (play::fades_every_argument(*context.inputs, class_name)) {
      for (const Value& value : positional) {
        if (value.is(Value::Kind::Object)) animation.targets.insert(value.object_id());
      }
    } else {
      if (!positional.empty() && positional[0].is(Value::Kind::Object))
        animation.targets.insert(positional[0].object_id());
      if (positional.size() >= 2 && positional[1].is(Value::Kind::Object)) {
        replacement_target = positional[1].object_id();
      } else if (positional.size() >= 2 && animation.replacement == TriState::Yes) {
        // A target the analysis does not follow takes the source's place all the same. (Where
        // the class may not replace, as most do for all the profile says, such a target is
        // left out.)
        animation.untracked_replacement = util::FlatSet<ObjectId>::from_unsorted(
            exec::reached_objects(state, positional[1].identities()));
      }
    }
    animation.write_channels =
        play::classify_animation_channels(*context.inputs, class_name, facts.introducer,
                                          animation.remover, animation.replacement)
            .channels;
  }

  for (const ObjectId& object : exec::reached_objects(state, arguments.reach)) {
    if (!animation.targets.contains(object)) animation.possible_targets.insert(object);
  }

  if (record != nullptr) {
    if (const CallArgument* run_time = frontend::run_time_argument(*record, class_name)) {
      if (auto number = heap::literal_num(*run_time)) animation.run_time = std::move(*number);
    }
    const bool combined = composition != Composition::None && arguments.combined();
    std::optional<summaries::SuspendBehavior> suspend = play::suspend_override(*record);
    if (!suspend && composition == Composition::None)
      suspend = play::positional_suspend(*context.inputs, class_name, *record);
    if (suspend && !combined) play::give_suspend(*context.inputs, animation, *suspend);
  }

  const AllocationSite site = exec::site_of(context, call);
  if (context.recording_on && (facts.requires_target || facts.requires_saved_state)) {
    PreparationCheck check;
    check.site = site;
    check.kind =
        facts.requires_target ? PreparationKind::GenerateTarget : PreparationKind::SaveState;
    if (!animation.targets.empty()) {
      check.target = *animation.targets.begin();
      if (const heap::ObjectState* target = state.heap.get(*check.target)) {
        check.prepared = facts.requires_target ? target->has_target : target->saved_state;
      }
    }
    context.recording->preparation_checks.push_back(std::move(check));
  }

  const ObjectId id{site, context.call_context, exec::fresh_cardinality(context.position)};
  state.animations.insert_or_assign(id, animation);
  if (replacement_target) state.object_links.insert_or_assign(id, *replacement_target);
  exec::record_event(context, site,
                     {RecordedEffect::CreateAnimation{
                         .animation = id,
                         .state = animation,
                         .targets = animation.targets.items(),
                         .replacement_target = replacement_target,
                         .requires_target = facts.requires_target,
                         .requires_saved_state = facts.requires_saved_state,
                     }});
  return Value::animation(id);
}

}  // namespace vesk::semantic::interpreter
