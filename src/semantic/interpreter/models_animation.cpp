// Animation objects: their construction from a constructor call, and the channels an animation
// class writes.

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

summaries::SuspendBehavior given_suspend(const CallableIndex& inputs,
                                         const summaries::KindSet& kind,
                                         summaries::SuspendBehavior suspend) {
  using summaries::SuspendBehavior;
  if (suspend != SuspendBehavior::LeavesUpdatersRunning) return suspend;
  if (!kind.is_known()) return SuspendBehavior::Unknown;
  for (const std::string& name : kind.names()) {
    if (name == knowledge::api::kAnimationGroup ||
        inputs.profile_inherits(name, knowledge::api::kAnimationGroup))
      return SuspendBehavior::Unknown;
  }
  return suspend;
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

Value construct_animation(InterpreterContext& context, const KindSet& kind,
                          std::string_view class_name, const AnimationClassFacts& facts,
                          const py::Call& call, const CallSite* record, AbstractState& state) {
  const std::vector<Value> positional = exec::eval_call_arguments(context, call, state);

  std::vector<const AnimationState*> members;
  // The objects the members put in their sources' place (`ReplacementTransform(a, b)`'s `b`).
  std::vector<ObjectId> member_replacements;
  bool only_animations = true;
  // What the arguments that are no object may reach (`ApplyMethod(m.shift, UP)` reaches `m`,
  // `LaggedStart(*anims)` what the animations animate): the animation may animate it.
  util::FlatSet<ObjectId> reach;
  for (const Value& value : positional) {
    if (value.is(Value::Kind::Animation)) {
      if (const AnimationState* member = state.animations.find(value.object_id()))
        members.push_back(member);
      if (const ObjectId* link = state.object_links.find(value.object_id()))
        member_replacements.push_back(*link);
    } else if (!value.is(Value::Kind::Opaque)) {
      only_animations = false;
    }
    if (value.is(Value::Kind::Opaque)) reach = util::FlatSet<ObjectId>::unite(reach, value.reach());
  }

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
  if (!members.empty() && only_animations) {
    // A combination of animations: it does what its members do.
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
    for (const ObjectId& replacement : member_replacements) {
      if (!animation.targets.contains(replacement)) animation.possible_targets.insert(replacement);
    }
  } else {
    if (play::fades_every_argument(*context.inputs, class_name)) {
      for (const Value& value : positional) {
        if (value.is(Value::Kind::Object)) animation.targets.insert(value.object_id());
      }
    } else {
      if (!positional.empty() && positional[0].is(Value::Kind::Object))
        animation.targets.insert(positional[0].object_id());
      if (positional.size() >= 2 && positional[1].is(Value::Kind::Object))
        replacement_target = positional[1].object_id();
    }
    animation.write_channels =
        play::classify_animation_channels(*context.inputs, class_name, facts.introducer,
                                          animation.remover, animation.replacement)
            .channels;
  }

  for (const ObjectId& object : exec::reached_objects(state, reach)) {
    if (!animation.targets.contains(object)) animation.possible_targets.insert(object);
  }

  if (record != nullptr) {
    if (const CallArgument* run_time = frontend::run_time_argument(*record, class_name)) {
      if (auto number = heap::literal_num(*run_time)) animation.run_time = std::move(*number);
    }
    if (const auto suspend = play::suspend_override(*record))
      animation.suspend = play::given_suspend(*context.inputs, animation.kind, *suspend);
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
