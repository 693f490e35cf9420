/*
 * Answers questions about one scene by scanning its recorded events, plays and removals, and
 * changes none of them. Positions returned are indices into `scene.events`, and returned pointers
 * lead into the caller's scene or play, which therefore has to outlive the results. Three-valued
 * facts are narrowed in two directions: the "may" questions count an unknown as yes, while the
 * questions about certainty count it as no.
 */
#include "rules/scene_questions.hpp"

#include <algorithm>
#include <deque>
#include <utility>

#include "cost/durations.hpp"
#include "cost/suspension.hpp"

namespace vesk::rules::scene_questions {

using semantic::heap::TriState;
using semantic::interpreter::SceneEffect;

std::optional<std::size_t> play_begin(const SceneAnalysis& scene, const PlayRecord& play) {
  // `i` stands one past the event looked at, so the unsigned counter stops at 0 without wrapping.
  // Going backwards returns the last begin, which is also the one `play_begins` keeps by
  // overwriting.
  for (std::size_t i = scene.events.size(); i > 0; --i) {
    const auto* begin = std::get_if<SceneEffect::PlayBegin>(&scene.events[i - 1].effect.value);
    if (begin != nullptr && begin->play == play.ordinal) return i - 1;
  }
  return std::nullopt;
}

std::map<std::uint64_t, std::size_t> play_begins(const SceneAnalysis& scene) {
  std::map<std::uint64_t, std::size_t> out;
  for (std::size_t i = 0; i < scene.events.size(); ++i) {
    if (const auto* begin = std::get_if<SceneEffect::PlayBegin>(&scene.events[i].effect.value))
      out.insert_or_assign(begin->play, i);
  }
  return out;
}

std::vector<std::size_t> registrations_before(const SceneAnalysis& scene, const PlayRecord& play) {
  std::vector<std::size_t> out;
  // The count is capped at the events that exist: 5 events before the play in a list of 3 scans
  // indices 0 to 2.
  const std::size_t until = std::min<std::uint64_t>(play.events_before, scene.events.size());
  for (std::size_t i = 0; i < until; ++i) {
    if (std::holds_alternative<SceneEffect::RegisterUpdater>(scene.events[i].effect.value))
      out.push_back(i);
  }
  return out;
}

std::vector<HeldObject> held_objects(const PlayRecord& play) {
  std::vector<HeldObject> out;
  for (const PlayAnimation& animation : play.animations) {
    if (!animation.state) continue;
    for (const ObjectId& target : animation.state->targets)
      out.push_back({&target, &animation, Hold::Target});
    for (const ObjectId& possible : animation.state->possible_targets)
      out.push_back({&possible, &animation, Hold::Possible});
    if (animation.replacement_target)
      out.push_back({&*animation.replacement_target, &animation, Hold::Replacement});
  }
  return out;
}

bool may_animate(const PlayRecord& play, const ObjectId& object) {
  const auto held = held_objects(play);
  return std::any_of(held.begin(), held.end(), [&](const HeldObject& each) {
    // A replacement is what a transform turns its target into, so holding an object that way does
    // not count as animating it.
    return each.hold != Hold::Replacement &&
           ObjectId::may_alias(*each.object, object) != TriState::No;
  });
}

bool renders_frames(const PlayRecord& play) {
  return play.certainty == semantic::heap::Presence::Present &&
         cost::renders_every_frame(play) == TriState::Yes;
}

std::optional<bool> updates_through(const PlayRecord& play, const semantic::heap::Heap& heap,
                                    const semantic::heap::Heap& later, const ObjectId& object) {
  const semantic::heap::ObjectState* state = heap.get(object);
  if (state == nullptr) return std::nullopt;
  // A Maybe in any of the three facts gives false, so false means "not certainly", whereas none
  // means that the object is not in `heap`.
  return state->scene_family == TriState::Yes && state->updaters_kept() == TriState::Yes &&
         cost::play_suspends(play, heap, later, object) == TriState::No;
}

bool may_remove_within(const SceneAnalysis& scene, const AllocationSite& statement,
                       const ObjectId& object) {
  return std::any_of(
      scene.scene_removals.begin(), scene.scene_removals.end(), [&](const auto& removal) {
        const AllocationSite& site = removal.site;
        // The call's range has to lie inside the statement's, with shared ends allowed: a
        // statement at 10 to 50 takes in a call at 20 to 50, but not one at 40 to 60.
        return site.file == statement.file && site.start >= statement.start &&
               site.end <= statement.end &&
               std::any_of(removal.objects.begin(), removal.objects.end(), [&](const ObjectId& id) {
                 return ObjectId::may_alias(id, object) != TriState::No;
               });
      });
}

std::vector<Removal> removals(const SceneAnalysis& scene) {
  // One queue of records per call site, in recording order. If a helper's remove ran twice and
  // left records r1 and r2, its first event takes r1 and its second r2.
  std::map<AllocationSite, std::deque<const SceneRemovalRecord*>> pending;
  for (const SceneRemovalRecord& record : scene.scene_removals)
    pending[record.site].push_back(&record);
  std::vector<Removal> out;
  for (std::size_t i = 0; i < scene.events.size(); ++i) {
    if (!std::holds_alternative<SceneEffect::SceneRemove>(scene.events[i].effect.value)) continue;
    const auto queue = pending.find(scene.events[i].site);
    // An event whose site has no record left is passed over, so callers can rely on `record` being
    // set.
    if (queue == pending.end() || queue->second.empty()) continue;
    out.push_back({i, queue->second.front()});
    queue->second.pop_front();
  }
  return out;
}

}  // namespace vesk::rules::scene_questions
