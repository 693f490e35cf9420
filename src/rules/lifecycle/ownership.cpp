#include "rules/lifecycle/ownership.hpp"

#include <set>

namespace vesk::rules::lifecycle::ownership {

namespace {

using semantic::heap::AllocationSite;
using semantic::heap::Heap;
using semantic::heap::ObjectId;
using semantic::heap::TriState;

bool within(const AllocationSite& inner, const AllocationSite& outer) {
  return inner.file == outer.file && inner.start >= outer.start && inner.end <= outer.end;
}

// Whether the object may belong to the family of `root` (its may-children, transitively).
bool in_may_family(const Heap& heap, const ObjectId& root, const ObjectId& object) {
  const ObjectId wanted = heap.canonical_id(object);
  std::set<ObjectId> visited;
  std::vector<ObjectId> stack{heap.canonical_id(root)};
  while (!stack.empty()) {
    ObjectId id = std::move(stack.back());
    stack.pop_back();
    if (!visited.insert(id).second) continue;
    if (id == wanted && visited.size() > 1) return true;
    if (const auto* state = heap.get(id)) {
      for (const ObjectId& child : state->children) stack.push_back(heap.canonical_id(child));
    }
  }
  return false;
}

}  // namespace

std::vector<HostTimelineEntry> updater_host_timeline(
    const semantic::interpreter::SceneAnalysis& scene, const ObjectId& target) {
  std::vector<HostTimelineEntry> out;
  for (std::size_t i = 0; i < scene.snapshots.size(); ++i) {
    const auto& snapshot = scene.snapshots[i];
    const auto* object = snapshot.heap.get(target);
    if (object == nullptr) continue;
    TriState animated = TriState::No;
    for (const auto& play : scene.plays) {
      if (!within(play.site, snapshot.site)) continue;
      for (const auto& animation : play.animations) {
        if (!animation.state) continue;
        for (const ObjectId& animated_target : animation.state->targets) {
          TriState alias = ObjectId::may_alias(animated_target, target);
          // A member of an animated group is animated with it.
          if (alias == TriState::No && in_may_family(snapshot.heap, animated_target, target))
            alias = TriState::Maybe;
          if (alias == TriState::No) continue;
          if (alias == TriState::Yes && play.certainty == semantic::heap::Presence::Present) {
            animated = TriState::Yes;
          } else if (animated != TriState::Yes) {
            animated = TriState::Maybe;
          }
        }
        // What the animation may animate, through arguments the analysis cannot see into, is
        // possibly animated, never certainly not.
        if (animated != TriState::No) continue;
        for (const ObjectId& possible : animation.state->possible_targets) {
          if (ObjectId::may_alias(possible, target) != TriState::No ||
              in_may_family(snapshot.heap, possible, target)) {
            animated = TriState::Maybe;
            break;
          }
        }
      }
    }
    out.push_back({snapshot.site, object->scene_family, animated, !object->updaters.empty(), i});
  }
  return out;
}

}  // namespace vesk::rules::lifecycle::ownership
