#pragma once

// The questions a check asks of one scene's records, whether it reads the scene as it finishes
// (`SceneContext::scene()`) or each of the kept scenes: where a play begins among the events,
// the events of one kind, which event a call recorded, which objects a play holds, whether it
// runs an object's updaters and what a statement removes. A check
// asks these rather than walking `events`, `plays` or `scene_removals` itself for them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "semantic/interpreter/state.hpp"

namespace vesk::rules::scene_questions {

using semantic::heap::AllocationSite;
using semantic::heap::ObjectId;
using semantic::interpreter::PlayAnimation;
using semantic::interpreter::PlayRecord;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::SceneEvent;
using semantic::interpreter::SceneRemovalRecord;

// Where the play's begin stands among the scene's events; none for a wait, which records no
// event of its own (`PlayRecord::events_before` places it), and for a play not begun. A play's
// ordinal is its own in the run, so it begins once (else: its last begin).
std::optional<std::size_t> play_begin(const SceneAnalysis& scene, const PlayRecord& play);
// The same for every play at once, by ordinal.
std::map<std::uint64_t, std::size_t> play_begins(const SceneAnalysis& scene);
// The positions of the updater registrations recorded before the play or wait was called.
std::vector<std::size_t> registrations_before(const SceneAnalysis& scene, const PlayRecord& play);

// An event of the scene whose effect is an `Effect`, with its position and that effect.
template <class Effect>
struct EventOf {
  std::size_t index = 0;
  const SceneEvent* event = nullptr;
  const Effect* effect = nullptr;
};
// Every event whose effect is an `Effect`, in event order; with `certain`, only those on every
// path. A view over the events, read as it is walked.
template <class Effect>
class EventsOf {
 public:
  class iterator {
   public:
    iterator(const std::vector<SceneEvent>& events, bool certain, std::size_t index)
        : events_(&events), index_(index), certain_(certain) {
      settle();
    }
    EventOf<Effect> operator*() const {
      const SceneEvent& event = (*events_)[index_];
      return {index_, &event, std::get_if<Effect>(&event.effect.value)};
    }
    iterator& operator++() {
      ++index_;
      settle();
      return *this;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    void settle() {
      for (; index_ < events_->size(); ++index_) {
        const SceneEvent& event = (*events_)[index_];
        if (std::holds_alternative<Effect>(event.effect.value) &&
            (!certain_ || event.certainty == semantic::heap::Presence::Present))
          return;
      }
    }
    const std::vector<SceneEvent>* events_;
    std::size_t index_;
    bool certain_;
  };

  EventsOf(const std::vector<SceneEvent>& events, bool certain)
      : events_(events), certain_(certain) {}
  iterator begin() const { return iterator(events_, certain_, 0); }
  iterator end() const { return iterator(events_, certain_, events_.size()); }
  bool empty() const { return begin() == end(); }

 private:
  const std::vector<SceneEvent>& events_;
  bool certain_;
};
template <class Effect>
EventsOf<Effect> events_of(const SceneAnalysis& scene, bool certain = false) {
  return EventsOf<Effect>(scene.events, certain);
}

// The first event the call at `site` recorded whose effect is an `Effect` and `matches(event,
// effect)`; none when there is none. `Effect` may be `SceneEvent`, for any effect.
template <class Effect, class Matches>
std::optional<std::size_t> first_event_at(const SceneAnalysis& scene, const AllocationSite& site,
                                          Matches&& matches) {
  for (std::size_t i = 0; i < scene.events.size(); ++i) {
    const SceneEvent& event = scene.events[i];
    if (!(event.site == site)) continue;
    if constexpr (std::is_same_v<Effect, SceneEvent>) {
      if (matches(event, event)) return i;
    } else if (const auto* effect = std::get_if<Effect>(&event.effect.value)) {
      if (matches(event, *effect)) return i;
    }
  }
  return std::nullopt;
}
template <class Effect>
std::optional<std::size_t> first_event_at(const SceneAnalysis& scene, const AllocationSite& site) {
  return first_event_at<Effect>(scene, site, [](const SceneEvent&, const auto&) { return true; });
}

// How a play's animation holds an object: as a target it animates; as an object it may animate
// through arguments the analysis cannot see into; as the mobject a transform turns it into.
enum class Hold : std::uint8_t { Target, Possible, Replacement };

struct HeldObject {
  const ObjectId* object = nullptr;
  const PlayAnimation* animation = nullptr;
  Hold hold = Hold::Target;
};

// The objects the play's animations hold, animation by animation, each animation's targets,
// then its possible targets, then its replacement; an animation whose state is unknown holds
// none the analysis can name.
std::vector<HeldObject> held_objects(const PlayRecord& play);

// Whether the play may animate the object: one of its animations' targets or possible targets
// may be it.
bool may_animate(const PlayRecord& play, const ObjectId& object);

// Whether the play is on every path and surely renders frame after frame
// (`cost::renders_every_frame`: a static wait renders one frozen frame).
bool renders_frames(const PlayRecord& play);
// Whether a play that `renders_frames` runs the object's updaters through every frame: the object
// is certainly in the scene family in `heap` (the state before the play), its updaters are surely
// still attached there (`ObjectState::updaters_kept`), and the play certainly does not suspend
// them (`cost::play_suspends`; a target built in the play's own arguments is looked up in
// `later`). None when `heap` does not hold the object. Which heap, and
// what a play that leaves it unknown does, is the caller's: MLP219, MLP220.
std::optional<bool> updates_through(const PlayRecord& play, const semantic::heap::Heap& heap,
                                    const semantic::heap::Heap& later, const ObjectId& object);

// Whether a `Scene.remove` call inside the statement at `statement` may remove the object.
bool may_remove_within(const SceneAnalysis& scene, const AllocationSite& statement,
                       const ObjectId& object);

// A `Scene.remove` event with the record its call made, which holds the objects' parents.
struct Removal {
  std::size_t event = 0;
  const SceneRemovalRecord* record = nullptr;
};
// Every removal event that has its record, in event order. A call records its record, then its
// event, so a site's records belong in order to its events: a removal run twice (in a helper
// called twice) has one record a run.
std::vector<Removal> removals(const SceneAnalysis& scene);

}  // namespace vesk::rules::scene_questions
