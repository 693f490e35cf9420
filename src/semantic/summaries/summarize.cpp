/*
 * Runs one callable's body abstractly and condenses the recording into a summary that callers can
 * replay. `summarize_function` looks up the definition, builds an entry state with objects for the
 * receiver and the positional parameters, and runs the body to a fixed point. `World` remembers
 * those entry objects, so that recorded effects and returned values can be restated as self, a
 * parameter index, an allocation site or an opaque value. Events, plays and returns are then
 * folded into the summary; one with too many events is replaced by a coarse event and marked as
 * not converged.
 */
#include "semantic/summaries/summarize.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <utility>

#include "frontend/index/project_index.hpp"
#include "knowledge/api_facts.hpp"
#include "semantic/interpreter/callable_index.hpp"
#include "semantic/interpreter/exec.hpp"
#include "semantic/interpreter/mro.hpp"
#include "util/dotted_name.hpp"
#include "util/invariant.hpp"
#include "util/overloaded.hpp"

namespace vesk::semantic::summaries {

namespace {

namespace interp = interpreter;
using heap::ObjectId;
using interp::RecordedEffect;
using interp::Value;

// The frame a summarized body runs in: its receiver and parameter objects.
struct World {
  ObjectId receiver;
  std::map<ObjectId, std::uint32_t> params;
  AllocationSite definition;

  // Both ends are inclusive: for a definition spanning 100 to 200, a site from 120 to 130 is
  // inside, and one from 190 to 210 is not.
  bool inside(const AllocationSite& site) const {
    return site.file == definition.file && definition.start <= site.start &&
           site.end <= definition.end;
  }
  bool is_own(const ObjectId& id) const { return id == receiver || params.contains(id); }

  // The order of the tests matters. The receiver carries the definition's own site, so testing
  // `inside` first would report it as a fresh object instead of self. Whatever passes none of the
  // tests is opaque to the caller.
  SummaryValue value_of(const ObjectId& id) const {
    if (id == receiver) return SummaryValue::self_ref();
    if (const auto it = params.find(id); it != params.end()) return SummaryValue::param(it->second);
    if (inside(id.site)) return SummaryValue::fresh(id.site);
    return SummaryValue::opaque();
  }
  std::vector<SummaryValue> values_of(const std::vector<ObjectId>& ids) const {
    std::vector<SummaryValue> out;
    out.reserve(ids.size());
    for (const ObjectId& id : ids) out.push_back(value_of(id));
    return out;
  }
  // An updater effect recorded without a target object is attributed to the receiver.
  SummaryValue target_of(const std::optional<ObjectId>& id) const {
    return id ? value_of(*id) : SummaryValue::self_ref();
  }
};

// Restates one recorded effect without the object ids of this run. An empty result drops the event
// from the summary, as for the phases of a play, which get no summary effect here.
std::optional<SummaryEffect> summary_effect(const World& world, const RecordedEffect& recorded) {
  using R = RecordedEffect;
  using S = SummaryEffect;
  using Out = std::optional<S>;
  return std::visit(
      util::Overloaded{
          [&](const R::Alloc& e) -> Out {
            // Entry objects exist before the body runs, and a site outside the definition maps to
            // an opaque value, so neither may be reported as allocated here.
            if (world.is_own(e.object) || !world.inside(e.object.site)) return std::nullopt;
            return S{S::Alloc{e.object.site, e.kind}};
          },
          [&](const R::SceneAdd& e) -> Out {
            return S{S::SceneAdd{world.values_of(e.objects), e.reorders_existing, e.foreground}};
          },
          [&](const R::SceneRemove& e) -> Out {
            return S{S::SceneRemove{world.values_of(e.objects)}};
          },
          [&](const R::AddChild& e) -> Out {
            return S{S::AddChild{world.value_of(e.parent), world.value_of(e.child)}};
          },
          [&](const R::RemoveChild& e) -> Out {
            return S{S::RemoveChild{world.value_of(e.parent), world.value_of(e.child)}};
          },
          [&](const R::RegisterUpdater& e) -> Out {
            return S{S::RegisterUpdater{world.target_of(e.target), e.scene_level, e.updater}};
          },
          [&](const R::RemoveUpdater& e) -> Out {
            return S{S::RemoveUpdater{world.target_of(e.target), e.scene_level, e.callback}};
          },
          [&](const R::ClearUpdaters& e) -> Out {
            return S{S::ClearUpdaters{world.value_of(e.target)}};
          },
          [&](const R::Mutate& e) -> Out {
            return S{S::Mutate{world.value_of(e.object), e.kind}};
          },
          [&](const R::GenerateTarget& e) -> Out {
            return S{S::GenerateTarget{world.value_of(e.source)}};
          },
          [&](const R::SaveState& e) -> Out { return S{S::SaveState{world.value_of(e.target)}}; },
          [&](const R::CreateAnimation& e) -> Out {
            if (world.is_own(e.animation) || !world.inside(e.animation.site)) return std::nullopt;
            AnimationState state = e.state;
            // The state goes out with empty target sets. The recorded targets travel beside it as
            // summary values, which do not depend on the ids of this run.
            state.targets = {};
            state.possible_targets = {};
            state.running_targets = {};
            std::optional<SummaryValue> replacement;
            if (e.replacement_target) replacement = world.value_of(*e.replacement_target);
            return S{S::CreateAnimation{e.animation.site, std::move(state),
                                        world.values_of(e.targets), std::move(replacement),
                                        e.requires_target, e.requires_saved_state}};
          },
          [](const R::PlayBegin&) -> Out { return std::nullopt; },
          [](const R::Suspend&) -> Out { return std::nullopt; },
          [](const R::Resume&) -> Out { return std::nullopt; },
          [](const R::PlayCleanup&) -> Out { return std::nullopt; },
          [&](const R::SetSelfAttr& e) -> Out {
            // An object value takes precedence over a literal. With no object and a literal of
            // Maybe, the attribute keeps the default `SummaryValue`, so the assignment is still
            // reported.
            SummaryValue value;
            if (e.value) {
              value = world.value_of(*e.value);
            } else if (e.literal != TriState::Maybe) {
              value = SummaryValue::literal_bool(e.literal == TriState::Yes);
            }
            return S{S::SetSelfAttr{e.name, std::move(value)}};
          },
          [&](const R::UnknownMutation& e) -> Out {
            return S{S::UnknownMutation{world.values_of(e.objects), e.includes_scene}};
          },
          [](const R::FixedRemoval&) -> Out { return std::nullopt; },
      },
      recorded.value);
}

ReturnValue return_value_of(const World& world, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Object:
    case Value::Kind::Animation: {
      // The object is classified by the same rules as in effects, so a returned parameter gets the
      // index that the events use for it. An opaque result falls to the inner default and becomes
      // unknown.
      const SummaryValue mapped = world.value_of(value.object_id());
      switch (mapped.kind()) {
        case SummaryValue::Kind::SelfRef: return ReturnValue::self_value();
        case SummaryValue::Kind::Param: return ReturnValue::param(mapped.param_index());
        case SummaryValue::Kind::Fresh: return ReturnValue::fresh(mapped.site());
        default: return ReturnValue::unknown();
      }
    }
    case Value::Kind::SelfRef: return ReturnValue::self_value();
    default: return ReturnValue::unknown();
  }
}

// Judges all return paths together. One path that is bare, reaches the end of the body or returns
// another kind of value, an animation for instance, settles `returns_mobject` as No, even beside
// paths returning objects. Yes needs object returns alone. One object and one opaque return give
// Maybe; a bare `return` added to them gives No.
ReturnFact return_fact_of(const interp::RunRecording& recording) {
  ReturnFact fact;
  bool bare = false;
  bool not_mobject = false;
  bool object = false;
  bool opaque = false;
  for (const interp::ReturnRecord& record : recording.returns) {
    if (record.bare) {
      bare = true;
      continue;
    }
    switch (record.value.kind()) {
      case Value::Kind::Object: object = true; break;
      case Value::Kind::Opaque: opaque = true; break;
      default: not_mobject = true; break;
    }
  }
  fact.has_bare_return_path = bare ? TriState::Yes : TriState::No;
  fact.has_no_return_path = recording.reaches_end ? TriState::Yes : TriState::No;
  if (bare || recording.reaches_end || not_mobject) {
    fact.returns_mobject = TriState::No;
  } else if (object && !opaque) {
    fact.returns_mobject = TriState::Yes;
  } else {
    // Also the answer when no return was recorded and the run does not reach the end of the body.
    fact.returns_mobject = TriState::Maybe;
  }
  return fact;
}

// The run's events: what it recorded, restated, and the callees' events it recorded by reference
// where they stand. Shared events that stand as they are and, with the rest of their callee's
// events, end the run stay shared; the others are copied in place.
SummaryEventList run_events(const World& world, const interp::RunRecording& recording) {
  std::vector<SummaryEvent> own;
  // How many of `own` come from the events before each recorded one.
  std::vector<std::size_t> before;
  // One entry more than there are recorded events, so that a segment standing after the last event
  // can be looked up too. If the second of three events is dropped, `before` ends up as {0, 1, 1,
  // 2}.
  before.reserve(recording.events.size() + 1);
  for (const interp::RecordedEvent& event : recording.events) {
    before.push_back(own.size());
    std::optional<SummaryEffect> effect = summary_effect(world, event.effect);
    if (!effect) continue;
    own.push_back(SummaryEvent{event.certainty, event.in_loop, event.in_definite_loop, event.site,
                               std::move(*effect)});
  }
  before.push_back(own.size());

  using Shared = interp::RunRecording::SharedEvents;
  std::span<const Shared> shared = recording.shared_events;
  // Repeats follow the one recorded event they repeat (a mutation, which is always restated) and
  // stand as they are where it was restated as their callee had it.
  std::vector<bool> as_they_are;
  // Decided for all segments before anything is moved out of `own`, because the merge below leaves
  // moved-from events behind that can no longer be compared.
  as_they_are.reserve(shared.size());
  for (const Shared& segment : shared) {
    const std::size_t at = before[segment.at];
    // The two positions differ only if the event just before the segment was kept, which makes
    // `own[at - 1]` its restated form. A nonzero `at` implies a nonzero `segment.at`, since
    // `before[0]` is 0, so the lookup one place back stays in range.
    VESK_ASSERT(!segment.repeat || (at != 0 && at != before[segment.at - 1]),
                "repeats follow the restated event they repeat");
    as_they_are.push_back(!segment.repeat || repeats(own[at - 1], segment.events.front()));
  }
  SummaryEventList shared_end;
  std::size_t end = own.size();
  if (!shared.empty()) {
    const Shared& last = shared.back();
    const std::size_t at = before[last.at];
    // The last segment can stay shared if everything this run recorded after it equals the rest of
    // the callee's events. With five own events, `at` 3 and a `rest` equal to the last two, `end`
    // becomes 3 and the shared list supplies those two. The sizes are compared first because this
    // form of `std::equal` reads as many elements from `rest` as the own range has.
    if (as_they_are.back() && own.size() - at == last.rest.size() &&
        std::equal(own.begin() + static_cast<std::ptrdiff_t>(at), own.end(), last.rest.begin())) {
      shared_end = last.events;
      end = at;
      // Takes the segment out of the merge below, which would otherwise copy events that
      // `shared_end` already holds.
      shared = shared.first(shared.size() - 1);
    }
  }

  std::vector<SummaryEvent> events;
  std::size_t next = 0;
  // Merges by position: the own events up to a segment are moved over, then the segment's events
  // follow. Own events {a, b, c} with a segment {x, y} at 1 give a, x, y, b, c. `next` is the
  // first own event not yet moved, so the segments must come in ascending order of `at`.
  for (std::size_t k = 0; k < shared.size(); ++k) {
    const Shared& segment = shared[k];
    const std::size_t at = before[segment.at];
    events.insert(events.end(),
                  std::make_move_iterator(own.begin() + static_cast<std::ptrdiff_t>(next)),
                  std::make_move_iterator(own.begin() + static_cast<std::ptrdiff_t>(at)));
    next = at;
    const bool verbatim = as_they_are[k];
    auto it = segment.events.begin();
    // `count` sets the limit, not the end of the list: only that many events from its front belong
    // to this segment.
    for (std::size_t i = 0; i < segment.count; ++i, ++it) {
      if (verbatim) {
        events.push_back(*it);
        continue;
      }
      // Takes the form of the event before it, already restated for this function, and only the
      // site from the callee's event. Copying the callee's event whole would bring back effect
      // values that did not match the restated one.
      SummaryEvent repeated = events.back();
      repeated.site = it->site;
      events.push_back(std::move(repeated));
    }
  }
  // Own events from `end` on are left out, since the shared end stands for them. Without a shared
  // end, `end` is the size of `own` and nothing is skipped.
  events.insert(events.end(),
                std::make_move_iterator(own.begin() + static_cast<std::ptrdiff_t>(next)),
                std::make_move_iterator(own.begin() + static_cast<std::ptrdiff_t>(end)));
  return SummaryEventList(std::move(events), std::move(shared_end));
}

}  // namespace

// Adds one event that may mutate every parameter and the scene, and resets what is known about the
// returns, so that callers assume the worst. `params` must be filled beforehand, as the indexes
// come from its size. Events already in the summary are kept; a caller that wants the coarse event
// alone clears them first.
void mark_not_converged(MethodSummary& summary, const AllocationSite& definition_site) {
  summary.converged = false;
  SummaryEffect::UnknownMutation everything;
  for (std::uint32_t i = 0; i < summary.params.size(); ++i)
    everything.values.push_back(SummaryValue::param(i));
  everything.includes_scene = true;
  summary.events.push_back(SummaryEvent{Presence::Maybe, false, false, definition_site,
                                        SummaryEffect{std::move(everything)}});
  summary.returns = ReturnValue::unknown();
  summary.return_fact = ReturnFact{};
}

// Lists names in the order in which `summarize_function` binds the parameters, so a position here
// equals the index in a parameter value. Keyword-only and starred parameters are left out: `def
// f(a, /, b, *, c)` gives {a, b}, with `b` at index 1.
std::vector<std::string> summary_params(const python::Arguments& parameters) {
  std::vector<std::string> names;
  for (const python::Arg* arg : parameters.posonlyargs) names.emplace_back(arg->arg);
  for (const python::Arg* arg : parameters.args) names.emplace_back(arg->arg);
  return names;
}

MethodSummary summarize_function(const interpreter::CallableIndex& inputs,
                                 std::string_view qualified_name, SummarySource* source) {
  const auto found = inputs.definitions.find(qualified_name);
  // A name without a definition still gets a summary, the default one, so callers need no separate
  // failure path.
  if (found == inputs.definitions.end())
    return MethodSummary::default_for(std::string(qualified_name));
  const dependency::CallableDefinition& definition = found->second;

  MethodSummary summary;
  summary.qualified_name = std::string(qualified_name);
  summary.file = definition.site.file;
  summary.params = summary_params(*definition.parameters);

  interp::InterpreterContext context;
  bool scene_class = false;
  bool mobject_class = false;
  if (definition.class_name) {
    const std::string& cls = *definition.class_name;
    scene_class = frontend::meets(inputs.project_index, cls, frontend::index::ClassKind::Scene);
    mobject_class = frontend::meets(inputs.project_index, cls, frontend::index::ClassKind::Mobject);
    // A ready resolution order is used where the table has one; otherwise it is computed from the
    // project index.
    if (const interp::mro::MroTable::Entry* known = inputs.scene_orders.find(cls)) {
      context.mro = known->classes;
    } else {
      context.mro =
          interp::mro::MroList(interp::mro::project_mro(inputs.project_index, cls).classes);
    }
    if (const auto info = inputs.project_index.classes.find(cls);
        info != inputs.project_index.classes.end()) {
      for (const std::string& base : info->second.external_ancestors)
        context.profile_bases.insert(base);
    }
  }

  World world;
  world.definition = definition.site;
  // The receiver is not created by any expression in the body, so the definition's site identifies
  // it. Parameters use the range of their own declaration, which keeps them apart.
  world.receiver = ObjectId{definition.site, {}, heap::Cardinality::Singleton};

  interp::AbstractState entry;
  // The receiver gets a scene state even when the callable belongs to no scene class, because the
  // context names it as the scene object in every case. Its class stays Unknown.
  heap::SceneState scene;
  scene.kind = KindSet::unknown();
  scene.elapsed = Num::exact_int(0);
  scene.members_order = TriState::Yes;
  scene.always_update_mobjects = TriState::No;
  scene.phase = heap::InvocationContext::SceneInit;
  entry.heap.join_scene(world.receiver, scene);

  std::uint32_t position = 0;
  const auto bind = [&](const python::Arg& arg) {
    // The position advances for `self` as well, so the parameter after it has index 1 in every
    // class. For `def f(self, mob)` in a scene class, `self` becomes the self reference and only
    // `mob` enters `world.params`, at 1. In a mobject class `self` is an ordinary parameter object
    // at 0, so returning it is reported as parameter 0, not as self.
    const std::uint32_t index = position++;
    if (index == 0 && scene_class && arg.arg == "self") {
      entry.locals.insert_or_assign("self", Value::self_ref());
      return;
    }
    const ObjectId id{{definition.site.file, arg.start, arg.end}, {}, heap::Cardinality::Singleton};
    heap::ObjectState object;
    // A mobject class's method runs on an instance of that class: calls on `self` dispatch as
    // its methods (its `add` is `Mobject.add`), not as unknown calls.
    object.kind = index == 0 && mobject_class && arg.arg == "self"
                      ? KindSet::known({*definition.class_name})
                      : KindSet::unknown();
    entry.heap.join_object(id, object);
    world.params.insert_or_assign(id, index);
    entry.locals.insert_or_assign(std::string(arg.arg), Value::object(id));
  };
  for (const python::Arg* arg : definition.parameters->posonlyargs) bind(*arg);
  for (const python::Arg* arg : definition.parameters->args) bind(*arg);

  interp::RunRecording recording;
  context.function_name = std::string(util::short_name(qualified_name));
  context.module_name = definition.module;
  context.current_class = definition.class_name;
  context.scene_object = world.receiver;
  context.inputs = &inputs;
  context.summary_source = source;
  // The context holds plain pointers to the recording and the inputs, so both must outlive the
  // run.
  context.recording = &recording;
  context.current_file = definition.site.file;
  context.definition_site = definition.site;
  context.outermost_definition = &definition;
  context.recording_on = true;
  context.snapshots_on = false;
  // Callees are summarized first: replaying their summaries keeps each function at one body
  // run, where inlining would re-run every callee's whole call tree in every caller.
  context.inlining_on = false;
  context.summarizing = true;
  // The results arrive through `recording`, so everything below must come after this call.
  interp::exec::run_to_fixed_point(context, definition.body, entry);

  summary.events = run_events(world, recording);

  std::set<std::pair<AllocationSite, PlayKind>> seen;
  for (const interp::PlayRecord& play : recording.plays) {
    // The first record for a site and kind wins and later ones are ignored. Two kinds of play at
    // the same site remain two entries.
    if (!seen.insert({play.site, play.kind}).second) continue;
    SummaryPlay out;
    out.site = play.site;
    out.kind = play.kind;
    out.duration = play.recorded_duration;
    for (const interp::PlayAnimation& animation : play.animations)
      out.animation_sites.push_back(animation.site);
    out.has_stop_condition = play.has_stop_condition;
    out.may_stop = play.may_stop;
    out.frozen_frame = play.frozen_frame;
    out.star_args = play.star_args;
    out.certainty = play.certainty;
    summary.plays.push_back(std::move(out));
  }

  // The first return sets the value, and a later one that differs turns it into unknown, which no
  // further return can undo. Two paths returning self stay self; one returning self and one a
  // parameter give unknown. Without any recorded return the default value stays.
  bool first = true;
  for (const interp::ReturnRecord& record : recording.returns) {
    const ReturnValue value = return_value_of(world, record.value);
    if (first) {
      summary.returns = value;
      first = false;
    } else if (!(summary.returns == value)) {
      summary.returns = ReturnValue::unknown();
    }
  }
  summary.return_fact = return_fact_of(recording);
  summary.converged = true;
  // Clearing first leaves the coarse event as the only one. This has to follow the assignment of
  // `converged`, which `mark_not_converged` sets back to false. The plays collected above are
  // kept.
  if (summary.events.size() > kMaxSummaryEvents) {
    summary.events.clear();
    mark_not_converged(summary, definition.site);
  }
  // Summaries are kept for the whole run: no spare capacity.
  summary.plays.shrink_to_fit();
  return summary;
}

MethodSummary summarize_function(const frontend::index::ProjectIndex& index,
                                 const frontend::names::NameResolution& names,
                                 const knowledge::KnowledgeProfile* profile,
                                 const dependency::CallableDefinitions& definitions,
                                 const SummaryTable& table, std::string_view qualified_name) {
  // Builds the whole callable index for a single name, so for many names it is cheaper to build it
  // once and call the other overload. No summary source is passed on.
  const interp::CallableIndex inputs =
      interp::build_callable_index(index, names, profile, definitions, table);
  return summarize_function(inputs, qualified_name);
}

// Unlike `summary_params`, this also searches the keyword-only parameters, since a callback can
// receive the time by name. The first exact match in signature order wins, and null means there is
// none. The result points into the nodes of `parameters` and is not owned by the caller.
const python::Arg* find_dt_parameter(const python::Arguments& parameters) {
  for (const auto* list : {&parameters.posonlyargs, &parameters.args, &parameters.kwonlyargs}) {
    for (const python::Arg* arg : *list) {
      if (arg->arg == knowledge::api::kUpdaterTimeParameter) return arg;
    }
  }
  return nullptr;
}

}  // namespace vesk::semantic::summaries
