#include "cost/suspension.hpp"

#include <array>
#include <deque>
#include <set>
#include <utility>

#include "semantic/interpreter/records.hpp"

namespace vesk::cost {

namespace {

using semantic::heap::Heap;
using semantic::heap::ObjectId;
using semantic::heap::TriState;
using semantic::interpreter::PlayAnimation;
using semantic::interpreter::PlayRecord;
using semantic::summaries::SuspendBehavior;

// A splat whose animations the record does not name: a play replayed from a summary.
bool unnamed_splat(const PlayRecord& play) { return play.star_args && play.starred.empty(); }

// The play's own animations, then what its splats pass.
std::array<const std::vector<PlayAnimation>*, 2> begun(const PlayRecord& play) {
  return {&play.animations, &play.starred};
}

// Walks the families of `roots` in `heap` by canonical identity, each object once:
// `visit(object, reached_as_child, has_state)`, which ends the walk by returning true.
template <class Visit>
void walk_families(const Heap& heap, const util::FlatSet<ObjectId>& roots, Visit&& visit) {
  std::set<ObjectId> visited;
  std::deque<std::pair<ObjectId, bool>> queue;  // (object, reached as a child)
  for (const ObjectId& target : roots) queue.emplace_back(heap.canonical_id(target), false);
  while (!queue.empty()) {
    auto [object, child] = std::move(queue.front());
    queue.pop_front();
    if (!visited.insert(object).second) continue;
    const auto* state = heap.get(object);
    if (visit(object, child, state != nullptr)) return;
    if (state == nullptr) continue;
    for (const ObjectId& c : state->children) queue.emplace_back(heap.canonical_id(c), true);
  }
}

// The targets whose updaters the animation may suspend: all but those it surely leaves running.
util::FlatSet<ObjectId> suspended_targets(const semantic::summaries::AnimationState& animation) {
  if (animation.running_targets.empty()) return animation.targets;
  std::vector<ObjectId> out;
  for (const ObjectId& target : animation.targets) {
    if (!animation.running_targets.contains(target)) out.push_back(target);
  }
  return util::FlatSet<ObjectId>::from_sorted(std::move(out));
}

}  // namespace

ObjectId alias_class(ObjectId id) {
  id.cardinality = semantic::heap::Cardinality::Singleton;
  return id;
}

PlaySuspension::PlaySuspension(const PlayRecord& play, const Heap& heap, const Heap& later)
    : anything_(unnamed_splat(play)) {
  // The members of the family `later` gives a target the heap before the play does not know.
  const auto later_family = [&](const ObjectId& object) {
    const ObjectId root = later.canonical_id(object);
    if (later.get(root) == nullptr) {
      anything_ = true;
      return;
    }
    std::set<ObjectId> visited;
    std::deque<ObjectId> queue{root};
    while (!queue.empty()) {
      const ObjectId member = std::move(queue.front());
      queue.pop_front();
      if (!visited.insert(member).second) continue;
      const auto* state = later.get(member);
      if (state == nullptr) continue;
      for (const ObjectId& c : state->children) {
        const ObjectId child = later.canonical_id(c);
        reached_.insert(alias_class(child));
        queue.push_back(child);
      }
    }
  };
  for (const std::vector<PlayAnimation>* animations : begun(play)) {
    // A splat names what it may hold, not what it holds: none of its animations is certain.
    const bool certain = animations == &play.animations;
    for (const PlayAnimation& animation : *animations) {
      if (!animation.state) {
        anything_ = true;
        continue;
      }
      const SuspendBehavior suspend = animation.state->suspend;
      if (suspend == SuspendBehavior::LeavesUpdatersRunning) continue;
      const auto reach = [&](bool targets) {
        return [&, targets](const ObjectId& object, bool child, bool has_state) {
          if (certain && targets && !child && suspend == SuspendBehavior::SuspendsLiveTargets &&
              object.cardinality == semantic::heap::Cardinality::Singleton) {
            certain_.insert(object);
          }
          reached_.insert(alias_class(object));
          if (!has_state && !child) later_family(object);
          return false;
        };
      };
      walk_families(heap, suspended_targets(*animation.state), reach(true));
      walk_families(heap, animation.state->possible_targets, reach(false));
    }
  }
}

TriState PlaySuspension::of(const ObjectId& object) const {
  if (object.cardinality == semantic::heap::Cardinality::Singleton && certain_.contains(object))
    return TriState::Yes;
  if (anything_ || reached_.contains(alias_class(object))) return TriState::Maybe;
  return TriState::No;
}

TriState play_suspends(const PlayRecord& play, const Heap& heap, const Heap& later,
                       const ObjectId& object) {
  return PlaySuspension(play, heap, later).of(object);
}

std::optional<std::vector<ObjectId>> suspension_reach(const PlayRecord& play, const Heap& heap) {
  if (unnamed_splat(play)) return std::nullopt;
  std::vector<ObjectId> out;
  for (const std::vector<PlayAnimation>* animations : begun(play)) {
    for (const PlayAnimation& animation : *animations) {
      if (!animation.state) return std::nullopt;
      if (animation.state->suspend == SuspendBehavior::LeavesUpdatersRunning) continue;
      bool unseen = false;
      const auto reach = [&](const ObjectId& object, bool child, bool has_state) {
        out.push_back(object);
        // Its family is read from the later heap.
        unseen = unseen || (!has_state && !child);
        return unseen;
      };
      walk_families(heap, suspended_targets(*animation.state), reach);
      walk_families(heap, animation.state->possible_targets, reach);
      if (unseen) return std::nullopt;
    }
  }
  return out;
}

}  // namespace vesk::cost
