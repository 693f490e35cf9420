// Summary application: a project callee that is not inlined replays its method summary at the
// call site, effect by effect, in the caller's terms: its receiver, its argument values and the
// caller's call context extended by the call.

#include <iterator>
#include <utility>

#include "knowledge/api_facts.hpp"
#include "semantic/interpreter/callable_index.hpp"
#include "semantic/interpreter/change_scan.hpp"
#include "semantic/interpreter/exec.hpp"
#include "semantic/interpreter/inline.hpp"
#include "semantic/interpreter/models.hpp"

namespace vesk::semantic::interpreter::inlining {

namespace py = python;
using summaries::SummaryEffect;
using summaries::SummaryEvent;
using summaries::SummaryValue;

namespace {

// Loops on either side of the call count: the event's own loop inside the callee and the loop
// around the call site. The definite test comes first, so a definite loop on one side gives Many
// even when the other side is only a possible one. An event outside loops, replayed where
// loop_depth is 1 and no flag is set, gives MaybeMany. A null event leaves the position alone to
// decide.
heap::Cardinality event_cardinality(const InterpreterContext& context, const SummaryEvent* event) {
  const ExecutionPosition& p = context.position;
  if ((event != nullptr && event->in_definite_loop) || p.in_definite_loop)
    return heap::Cardinality::Many;
  if ((event != nullptr && event->in_loop) || p.loop_depth != 0 || p.in_comprehension)
    return heap::Cardinality::MaybeMany;
  return heap::Cardinality::Singleton;
}

// One application: the slots, the receiver and the extended call context.
struct Application {
  // Both are references, so an Application must not outlive the call that it replays, and what the
  // effects change is the caller's own state.
  InterpreterContext& context;
  AbstractState& state;
  // Indexed like the summary's params, with slot 0 holding the receiver of a method. A slot no
  // argument filled keeps its default Value.
  std::vector<Value> slots;
  std::optional<Value> receiver;
  // Starts empty and is set once the arguments are evaluated. Nothing may be mapped or allocated
  // before that, since the ids of fresh objects are built from it.
  heap::CallContextId call_context;
  // A summary that settled records what its calls may take off as clears that may run; one
  // that did not may have taken off anything its unmodelled mutation reaches.
  bool converged = true;

  // Passes the event along because a Fresh value needs its loop flags to get the same cardinality
  // as `fresh` gives.
  Value map(const SummaryValue& value, const SummaryEvent& event) const {
    return summary_value_to_value(context, value, slots, receiver, call_context, &event);
  }
  // Empty for whatever does not map to a heap object, the receiving scene included: callers that
  // accept the scene must test for SelfRef on the mapped value themselves.
  std::optional<ObjectId> object(const SummaryValue& value, const SummaryEvent& event) const {
    const Value mapped = map(value, event);
    if (mapped.is(Value::Kind::Object)) return mapped.object_id();
    return std::nullopt;
  }
  // Must build the id from the same three parts as the Fresh case of `summary_value_to_value`.
  // Otherwise a later effect that names this site would miss the object allocated here.
  ObjectId fresh(const AllocationSite& site, const SummaryEvent& event) const {
    return ObjectId{site, call_context, event_cardinality(context, &event)};
  }

  // `certainty` already combines the event's own certainty with that of the call site. An effect
  // whose required object cannot be named in the caller's terms is left out.
  void apply(const SummaryEvent& event, Presence certainty);
  // What `times` more replays of a repeatable event (`summaries::repeatable`), right after its
  // own, change: the versions of what it reaches.
  void repeat(const SummaryEvent& event, std::uint64_t times);
  void create_animation(const SummaryEffect::CreateAnimation& effect, const SummaryEvent& event);
  void set_self_attr(const SummaryEffect::SetSelfAttr& effect, const SummaryEvent& event,
                     Presence certainty);
};

// A null object is accepted, so callers can hand over the result of a heap lookup directly.
void forget(heap::ObjectState* object, std::initializer_list<Num heap::ObjectState::*> facts) {
  if (object == nullptr) return;
  for (auto fact : facts) object->*fact = Num::unknown();
}

void Application::apply(const SummaryEvent& event, Presence certainty) {
  const AllocationSite& site = event.site;
  using E = SummaryEffect;
  using H = heap::ObjectState;
  // Values that name no object are left out of the result. `all` is only ever lowered here, so the
  // caller has to start it at true.
  const auto objects_of = [&](const std::vector<SummaryValue>& values, bool& all) {
    std::vector<ObjectId> out;
    for (const SummaryValue& value : values) {
      if (const auto id = object(value, event)) {
        out.push_back(*id);
      } else {
        all = false;
      }
    }
    return out;
  };
  // A scene-level updater when the summary says so or the target is the receiving scene.
  const auto updater_target = [&](const SummaryValue& value, bool scene_level,
                                  std::optional<ObjectId>& target) {
    // A true result with `target` still empty means the scene itself, and false means that the
    // target is not known and the effect is skipped.
    const Value mapped = map(value, event);
    if (scene_level || mapped.is(Value::Kind::SelfRef)) return true;
    if (!mapped.is(Value::Kind::Object)) return false;
    target = mapped.object_id();
    return true;
  };
  const E::Variant& effect = event.effect.value;
  if (const auto* e = std::get_if<E::Alloc>(&effect)) {
    // The object is identified by the allocation's site, while the record below is filed under the
    // event's site.
    const ObjectId id = fresh(e->site, event);
    H object;
    object.kind = e->kind;
    object.family_walk_unreached = TriState::Yes;
    init_from_kind(object, e->kind, nullptr);
    // Joined, not overwritten: the id depends only on site, call context and cardinality, so a
    // second replay of this call in the same context arrives at an id that may already hold facts.
    state.heap.join_object(id, object);
    exec::record_event(context, site, {RecordedEffect::Alloc{e->kind, id}});
  } else if (const auto* e = std::get_if<E::SceneAdd>(&effect)) {
    bool all = true;
    const std::vector<ObjectId> objects = objects_of(e->objects, all);
    // Something was added that has no name here, so the order of the members can no longer be
    // vouched for, even though the named objects are still added below.
    if (!all) {
      if (heap::SceneState* scene = state.heap.scene_mut(context.scene_object))
        scene->members_order = TriState::Maybe;
    }
    heap_ops::scene_add(context, objects, site, e->reorders_existing, e->foreground, certainty,
                        state);
  } else if (const auto* e = std::get_if<E::SceneRemove>(&effect)) {
    bool all = true;
    heap_ops::scene_remove(context, objects_of(e->objects, all), site, certainty, state);
  } else if (const auto* e = std::get_if<E::AddChild>(&effect)) {
    const auto parent = object(e->parent, event);
    const auto child = object(e->child, event);
    // An edge needs both ends. With one of them unnamed, neither object is touched.
    if (parent && child) heap_ops::add_child(context, *parent, *child, site, certainty, state);
  } else if (const auto* e = std::get_if<E::RemoveChild>(&effect)) {
    const auto parent = object(e->parent, event);
    const auto child = object(e->child, event);
    if (parent && child) heap_ops::remove_child(context, *parent, *child, site, certainty, state);
  } else if (const auto* e = std::get_if<E::RegisterUpdater>(&effect)) {
    std::optional<ObjectId> target;
    if (updater_target(e->target, e->scene_level, target))
      heap_ops::register_updater(context, target, e->updater, site, state);
  } else if (const auto* e = std::get_if<E::RemoveUpdater>(&effect)) {
    std::optional<ObjectId> target;
    if (updater_target(e->target, e->scene_level, target))
      heap_ops::remove_updater(context, target, e->callback, site, state);
  } else if (const auto* e = std::get_if<E::ClearUpdaters>(&effect)) {
    const auto id = object(e->target, event);
    if (!id) return;
    heap_ops::clear_updaters(context, *id, certainty, site, state);
  } else if (const auto* e = std::get_if<E::Mutate>(&effect)) {
    const auto id = object(e->target, event);
    if (!id) return;
    // Drops the numeric facts this kind of change can invalidate before the mutation itself is
    // reported. Style goes further than Opacity in that it also forgets the z-index across the
    // family; kinds without a case keep their numbers.
    switch (e->kind) {
      case MutationKind::Style:
        heap_ops::forget_family_z_index(state, *id);
        forget(state.heap.get_mut(*id), {&H::fill_opacity, &H::stroke_opacity, &H::stroke_width});
        break;
      case MutationKind::Opacity:
        forget(state.heap.get_mut(*id), {&H::fill_opacity, &H::stroke_opacity, &H::stroke_width});
        break;
      case MutationKind::PathTopology:
        forget(state.heap.get_mut(*id), {&H::points, &H::curves, &H::subpaths});
        break;
      default: break;
    }
    heap_ops::mutate(context, *id, e->kind, site, state);
  } else if (const auto* e = std::get_if<E::GenerateTarget>(&effect)) {
    if (const auto id = object(e->target, event))
      heap_ops::generate_target(context, *id, site, certainty, state);
  } else if (const auto* e = std::get_if<E::SaveState>(&effect)) {
    if (const auto id = object(e->target, event))
      heap_ops::save_state(context, *id, site, certainty, state);
  } else if (const auto* e = std::get_if<E::CreateAnimation>(&effect)) {
    create_animation(*e, event);
  } else if (const auto* e = std::get_if<E::SetSelfAttr>(&effect)) {
    set_self_attr(*e, event, certainty);
  } else if (const auto* e = std::get_if<E::UnknownMutation>(&effect)) {
    std::vector<ObjectId> objects;
    // The scene counts as reached if the summary says so or if a listed value turns out to be the
    // scene here, as when a parameter was given the scene itself as its argument.
    bool includes_scene = e->includes_scene;
    for (const SummaryValue& value : e->values) {
      const Value mapped = map(value, event);
      if (mapped.is(Value::Kind::Object)) objects.push_back(mapped.object_id());
      if (mapped.is(Value::Kind::SelfRef)) includes_scene = true;
    }
    heap_ops::unknown_mutation(context, objects, includes_scene, site, state,
                               converged ? heap_ops::UpdatersTouched::SuspendOnly
                                         : heap_ops::UpdatersTouched::May);
  }
}

// The event must hold a Mutate or an UnknownMutation, as the std::get below throws for anything
// else. The first replay has already done the full work, so only the mutation count is raised, by
// `times` in one step, with no record made.
void Application::repeat(const SummaryEvent& event, std::uint64_t times) {
  using E = SummaryEffect;
  if (const auto* e = std::get_if<E::Mutate>(&event.effect.value)) {
    if (const auto id = object(e->target, event)) state.heap.count_mutation(*id, times);
    return;
  }
  for (const SummaryValue& value : std::get<E::UnknownMutation>(event.effect.value).values) {
    const Value mapped = map(value, event);
    if (mapped.is(Value::Kind::Object)) state.heap.count_mutation(mapped.object_id(), times);
  }
}

// Rebuilds the animation from the summary's template: targets and replacement are mapped to the
// caller's objects, then the result goes into the state and into the record. Targets that name no
// object are dropped, so the set may be smaller than the summary's list, or empty.
void Application::create_animation(const SummaryEffect::CreateAnimation& effect,
                                   const SummaryEvent& event) {
  const ObjectId id = fresh(effect.site, event);
  AnimationState animation = effect.state;
  std::vector<ObjectId> targets;
  for (const SummaryValue& value : effect.targets) {
    if (const auto target = object(value, event)) targets.push_back(*target);
  }
  animation.targets = util::FlatSet<ObjectId>::from_unsorted(targets);
  std::optional<ObjectId> replacement;
  if (effect.replacement_target) replacement = object(*effect.replacement_target, event);
  // Links the animation's id to the object that takes the source's place. Without a named
  // replacement no link is made, and the marker below stands in for it.
  if (replacement) state.object_links.insert_or_assign(id, *replacement);
  // A replacement the summary names no object for still takes the source's place.
  if (!replacement && animation.replacement == TriState::Yes)
    animation.untracked_replacement.emplace();
  // Notes whether the target was prepared as the animation needs, judged on the heap as it is at
  // this point of the replay. When both flags are set, the generated target is the one checked.
  if (context.recording_on && (effect.requires_target || effect.requires_saved_state)) {
    PreparationCheck check;
    if (!animation.targets.empty()) check.target = *animation.targets.begin();
    check.site = event.site;
    check.kind =
        effect.requires_target ? PreparationKind::GenerateTarget : PreparationKind::SaveState;
    // Stays Maybe when there is no target or the heap has no facts on it. Just the first target in
    // set order is looked up.
    check.prepared = TriState::Maybe;
    if (check.target) {
      if (const heap::ObjectState* facts = state.heap.get(*check.target)) {
        check.prepared = effect.requires_target ? facts->has_target : facts->saved_state;
      }
    }
    context.recording->preparation_checks.push_back(std::move(check));
  }
  // The state takes a copy and the id list is taken next, because the record below moves
  // `animation` away.
  state.animations.insert_or_assign(id, animation);
  std::vector<ObjectId> target_list(animation.targets.begin(), animation.targets.end());
  exec::record_event(context, event.site,
                     {RecordedEffect::CreateAnimation{
                         id, std::move(animation), std::move(target_list), replacement,
                         effect.requires_target, effect.requires_saved_state}});
}

void Application::set_self_attr(const SummaryEffect::SetSelfAttr& effect, const SummaryEvent& event,
                                Presence certainty) {
  // Without a receiver there is no object or scene to store into, so the effect is dropped.
  if (!receiver) return;
  Value value = map(effect.value, event);
  // An object's method stores into that object (`Flow.__init__`'s `self.path = path`).
  if (!receiver->is(Value::Kind::SelfRef)) {
    exec::store_attribute(*receiver, effect.name, value, certainty == Presence::Present, state);
    return;
  }
  if (effect.name == knowledge::api::kSceneAlwaysUpdateAttribute) {
    // A value that is not a literal True or False gives Maybe here, so a definite store of an
    // unknown value makes the flag Maybe.
    const TriState truth = literal_truth(value);
    if (heap::SceneState* scene = state.heap.scene_mut(context.scene_object)) {
      // A definite store replaces the flag. A possible one can only weaken it: Yes with a possible
      // False becomes Maybe, while Yes with a possible True stays Yes.
      if (certainty == Presence::Present) {
        scene->always_update_mobjects = truth;
      } else if (scene->always_update_mobjects != truth) {
        scene->always_update_mobjects = TriState::Maybe;
      }
    }
  }
  if (certainty == Presence::Present) {
    state.self_attributes.insert_or_assign(effect.name, std::move(value));
    return;
  }
  // After a possible store the attribute holds either the old value or the new one. Equal values
  // need no change; otherwise, or when it was not set before, it becomes opaque.
  const Value* old = state.self_attributes.find(effect.name);
  if (old == nullptr || !(*old == value)) {
    state.self_attributes.insert_or_assign(effect.name, Value::opaque());
  }
}

// How many of a callee's last events this call records by reference instead of replaying them:
// in a summary's run, all but the first of its uniform tail of scene adds of nothing, when this
// position would record them unchanged. Replaying the first walks the families; walking again
// with nothing changed changes nothing, so the rest would only record themselves again.
std::size_t shared_tail(const InterpreterContext& context,
                        const summaries::SummaryEventList& events) {
  // Sharing is for a summary's own run, not for inlining. A tail of one has nothing to share,
  // since its first event is replayed in any case.
  if (context.inlining_on || !context.inline_stack.empty() || events.uniform_tail() < 2) return 0;
  const ExecutionPosition& p = context.position;
  const bool certain = p.branch_depth == 0 && !p.in_comprehension;
  // This is the certainty `replay` would compute for the tail, so the two must change together. A
  // tail that is Present, called under a branch, would be recorded as Maybe and therefore cannot
  // be shared, while a tail that is already Maybe can.
  const Presence certainty = certain ? events.tail_certainty() : Presence::Maybe;
  if (certainty != events.tail_certainty() ||
      (p.loop_depth != 0 || p.in_comprehension) != events.tail_in_loop() ||
      p.in_definite_loop != events.tail_in_definite_loop())
    return 0;
  // A tail of 5 gives 4: the first is replayed and the other four are referred to.
  return events.uniform_tail() - 1;
}

// How many of a callee's events after its first this call replays at once: in a summary's run,
// those that repeat the first (`SummaryEventList::repeated_head`), mutations of no scene. Right
// after the first, each changes only the versions of what it reaches and records the first's
// event again at its own site, so a chain of helpers that each change what they are given and
// call the next costs each helper its own events, not those of every helper below it.
std::size_t repeated_head(const InterpreterContext& context, const Application& application,
                          const summaries::SummaryEventList& events) {
  if (context.inlining_on || !context.inline_stack.empty() || events.repeated_head() < 2) return 0;
  // Given the scene, an unknown mutation walks the scene's families.
  const SummaryEvent& first = events.front();
  // Tested on the mapped values because a parameter may hold the scene at this call though the
  // summary cannot tell. A Mutate needs no such test, as `apply` acts on it only for a heap
  // object.
  if (const auto* e = std::get_if<SummaryEffect::UnknownMutation>(&first.effect.value)) {
    for (const SummaryValue& value : e->values) {
      if (application.map(value, first).is(Value::Kind::SelfRef)) return 0;
    }
  }
  // A head of 4 gives 3 repeats to add after the first has been replayed.
  return events.repeated_head() - 1;
}

}  // namespace

// Turns a value written in the callee's terms into one of the caller's. A receiver that is absent
// or a parameter index beyond the slots becomes opaque, so an ill-fitting call loses precision and
// does not read out of range.
Value summary_value_to_value(const InterpreterContext& context, const SummaryValue& value,
                             const std::vector<Value>& slots, const std::optional<Value>& receiver,
                             const heap::CallContextId& call_context, const SummaryEvent* event) {
  switch (value.kind()) {
    case SummaryValue::Kind::SelfRef: return receiver ? *receiver : Value::opaque();
    case SummaryValue::Kind::Param:
      return value.param_index() < slots.size() ? slots[value.param_index()] : Value::opaque();
    case SummaryValue::Kind::Fresh:
      return Value::object(ObjectId{value.site(), call_context, event_cardinality(context, event)});
    case SummaryValue::Kind::LiteralBool:
      return Value::literal(value.literal() ? LiteralKind::True : LiteralKind::False);
    case SummaryValue::Kind::Opaque: break;
  }
  return Value::opaque();
}

// Runs on the state after the replay, since a fresh result is recognised by looking up what the
// replayed events created. `self` is taken by value so that it can be moved into the result.
Value return_value(const InterpreterContext& context, const summaries::ReturnValue& returned,
                   std::optional<Value> self, const std::vector<Value>& slots,
                   const heap::CallContextId& call_context, const AbstractState& state) {
  switch (returned.kind()) {
    case summaries::ReturnValue::Kind::SelfValue: return self ? std::move(*self) : Value::opaque();
    case summaries::ReturnValue::Kind::Param:
      return returned.param_index() < slots.size() ? slots[returned.param_index()]
                                                   : Value::opaque();
    case summaries::ReturnValue::Kind::Fresh: {
      const ObjectId id{returned.site(), call_context, exec::fresh_cardinality(context.position)};
      // Animations are looked up before heap objects, as the summary gives just a site and not
      // which of the two was made there. An id found in neither becomes opaque, so no value refers
      // to an object the state does not have.
      if (state.animations.contains(id)) return Value::animation(id);
      if (state.heap.get(id) != nullptr) return Value::object(id);
      return Value::opaque();
    }
    case summaries::ReturnValue::Kind::Unknown: break;
  }
  return Value::opaque();
}

const summaries::MethodSummary* find_summary(const InterpreterContext& context,
                                             std::string_view callee) {
  // When a source is set its answer is final: a null from it is returned as it is, without falling
  // back to the inputs.
  if (context.summary_source != nullptr) return context.summary_source->find(callee);
  return context.inputs->summary(callee);
}

namespace {

// A summary says nothing of the module globals its body reads: unless the body only reads, it
// may change what the run stored in one. Apart, so that the common call pays one test.
[[gnu::noinline]] void reach_module_held(InterpreterContext& context, std::string_view callee,
                                         const py::Call& call, AbstractState& state) {
  if (exec::may_change(context, exec::runnable::Definition{callee}, state))
    exec::eval_unfollowed_mutation(context, call, util::FlatSet<ObjectId>(context.module_held),
                                   false, state);
}

}  // namespace

// The order matters: arguments are evaluated first, in the caller's context, then the call context
// is extended, the events are replayed and the plays recorded, and the result is named last from
// the state they leave behind.
Value apply_summary(InterpreterContext& context, std::string_view callee,
                    std::optional<Value> receiver, const py::Call& call,
                    const frontend::names::CallSite* record, AbstractState& state) {
  const CallableIndex& inputs = *context.inputs;
  const summaries::MethodSummary* summary = find_summary(context, callee);
  if (summary == nullptr)
    return exec::eval_unknown_call(context, call, state, receiver ? &*receiver : nullptr);
  // Counts all events of the summary, including those that are later shared or repeated without a
  // replay of their own.
  context.recording->inline_work += summary->events.size();
  const auto definition = inputs.definitions.find(callee);
  const bool method =
      definition != inputs.definitions.end() && definition->second.class_name.has_value();

  // The receiver is moved in here, so from this point on it must be read through `application`.
  // `slots` below is a reference to the member, which lets the mapping see each argument stored.
  Application application{context, state, std::vector<Value>(summary->params.size()),
                          std::move(receiver), {}, summary->converged};
  std::vector<Value>& slots = application.slots;
  if (method && application.receiver && !slots.empty()) slots[0] = *application.receiver;
  // With a star argument the position of the others is not known, so no positional value is put in
  // a slot. They are still evaluated for their effects.
  const bool star_args = record != nullptr && record->has_star_args;
  // Positional arguments of a method start after the receiver. For params (self, a, b) and the
  // call obj.f(x, b=y), slot 0 gets obj, slot 1 gets x and the keyword loop puts y in slot 2.
  std::size_t next = method ? 1 : 0;
  for (const py::Expr* argument : call.args) {
    if (const auto* starred = py::node_as<py::Starred>(argument)) {
      exec::eval_splat(context, *starred, state);
      continue;
    }
    Value value = exec::eval_expr(context, *argument, state);
    // Arguments beyond the last parameter are evaluated and then dropped.
    if (next < slots.size() && !star_args) slots[next] = std::move(value);
    ++next;
  }
  for (const py::Keyword* keyword : call.keywords) {
    Value value = exec::eval_keyword(context, *keyword, state);
    // A keyword without a name is a ** unpacking: it has been evaluated, but there is no parameter
    // to match it with.
    if (keyword->arg.empty()) continue;
    for (std::size_t i = 0; i < summary->params.size(); ++i) {
      if (summary->params[i] == keyword->arg) {
        slots[i] = std::move(value);
        break;
      }
    }
  }

  const AllocationSite call_site = exec::site_of(context, call);
  // Has to precede `repeated_head` and the replay, both of which map summary values.
  application.call_context = heap::CallContextId::push(context.call_context, call_site);

  const summaries::SummaryEventList& events = summary->events;
  const auto replay = [&](const SummaryEvent& event) {
    // An event is definite only if it is so in the callee and the call itself is under no branch
    // or comprehension. A Present event in a helper called inside an if is replayed as Maybe.
    const bool definite = event.certainty == Presence::Present &&
                          context.position.branch_depth == 0 && !context.position.in_comprehension;
    const Presence certainty = definite ? Presence::Present : Presence::Maybe;
    // The override lasts for one event. The earlier value is put back so that a surrounding
    // application keeps its own.
    const std::optional<Presence> saved = context.certainty_override;
    context.certainty_override = certainty;
    application.apply(event, certainty);
    context.certainty_override = saved;
  };
  const std::size_t shared = shared_tail(context, events);
  const std::size_t repeated = repeated_head(context, application, events);
  auto next_event = events.begin();
  // The head holds mutations and the tail scene adds, so they cannot overlap and this unsigned
  // count cannot wrap. Of 10 events with a head of 3 and a tail of 4, `shared` is 3 and `repeated`
  // 2: event 0 is replayed and repeated, 3 to 6 are replayed in the loop, and 7 to 9 are shared.
  std::size_t left = events.size() - shared;
  if (repeated != 0) {
    const std::size_t recorded = context.recording->events.size();
    replay(events.front());
    application.repeat(events.front(), repeated);
    next_event = events.after_head();
    // The reference is placed right behind the first event's record, so it is made only if that
    // replay added exactly one.
    if (context.recording_on && context.recording->events.size() == recorded + 1) {
      context.recording->shared_events.push_back(RunRecording::SharedEvents{
          recorded + 1, events.suffix(std::next(events.begin()), events.size() - 1), repeated,
          events.suffix(next_event, events.size() - 1 - repeated), true});
    }
    left -= 1 + repeated;
  }
  for (; left != 0; --left, ++next_event) replay(*next_event);
  // `next_event` now stands at the first event that was not replayed, which is where the shared
  // tail begins.
  if (shared != 0 && context.recording_on) {
    context.recording->shared_events.push_back(RunRecording::SharedEvents{
        context.recording->events.size(), events.suffix(next_event, shared), shared, {}, false});
  }

  if (context.recording_on) {
    for (const summaries::SummaryPlay& play : summary->plays) {
      PlayRecord record_out;
      record_out.site = play.site;
      // The counter moves only while recording, so runs without recording use up no ordinals.
      record_out.ordinal = context.play_counter++;
      record_out.kind = play.kind;
      record_out.recorded_duration = play.duration;
      record_out.has_stop_condition = play.has_stop_condition;
      record_out.may_stop = play.may_stop;
      record_out.star_args = play.star_args;
      record_out.frozen_frame = play.frozen_frame;
      // The summary does not say how often the play runs at this call, so the range starts at zero
      // and has no upper end.
      record_out.repetitions = Num::interval(0.0, std::nullopt);
      for (const AllocationSite& site : play.animation_sites) {
        PlayAnimation animation;
        animation.site = site;
        // Only the sites of the animations are kept in a summary, so what is played at each of
        // them stays undecided.
        animation.is_animation = TriState::Maybe;
        animation.channels_exact = TriState::Maybe;
        record_out.animations.push_back(std::move(animation));
      }
      // The path lists the frames of the inline stack in stack order and ends with this call.
      for (const InlineFrame& frame : context.inline_stack)
        record_out.helper_call_path.push_back(frame.site);
      record_out.helper_call_path.push_back(call_site);
      // A literal frozen_frame=True renders one static frame whatever updaters run.
      const bool frozen = play.frozen_frame.value_or(false);
      // Only a wait can be dynamic, and one whose frozen_frame is unset counts as not frozen,
      // which gives Maybe.
      record_out.dynamic = play.kind == PlayKind::Wait && !frozen ? TriState::Maybe : TriState::No;
      record_out.always_update_mobjects = TriState::Maybe;
      record_out.certainty = Presence::Maybe;
      // Read after the whole replay, so the plays of one callee share the same count, and their
      // place among its events is not kept.
      record_out.events_before = context.recording->events.size();
      if (context.inlining_on) context.recording->summarized_plays.insert(record_out.ordinal);
      context.recording->plays.push_back(std::move(record_out));
    }
  }

  if (!context.module_held.empty()) reach_module_held(context, callee, call, state);

  // Copied because the next statement moves the receiver away, and the fallback below still needs
  // its identities.
  std::optional<Value> self = application.receiver;
  Value result = return_value(context, summary->returns, std::move(application.receiver), slots,
                              application.call_context, state);
  // An opaque result that already reaches something is left alone. For an unnamed result of
  // helper(a, b) with two objects as arguments, the result becomes an opaque value that reaches
  // both.
  if (result.is(Value::Kind::Opaque) && result.reach().empty()) {
    // A result the summary cannot name may be, or hold, what the call was given.
    std::vector<ObjectId> held;
    if (self) self->collect_identities(held);
    for (const Value& slot : slots) slot.collect_identities(held);
    result = Value::opaque(util::FlatSet<ObjectId>::from_unsorted(std::move(held)));
  }
  return result;
}

}  // namespace vesk::semantic::interpreter::inlining
