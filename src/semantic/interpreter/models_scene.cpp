// Scene methods that the knowledge profile curates, modelled by their scene-membership effect:
// adding, removing, replacing and reordering members, clearing, foreground and fixed-in-frame
// membership and scene updaters. Plays and waits have their own model.

#include <algorithm>

#include "knowledge/api_facts.hpp"
#include "semantic/interpreter/dispatch.hpp"
#include "semantic/interpreter/exec.hpp"
#include "semantic/interpreter/heap_ops.hpp"
#include "semantic/interpreter/models.hpp"

namespace vesk::semantic::interpreter::play {

namespace py = python;

namespace {

using heap::ObjectState;
using heap::SceneState;
using knowledge::SceneMembershipEffect;

// A certain event overwrites the flag; an uncertain one can only keep it or loosen it. With old
// Yes, value No and certainty Maybe the result is Maybe, while old No with value No stays No,
// because both outcomes agree.
TriState set_flag(TriState old, TriState value, Presence certainty) {
  if (certainty == Presence::Present) return value;
  if (old == value) return old;
  return TriState::Maybe;
}

// A certain clear empties both member lists and sets the flags of the former members to No. An
// uncertain one leaves the lists alone and loosens scene_root, so that later code sees members
// that may still be there.
void clear(InterpreterContext& context, const AllocationSite& site, Presence certainty,
           AbstractState& state) {
  const SceneState* scene = state.heap.scene(context.scene_object);
  // Copied before anything changes, since the certain branch empties scene->members and the ids
  // are still needed for the flags and the event. Without a scene state the list is empty and the
  // loops do nothing.
  const std::vector<ObjectId> cleared =
      scene != nullptr ? scene->members.to_vector() : std::vector<ObjectId>{};
  if (certainty == Presence::Present) {
    if (SceneState* s = state.heap.scene_mut(context.scene_object)) {
      s->members.clear();
      s->foreground_members.clear();
    }
    for (const ObjectId& id : cleared) {
      if (ObjectState* s = state.heap.get_mut(id)) {
        s->scene_root = TriState::No;
        s->foreground = TriState::No;
      }
    }
  } else {
    for (const ObjectId& id : cleared) {
      // Looks through the read-only accessor first and asks for a mutable state just when the flag
      // has to change. A root that is already No stays No, as clearing cannot bring an object into
      // the scene.
      const ObjectState* s = state.heap.get(id);
      if (s != nullptr && s->scene_root != TriState::No)
        state.heap.get_mut(id)->scene_root = TriState::Maybe;
    }
  }
  // Follows both branches, because it has to see the scene_root flags as the clear left them.
  heap_ops::walk_family(context, state);
  exec::record_event(context, site, {RecordedEffect::SceneRemove{cleared}});
}

// Sets one of the two fixed flags on the given objects and, while recording, notes a fact for each
// of them. The kind picks the flag and `removed` picks the value, so the four fixed-membership
// effects share this code.
void fixed_membership(InterpreterContext& context, const std::vector<ObjectId>& objects,
                      const AllocationSite& site, FixedKind kind, bool removed,
                      bool renderer_divergent, Presence certainty, AbstractState& state) {
  for (const ObjectId& id : objects) {
    if (ObjectState* s = state.heap.get_mut(id)) {
      // Bound by reference so that the assignment below writes into the object's own state,
      // whichever flag was picked.
      TriState& fixed = kind == FixedKind::InFrame ? s->fixed_in_frame : s->fixed_orientation;
      fixed = set_flag(fixed, removed ? TriState::No : TriState::Yes, certainty);
      // The renderers disagree on whether removing the fixed status also removes the object.
      if (removed) s->scene_root = TriState::Maybe;
    }
    // Outside the check on the heap state: an id with no state in the heap still yields a fact.
    if (context.recording_on) {
      context.recording->fixed_membership.push_back(
          FixedMembershipFact{id, site, kind, removed, renderer_divergent, certainty});
    }
  }
}

// Whether the old mobject of a `Scene.replace` may be in the scene family as the call starts.
TriState old_in_family(const heap::Heap& heap, const Value& old) {
  // A value that is not a single known object cannot be looked up, so nothing rules out the
  // family.
  if (!old.is(Value::Kind::Object)) return TriState::Maybe;
  const ObjectState* object = heap.get(old.object_id());
  // Yes is reported as Maybe too: the function answers No or Maybe, and No needs proof.
  if (object == nullptr || object->scene_family != TriState::No) return TriState::Maybe;
  // The object's own No is not enough. One heap object of unknown kind that may be in the family
  // also turns the answer into Maybe, so the scan covers the whole heap before No is returned.
  for (auto it = heap.objects.begin(); it != heap.objects.end(); ++it) {
    const ObjectState& other = *it.value();
    if (!other.kind.is_known() && other.scene_family != TriState::No) return TriState::Maybe;
  }
  return TriState::No;
}

}  // namespace

// Returns the ids of the object arguments in call order, duplicates included. It also has a side
// effect: one argument that is no object makes the order of the scene's members uncertain, since
// what it brings in could land among the known ones.
std::vector<ObjectId> collect_object_arguments(const InterpreterContext& context,
                                               const std::vector<Value>& values,
                                               AbstractState& state) {
  std::vector<ObjectId> out;
  bool other = false;
  for (const Value& value : values) {
    if (value.is(Value::Kind::Object)) {
      out.push_back(value.object_id());
    } else {
      other = true;
    }
  }
  if (other) {
    if (SceneState* scene = state.heap.scene_mut(context.scene_object))
      scene->members_order = TriState::Maybe;
  }
  return out;
}

// Identifies the callback of an updater call and its parameter names, trying the evaluated value
// first, then the syntax of the argument, then giving up. A missing parameter list means that the
// parameters are unknown, which differs from the empty list of a callable that takes none.
std::pair<CallbackRef, std::optional<std::vector<Parameter>>> updater_callable(
    source::FileId file, const py::Expr* first_argument, const Value* first_value) {
  // A local callable marked given_back is not taken from its value; it falls through to the lambda
  // test and, failing that, to the unknown callback.
  if (first_value != nullptr && first_value->is(Value::Kind::Callable) &&
      !(first_value->callable().local && first_value->callable().local->given_back)) {
    const CallableValue& callable = first_value->callable();
    const CallbackRef ref = callable.target.kind == CallableTarget::Kind::Name
                                ? CallbackRef::named(callable.target.name)
                                : CallbackRef::lambda(callable.target.site);
    return {ref, callable.params};
  }
  if (const auto* lambda = py::node_as<py::Lambda>(first_argument)) {
    // The lambda is identified by its file and source range, as it has no name to go by.
    return {CallbackRef::lambda({file, lambda->start, lambda->end}),
            frontend::index::parameter_names(*lambda->args)};
  }
  return {CallbackRef::unknown(), std::nullopt};
}

// Models one scene method call in three stages: plays and waits go to their own models, the
// arguments are evaluated once, and the switch applies the effect that the profile gives. The
// helper lambdas read the shared `values`, so no case evaluates an argument a second time.
Value model_scene_call(InterpreterContext& context, const knowledge::SymbolEntry& entry,
                       const py::Call& call, const frontend::names::CallSite* record,
                       AbstractState& state) {
  const bool modelled = entry.effects && entry.effects->scene_membership;
  // Add is a filler for symbols without a membership effect; they return before the switch, so it
  // is not acted on.
  const SceneMembershipEffect effect =
      modelled ? *entry.effects->scene_membership : SceneMembershipEffect::Add;
  // Plays and waits leave before the arguments are evaluated below, because their models receive
  // the call itself.
  if (modelled && effect == SceneMembershipEffect::Play)
    return model_play(context, state, call, record);
  if (modelled && effect == SceneMembershipEffect::Wait) {
    // Compares addresses, not names, so `entry` has to be the profile's own entry; a copy would be
    // taken for a wait.
    const WaitMethod method = &entry == context.inputs->profile_symbol(knowledge::api::kScenePause)
                                  ? WaitMethod::Pause
                                  : WaitMethod::Wait;
    return model_wait(context, state, call, record, method);
  }

  const AllocationSite site = exec::site_of(context, call);
  const Presence certainty = exec::event_certainty(context);
  // Runs for unmodelled symbols as well, since evaluating an argument can itself change the state,
  // for example by constructing a mobject.
  const std::vector<Value> values = exec::eval_call_arguments(context, call, state);
  const Value result = entry.returns_self.value_or(false) ? Value::self_ref() : Value::opaque();
  if (!modelled) {
    // An updater Manim adds by itself, such as the ambient camera rotation's: no record shows
    // it, and it may be time-based.
    if (entry.effects && entry.effects->registers_updater.value_or(false)) {
      if (heap::SceneState* scene = state.heap.scene_mut(context.scene_object))
        scene->updaters.insert(dispatch::updater_fact(CallbackRef{}, std::nullopt, false));
    }
    return result;
  }
  const knowledge::SymbolEffects& effects = *entry.effects;
  // Every use repeats the side effect of collect_object_arguments on the member order, which is
  // why a case that needs the ids twice stores them.
  const auto objects = [&] { return collect_object_arguments(context, values, state); };
  // What the arguments that are no object may reach is possibly added or removed with them.
  const auto possibly = [&](auto&& change) {
    // For `self.add(a, *rest)`, `a` is handled by objects(), and the identities inside `rest` are
    // gathered here and widened to whatever they reach. The change is skipped when there is
    // nothing to apply it to.
    std::vector<ObjectId> held;
    for (const Value& value : values) {
      if (!value.is(Value::Kind::Object)) value.collect_identities(held);
    }
    if (held.empty()) return;
    const std::vector<ObjectId> reached =
        exec::reached_objects(state, util::FlatSet<ObjectId>::from_unsorted(std::move(held)));
    if (!reached.empty()) change(reached);
  };
  const auto possibly_add = [&](bool reorders, bool foreground) {
    possibly([&](const std::vector<ObjectId>& reached) {
      heap_ops::possibly_scene_add(context, reached, site, reorders, foreground, state);
    });
  };
  const auto first_updater = [&] {
    return updater_callable(context.current_file, call.args.empty() ? nullptr : call.args[0],
                            values.empty() ? nullptr : &values[0]);
  };

  switch (effect) {
    case SceneMembershipEffect::Add:
      heap_ops::scene_add(context, objects(), site,
                          effects.reorders_existing_to_front.value_or(false), false, certainty,
                          state);
      possibly_add(effects.reorders_existing_to_front.value_or(false), false);
      break;
    case SceneMembershipEffect::Remove:
      heap_ops::scene_remove(context, objects(), site, certainty, state);
      possibly([&](const std::vector<ObjectId>& reached) {
        // Presence::Maybe whatever the certainty of the call: even a call that surely runs may not
        // remove what was merely reached.
        heap_ops::scene_remove(context, reached, site, Presence::Maybe, state);
      });
      break;
    case SceneMembershipEffect::Replace:
      // Recorded before the heap is updated, since old_in_family asks about the family as the call
      // starts.
      if (context.recording_on) {
        context.recording->scene_replaces.push_back(SceneReplaceRecord{
            site, values.empty() ? TriState::Maybe : old_in_family(state.heap, values[0])});
      }
      // The exact substitution needs both the old and the new object. Otherwise the call becomes
      // an unknown mutation of the objects it may touch.
      if (values.size() >= 2 && values[0].is(Value::Kind::Object) &&
          values[1].is(Value::Kind::Object)) {
        heap_ops::update_reference_list(context, values[0].object_id(), values[1].object_id(),
                                        certainty, state);
      } else {
        std::vector<ObjectId> changed = objects();
        possibly([&](const std::vector<ObjectId>& reached) {
          for (const ObjectId& id : reached) {
            // Keeps direct arguments first and adds reached ids once: with changed {a} and reached
            // {a, b} the result is {a, b}.
            if (std::find(changed.begin(), changed.end(), id) == changed.end())
              changed.push_back(id);
          }
        });
        heap_ops::unknown_mutation(context, changed, true, site, state);
      }
      break;
    case SceneMembershipEffect::ReorderToFront:
      // Reordering is fixed to true here, whereas Add takes it from the profile.
      heap_ops::scene_add(context, objects(), site, true, false, certainty, state);
      possibly_add(true, false);
      break;
    case SceneMembershipEffect::ReorderToBack:
      heap_ops::scene_bring_to_back(context, objects(), certainty, state);
      break;
    case SceneMembershipEffect::Clear: clear(context, site, certainty, state); break;
    case SceneMembershipEffect::AddForeground:
      heap_ops::scene_add(context, objects(), site, true, true, certainty, state);
      possibly_add(true, true);
      break;
    case SceneMembershipEffect::RemoveForeground:
      for (const ObjectId& id : objects()) {
        if (ObjectState* s = state.heap.get_mut(id))
          s->foreground = set_flag(s->foreground, TriState::No, certainty);
      }
      break;
    case SceneMembershipEffect::AddFixedInFrame:
    case SceneMembershipEffect::AddFixedOrientation: {
      // Stored because both the scene add and the fixed flags need the same ids.
      const std::vector<ObjectId> added = objects();
      heap_ops::scene_add(context, added, site, false, false, certainty, state);
      possibly_add(false, false);
      fixed_membership(context, added, site,
                       effect == SceneMembershipEffect::AddFixedInFrame ? FixedKind::InFrame
                                                                        : FixedKind::Orientation,
                       false, effects.renderer_divergent_membership.value_or(false), certainty,
                       state);
      break;
    }
    case SceneMembershipEffect::RemoveFixedInFrame:
    case SceneMembershipEffect::RemoveFixedOrientation:
      // No scene_remove here: fixed_membership turns scene_root into Maybe, and the family walk
      // after it has to see that.
      fixed_membership(context, objects(), site,
                       effect == SceneMembershipEffect::RemoveFixedInFrame ? FixedKind::InFrame
                                                                           : FixedKind::Orientation,
                       true, effects.renderer_divergent_membership.value_or(false), certainty,
                       state);
      heap_ops::walk_family(context, state);
      exec::record_event(context, site, {RecordedEffect::FixedRemoval{}});
      break;
    case SceneMembershipEffect::RegisterSceneUpdater: {
      const auto [callback, parameters] = first_updater();
      // std::nullopt stands where an updater on a mobject passes the object's id, so this one
      // belongs to the scene.
      heap_ops::register_updater(context, std::nullopt,
                                 dispatch::updater_fact(callback, parameters, true), site, state);
      break;
    }
    case SceneMembershipEffect::RemoveSceneUpdater:
      heap_ops::remove_updater(context, std::nullopt, first_updater().first, site, state);
      break;
    // Already returned above; the labels keep the switch complete over the effects.
    case SceneMembershipEffect::Play:
    case SceneMembershipEffect::Wait: break;
  }
  return result;
}

}  // namespace vesk::semantic::interpreter::play
