/*
 * Interprets one scene class by running its lifecycle methods over a single carried state and a
 * single recording, then turns that recording into the `SceneAnalysis` that later lookups read.
 * Recorded effects are translated into scene events; two kinds have no scene event, so each play's
 * event count is rewritten to match the shorter log. Once the recording has been moved over, the
 * statement states are sorted and the snapshots indexed, and the position lookups rely on both.
 * `heap_before` and `state_before` find the heap ahead of a play or a source offset, while
 * `snapshot_in_force` finds the last recorded snapshot that applies at an offset.
 */
#include "semantic/interpreter/scene.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <utility>

#include "frontend/index/project_index.hpp"
#include "knowledge/api_facts.hpp"
#include "semantic/interpreter/callable_index.hpp"
#include "semantic/interpreter/exec.hpp"
#include "semantic/interpreter/mro.hpp"
#include "util/overloaded.hpp"

namespace vesk::semantic::interpreter {

namespace {

// The invocation context of each lifecycle method, in the order of `kLifecycleMethods`.
constexpr std::array<heap::InvocationContext, 4> kPhases = {
    heap::InvocationContext::SceneInit, heap::InvocationContext::Setup,
    heap::InvocationContext::Construct, heap::InvocationContext::TearDown};

// Recorded effects do not name the scene, so it is passed in and filled in wherever the event
// needs one. An empty result means the effect has no scene event; `has_scene_effect` has to give
// the same answer for each alternative, or the play counts in `analyze_scene_class` drift from the
// log.
std::optional<SceneEffect> scene_effect(const RecordedEffect& recorded, const ObjectId& scene) {
  using R = RecordedEffect;
  using S = SceneEffect;
  // There is no catch-all lambda, so a new alternative of `RecordedEffect` does not compile until
  // it is handled here. `has_scene_effect` gets no such help and must be updated by hand if the
  // new one yields nothing.
  return std::visit(
      util::Overloaded{
          [](const R::Alloc& e) -> std::optional<S> {
            return S{S::Alloc{e.kind, e.object}};
          },
          [&](const R::SceneAdd& e) -> std::optional<S> {
            return S{S::SceneAdd{scene, e.objects, e.moved_existing, e.foreground,
                                 e.reorders_existing}};
          },
          [&](const R::SceneRemove& e) -> std::optional<S> {
            return S{S::SceneRemove{scene, e.objects}};
          },
          [](const R::AddChild& e) -> std::optional<S> {
            return S{S::AddChild{e.parent, e.child}};
          },
          [](const R::RemoveChild& e) -> std::optional<S> {
            // The event keeps only the parent, as a change of its membership; which child left is
            // not passed on.
            return S{S::Mutate{e.parent, MutationKind::Membership}};
          },
          [&](const R::RegisterUpdater& e) -> std::optional<S> {
            // An updater without a target is a scene-level one, so the scene object stands in as
            // its target.
            return S{S::RegisterUpdater{e.target.value_or(scene), e.updater}};
          },
          [&](const R::RemoveUpdater& e) -> std::optional<S> {
            return S{S::Mutate{e.target.value_or(scene), MutationKind::Updaters}};
          },
          [](const R::ClearUpdaters& e) -> std::optional<S> {
            return S{S::Mutate{e.target, MutationKind::Updaters}};
          },
          [](const R::Mutate& e) -> std::optional<S> {
            return S{S::Mutate{e.object, e.kind}};
          },
          [](const R::GenerateTarget& e) -> std::optional<S> {
            // The generated target is logged as a new object of unknown kind, because the recorded
            // effect gives no kind here.
            return S{S::Alloc{KindSet::unknown(), e.target}};
          },
          [](const R::SaveState&) -> std::optional<S> { return std::nullopt; },
          [](const R::CreateAnimation& e) -> std::optional<S> {
            return S{S::CreateAnimation{e.animation, e.state}};
          },
          [](const R::PlayBegin& e) -> std::optional<S> {
            return S{S::PlayBegin{e.duration, e.animations, e.play}};
          },
          [](const R::Suspend& e) -> std::optional<S> { return S{S::Suspend{e.object}}; },
          [](const R::Resume& e) -> std::optional<S> { return S{S::Resume{e.object}}; },
          [](const R::PlayCleanup& e) -> std::optional<S> {
            return S{S::PlayCleanup{e.entries, e.play}};
          },
          [](const R::SetSelfAttr&) -> std::optional<S> { return std::nullopt; },
          [](const R::UnknownMutation& e) -> std::optional<S> {
            return S{S::UnknownMutation{e.objects}};
          },
          [](const R::FixedRemoval&) -> std::optional<S> {
            return S{S::RendererDivergence{
                "fixed-object removal membership diverges between renderers", 2}};
          },
      },
      recorded.value);
}

heap::SceneState initial_scene_state(const std::string& class_name) {
  heap::SceneState scene;
  scene.kind = KindSet::known({class_name});
  scene.elapsed = Num::exact_int(0);
  scene.members_order = TriState::Yes;
  scene.foreground_order = TriState::Yes;
  scene.always_update_mobjects = TriState::No;
  scene.phase = heap::InvocationContext::SceneInit;
  return scene;
}

// Whether `scene_effect` keeps the effect.
bool has_scene_effect(const RecordedEffect& recorded) {
  // Lists exactly the alternatives for which `scene_effect` returns nothing.
  return !std::holds_alternative<RecordedEffect::SaveState>(recorded.value) &&
         !std::holds_alternative<RecordedEffect::SetSelfAttr>(recorded.value);
}

}  // namespace

// Order is kept but dropped effects leave no gap, so a position in `events` is not a position in
// the result.
std::vector<SceneEvent> scene_events(const std::vector<RecordedEvent>& events,
                                     const ObjectId& scene_object) {
  std::vector<SceneEvent> out;
  out.reserve(events.size());
  for (const RecordedEvent& event : events) {
    if (auto effect = scene_effect(event.effect, scene_object)) {
      out.push_back({std::move(*effect), event.site, event.certainty});
    }
  }
  return out;
}

SceneKind scene_kind(const CallableIndex& inputs, const frontend::index::ClassInfo& scene_class) {
  // With an ancestor unresolved, the bases that are listed cannot settle the kind.
  if (!scene_class.ancestors_complete) return SceneKind::Unknown;
  bool three_d = false;
  bool moving = false;
  bool plain = false;
  for (const std::string& base : scene_class.external_ancestors) {
    // Each base counts once, for the first test it passes, so the plain scene test comes last: a
    // base that descends from a specialised scene may also descend from the plain one.
    if (inputs.profile_inherits(base, knowledge::api::kThreeDScene)) {
      three_d = true;
    } else if (inputs.profile_inherits(base, knowledge::api::kMovingCameraScene)) {
      moving = true;
    } else if (inputs.profile_inherits(base, knowledge::api::kScene)) {
      plain = true;
    }
  }
  // Reached when two different bases disagree, one three-dimensional and one with a moving camera;
  // neither kind is preferred.
  if (three_d && moving) return SceneKind::Unknown;
  if (three_d) return SceneKind::ThreeD;
  if (moving) return SceneKind::MovingCamera;
  if (plain) return SceneKind::Scene;
  return SceneKind::Unknown;
}

// Each method gets a fresh `InterpreterContext`, so whatever must outlive a method is handed on
// explicitly: the abstract state, the play counter and the objects held by module globals. The
// recording is shared by reference, which puts the events of all phases in one sequence.
SceneAnalysis analyze_scene_class(const CallableIndex& inputs,
                                  const frontend::index::ClassInfo& scene_class,
                                  const dependency::ShadowedClassMethods* own,
                                  FamilyShortcuts* shortcuts) {
  SceneAnalysis analysis;
  analysis.class_name = scene_class.qualified_name;
  analysis.file = scene_class.file;
  analysis.definition_site =
      AllocationSite{scene_class.file, scene_class.range.start, scene_class.range.end};
  // The scene's identity is the source range of its class statement, with the other parts left
  // empty, so every phase refers to the same object.
  analysis.scene_object =
      ObjectId{{scene_class.file, scene_class.range.start, scene_class.range.end}, {}, {}};
  // The precomputed orders are looked up by qualified name, which does not single out a shadowed
  // class statement; with `own` given, the order is worked out from the class statement itself.
  const mro::MroTable::Entry* known =
      own != nullptr ? nullptr : inputs.scene_orders.find(scene_class.qualified_name);
  if (known != nullptr) {
    analysis.mro = known->classes;
    analysis.mro_incomplete = known->incomplete;
  } else {
    const mro::ProjectMro order =
        own != nullptr ? mro::project_mro_of(inputs.project_index, scene_class)
                       : mro::project_mro(inputs.project_index, scene_class.qualified_name);
    analysis.mro = mro::MroList(order.classes);
    analysis.mro_incomplete = order.incomplete;
  }
  analysis.scene_methods_known = !analysis.mro_incomplete && scene_class.ancestors_complete;
  analysis.kind = scene_kind(inputs, scene_class);

  AbstractState carried;
  carried.heap.join_scene(analysis.scene_object, initial_scene_state(scene_class.qualified_name));
  RunRecording recording;
  std::uint64_t play_counter = 0;
  util::FlatSet<ObjectId> module_held;
  util::FlatSet<std::string> profile_bases;
  for (const std::string& base : scene_class.external_ancestors) profile_bases.insert(base);

  // `m` indexes `kPhases` and `kLifecycleMethods` and is also passed to `first_defining`, so all
  // of them must list the methods in the same order.
  for (std::size_t m = 0; m < kPhases.size(); ++m) {
    const std::string& method = kLifecycleMethods[m];
    std::optional<std::string_view> defining_class;
    if (known != nullptr) {
      defining_class = inputs.scene_orders.first_defining(analysis.mro, m);
    } else {
      // The first class in the order that defines the method wins, as in Python's attribute
      // lookup.
      for (const std::string& cls : analysis.mro) {
        if (exec::mro_definition(inputs, own, cls + "." + method) != nullptr) {
          defining_class = cls;
          break;
        }
      }
    }
    // A method that no project class defines is skipped: the carried state passes through
    // unchanged and `super_calls` gets no entry for it.
    if (!defining_class) continue;
    const dependency::CallableDefinition* definition =
        exec::mro_definition(inputs, own, std::string(*defining_class) + "." + method);
    // Set on the carried state before it is copied, so that `entry` and its snapshot already show
    // the new phase.
    if (heap::SceneState* scene = carried.heap.scene_mut(analysis.scene_object))
      scene->phase = kPhases[m];

    // The heap comes over from the previous method but its locals do not: only `self` is bound.
    // `super_call` is reset so that the exit value speaks for this method alone.
    AbstractState entry = carried;
    entry.locals = Bindings();
    entry.locals.insert_or_assign("self", Value::self_ref());
    entry.super_call = AbstractState::kNo;

    InterpreterContext context;
    context.module_name = definition->module;
    context.scene_object = analysis.scene_object;
    context.mro = analysis.mro;
    context.function_name = method;
    context.current_class = std::string(*defining_class);
    context.inputs = &inputs;
    context.own_class = own;
    context.recording = &recording;
    // Taken from the definition, not from the scene class, since an inherited method may live in
    // another file.
    context.current_file = definition->site.file;
    context.definition_site = definition->site;
    context.outermost_definition = definition;
    context.profile_bases = profile_bases;
    context.play_counter = play_counter;
    context.family_shortcuts = shortcuts;
    // What an earlier lifecycle method stored in a module's global is still there.
    context.module_held = std::move(module_held);

    // Recorded before the body runs, so the log also holds the state on entry.
    exec::record_snapshot(context, entry);
    AbstractState exit = exec::run_to_fixed_point(context, definition->body, entry);
    // The context ends with this iteration, so the counter is read back here; otherwise play
    // ordinals would start again in the next method.
    play_counter = context.play_counter;
    module_held = std::move(context.module_held);
    analysis.super_calls.insert_or_assign(method, exit.super_call);
    exit.locals = Bindings();
    carried = std::move(exit);
  }

  // Translates from a reference and leaves `recording.events` in place, because the counting below
  // still needs the full list.
  analysis.events = scene_events(recording.events, analysis.scene_object);
  analysis.snapshots = std::move(recording.snapshots);
  analysis.plays = std::move(recording.plays);
  {
    // Recorded effects without a scene event drop out: count the kept ones.
    std::vector<std::uint64_t> kept_before(recording.events.size() + 1, 0);
    // `kept_before[i]` is the number of kept effects among the first `i`. For an allocation, a
    // saved state and a scene add it holds 0, 1, 1, 2, so a play recorded after the first two
    // effects changes from 2 events before it to 1.
    for (std::size_t i = 0; i < recording.events.size(); ++i) {
      kept_before[i + 1] =
          kept_before[i] + (has_scene_effect(recording.events[i].effect) ? 1 : 0);
    }
    for (PlayRecord& play : analysis.plays) {
      play.events_before = kept_before[std::min<std::uint64_t>(play.events_before,
                                                                recording.events.size())];
    }
  }
  analysis.updaters = std::move(recording.updaters);
  analysis.updater_removals = std::move(recording.updater_removals);
  analysis.preparation_checks = std::move(recording.preparation_checks);
  analysis.scene_removals = std::move(recording.scene_removals);
  analysis.scene_replaces = std::move(recording.scene_replaces);
  analysis.fixed_membership = std::move(recording.fixed_membership);
  analysis.builder_sites = std::move(recording.builder_sites);
  analysis.summarized_plays = std::move(recording.summarized_plays);
  analysis.inline_fallbacks = std::move(recording.inline_fallbacks);
  // If no lifecycle method was found, this is still the initial scene state.
  analysis.final_heap = std::move(carried.heap);
  analysis.statement_states = std::move(recording.statement_states);
  // The result is kept for the whole run: no spare capacity.
  analysis.events.shrink_to_fit();
  analysis.snapshots.shrink_to_fit();
  analysis.plays.shrink_to_fit();
  analysis.statement_states.shrink_to_fit();
  // `state_before` searches this list by site and expects states of the same site side by side.
  // The stable sort keeps those in the order they were recorded.
  std::stable_sort(
      analysis.statement_states.begin(), analysis.statement_states.end(),
      [](const StatementState& a, const StatementState& b) { return a.site < b.site; });
  // The index stores positions in `snapshots` and their count, so it is built once that list is
  // final.
  analysis.index_snapshots();
  return analysis;
}

// The play's own heap is preferred because it belongs to one call of an inlined helper, whereas
// `state_before` joins the states of every run of the statement.
std::optional<Heap> SceneAnalysis::heap_before(const PlayRecord& play) const {
  if (play.heap_before) return play.heap_before;
  return state_before(play.site.file, play.site.start);
}

// Groups the snapshots by function body, sorts each group by where the snapshot's site ends, and
// links each body to the one enclosing it. `snapshot_in_force` can then use binary searches and a
// walk up the parents instead of testing every snapshot.
void SceneAnalysis::index_snapshots() {
  constexpr std::size_t kNone = SnapshotIndex::kNone;
  std::map<AllocationSite, std::vector<SnapshotIndex::Taken>> by_body;
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    const StateSnapshot& snapshot = snapshots[i];
    // Only a snapshot taken in its body's own file is ever in force.
    if (snapshot.site.file != snapshot.function_site.file) continue;
    by_body[snapshot.function_site].push_back({snapshot.site.end, i});
  }
  SnapshotIndex index;
  for (auto& [body, taken] : by_body) {
    // Comparing with the last file is enough because the map yields its bodies ordered by file.
    // That order also makes the binary search over `files` valid.
    if (index.files.empty() || index.files.back().file != body.file)
      index.files.push_back({body.file, true, {}});
    std::stable_sort(taken.begin(), taken.end(),
                     [](const auto& a, const auto& b) { return a.end < b.end; });
    // Turns `latest` into a running maximum of snapshot positions. With ends 10, 20, 30 and
    // positions 4, 2, 5 it becomes 4, 4, 5, so a lookup at offset 25 reads 4 from the second entry
    // without looking at the first.
    for (std::size_t k = 1; k < taken.size(); ++k)
      taken[k].latest = std::max(taken[k].latest, taken[k - 1].latest);
    index.files.back().bodies.push_back({body.start, body.end, kNone, std::move(taken)});
  }
  for (SnapshotIndex::File& file : index.files) {
    std::vector<SnapshotIndex::Body>& bodies = file.bodies;
    // For equal starts the longer body comes first, so an enclosing body always precedes the
    // bodies inside it and can become their parent.
    std::stable_sort(bodies.begin(), bodies.end(), [](const auto& a, const auto& b) {
      return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    // A stack of the bodies that still reach the current start. A body ending exactly there stays
    // open, since the lookup counts a body's end offset as inside it.
    std::vector<std::size_t> open;
    for (std::size_t b = 0; b < bodies.size(); ++b) {
      while (!open.empty() && bodies[open.back()].end < bodies[b].start) open.pop_back();
      if (!open.empty()) {
        // A body that outlasts its parent breaks the nesting the parent walk depends on, as with 0
        // to 50 and 40 to 60. The file is marked, and lookups in it fall back to the linear scan.
        if (bodies[b].end > bodies[open.back()].end) file.nested = false;
        bodies[b].parent = open.back();
      }
      open.push_back(b);
    }
  }
  index.snapshots = snapshots.size();
  snapshot_index = std::move(index);
}

// The snapshot in force is the last recorded one whose site ends at or before `offset` and whose
// function body contains `offset`, both ends included. The result points into `snapshots`, so it
// is valid only while that vector is unchanged; it is null when nothing qualifies.
const StateSnapshot* SceneAnalysis::snapshot_in_force(source::FileId in_file,
                                                      std::uint32_t offset) const {
  // The direct form of the rule, which the indexed path must match. It runs backwards, so the
  // first hit is the latest recorded.
  const auto scan = [&]() -> const StateSnapshot* {
    for (auto it = snapshots.rbegin(); it != snapshots.rend(); ++it) {
      const AllocationSite& site = it->site;
      const AllocationSite& body = it->function_site;
      if (site.file == in_file && site.end <= offset && body.file == in_file &&
          body.start <= offset && offset <= body.end)
        return &*it;
    }
    return nullptr;
  };
  const SnapshotIndex& index = snapshot_index;
  // A different count means the index was not built for this list. Only the count is compared, so
  // after replacing snapshots in place `index_snapshots` has to be called again.
  if (index.snapshots != snapshots.size()) return scan();
  const auto file = std::lower_bound(
      index.files.begin(), index.files.end(), in_file,
      [](const SnapshotIndex::File& f, source::FileId id) { return f.file < id; });
  if (file == index.files.end() || file->file != in_file) return nullptr;
  if (!file->nested) return scan();
  const std::vector<SnapshotIndex::Body>& bodies = file->bodies;
  const auto after = std::upper_bound(
      bodies.begin(), bodies.end(), offset,
      [](std::uint32_t at, const SnapshotIndex::Body& body) { return at < body.start; });
  std::size_t best = SnapshotIndex::kNone;
  // Starts at the last body that begins at or before `offset`. In a nested file, any other body
  // containing the offset is among its ancestors, so following `parent` misses none.
  for (std::size_t at = after == bodies.begin()
                            ? SnapshotIndex::kNone
                            : static_cast<std::size_t>(after - bodies.begin()) - 1;
       at != SnapshotIndex::kNone; at = bodies[at].parent) {
    const SnapshotIndex::Body& body = bodies[at];
    // Moves on to the parent instead of stopping: an inner function may have ended while the body
    // around it still covers the offset.
    if (offset > body.end) continue;
    const auto ended = std::upper_bound(
        body.taken.begin(), body.taken.end(), offset,
        [](std::uint32_t at_offset, const SnapshotIndex::Taken& t) { return at_offset < t.end; });
    if (ended == body.taken.begin()) continue;
    const std::size_t latest = std::prev(ended)->latest;
    // The highest position wins, not the innermost body, so a snapshot of an outer body recorded
    // later replaces one from an inner body.
    if (best == SnapshotIndex::kNone || latest > best) best = latest;
  }
  return best == SnapshotIndex::kNone ? nullptr : &snapshots[best];
}

// Gives the heap before the innermost recorded statement holding `offset`, joined over all states
// recorded for that statement, or nothing if no statement holds it. A statement's end is exclusive
// here, unlike a body's end in `snapshot_in_force`.
std::optional<Heap> SceneAnalysis::state_before(source::FileId in_file,
                                                std::uint32_t offset) const {
  const auto contains = [&](const AllocationSite& site) {
    return site.file == in_file && site.start <= offset && offset < site.end;
  };
  // Statements of one run do not overlap, so the innermost one holding the offset is the last
  // one starting at or before it that holds it.
  auto it = std::upper_bound(statement_states.begin(), statement_states.end(), offset,
                             [&](std::uint32_t at, const StatementState& s) {
                               // The largest possible end makes the search key sort after the
                               // statements starting at `at`, so those are still considered.
                               return AllocationSite{in_file, at, UINT32_MAX} < s.site;
                             });
  while (it != statement_states.begin()) {
    --it;
    if (it->site.file != in_file) break;
    // Passes over statements that ended earlier. For offset 45 with statements 10 to 60 and 20 to
    // 30, the second is skipped and the first is found.
    if (!contains(it->site)) continue;
    const AllocationSite site = it->site;
    Heap joined = it->heap;
    // The sort put equal sites next to each other and the walk came from behind, so the remaining
    // states of this statement lie directly before `it`.
    for (auto other = it; other != statement_states.begin() && (other - 1)->site == site;) {
      --other;
      joined = Heap::join(other->heap, joined);
    }
    return joined;
  }
  return std::nullopt;
}

}  // namespace vesk::semantic::interpreter
