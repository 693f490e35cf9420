/*
 * Works out what is known of an object's path just before one scene event. It picks the innermost
 * recorded statement around the event, scans back through that statement's earlier events, and
 * reads the heap only if none of them touched the object. The scan is needed because the heap
 * predates the statement and cannot show changes made within it.
 */
#include "rules/rendering/path_state.hpp"

#include <algorithm>

namespace vesk::rules::rendering::path_state {
namespace {

using semantic::heap::AllocationSite;
using semantic::heap::Num;
using semantic::heap::ObjectId;
using semantic::heap::TriState;
using semantic::interpreter::SceneEffect;
using semantic::interpreter::SceneEvent;

// Both ends are inclusive, so a site holds itself.
bool holds(const AllocationSite& outer, const AllocationSite& inner) {
  return outer.file == inner.file && outer.start <= inner.start && inner.end <= outer.end;
}

// The innermost recorded statement that holds `site`.
std::optional<AllocationSite> statement_of(const semantic::interpreter::SceneAnalysis& scene,
                                           const AllocationSite& site) {
  std::optional<AllocationSite> best;
  for (const auto& state : scene.statement_states) {
    if (!holds(state.site, site)) continue;
    // Nested spans narrow the choice in whatever order they come: of 0-100, 20-60 and 30-40, the
    // last wins.
    if (!best || holds(*best, state.site)) best = state.site;
  }
  return best;
}

bool touches(const SceneEvent& event, const ObjectId& object) {
  if (const auto* mutate = std::get_if<SceneEffect::Mutate>(&event.effect.value)) {
    return mutate->object == object;
  }
  if (const auto* unknown = std::get_if<SceneEffect::UnknownMutation>(&event.effect.value)) {
    return std::find(unknown->objects.begin(), unknown->objects.end(), object) !=
           unknown->objects.end();
  }
  return false;
}

// An exact 0 gives Yes, 4 gives No and 0.5 gives Maybe. An interval from 1 to 8 gives No, from 0
// to 8 Maybe, and a missing bound decides nothing.
TriState emptiness(const Num& points) {
  if (points.is_exact()) {
    const double value = points.scalar().to_double();
    if (value <= 0) return TriState::Yes;
    if (value >= 1) return TriState::No;
    return TriState::Maybe;
  }
  if (points.is_interval()) {
    if (points.hi() && *points.hi() <= 0.0) return TriState::Yes;
    if (points.lo() && *points.lo() >= 1.0) return TriState::No;
  }
  return TriState::Maybe;
}

}  // namespace

std::optional<PathFacts> path_facts_at(const semantic::interpreter::SceneAnalysis& scene,
                                       std::size_t event, const ObjectId& object) {
  const AllocationSite& site = scene.events[event].site;
  const auto statement = statement_of(scene, site);
  if (!statement) return std::nullopt;
  // Reading index i - 1 leaves out the event itself and keeps the unsigned counter from wrapping
  // below zero.
  for (std::size_t i = event; i > 0; --i) {
    const SceneEvent& earlier = scene.events[i - 1];
    if (!holds(*statement, earlier.site)) break;
    if (touches(earlier, object)) return std::nullopt;
  }
  const auto heap = scene.state_before(site.file, site.start);
  if (!heap) return std::nullopt;
  const auto* state = heap->get(object);
  if (state == nullptr) return std::nullopt;
  return PathFacts{state->points, state->curves, state->subpaths, emptiness(state->points)};
}

}  // namespace vesk::rules::rendering::path_state
