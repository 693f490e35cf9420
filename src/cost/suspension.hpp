#pragma once

// Whether a play stops an object's updaters: `Animation.begin` suspends the updaters of the whole
// family of the animation's mobject when its `suspend_mobject_updating` holds, which the keyword
// sets (on the animation, through `.animate(...)`, or on the play) and else the animation class's
// default. The cost model's execution proof and the checks that sum a live span ask this one
// question.

#include <optional>
#include <set>
#include <vector>

#include "semantic/heap/heap.hpp"

namespace vesk::semantic::interpreter {
struct PlayRecord;
}

namespace vesk::cost {

// An identity as far as `ObjectId::may_alias` tells identities apart: by site and context.
semantic::heap::ObjectId alias_class(semantic::heap::ObjectId id);

// What one play does to the updaters of the objects it may animate, read once for every object
// asked about. `heap` is the state before the play; a target built in the play's own arguments
// is not in it, and its family is read from `later`, which can only tell Maybe.
class PlaySuspension {
 public:
  PlaySuspension(const semantic::interpreter::PlayRecord& play, const semantic::heap::Heap& heap,
                 const semantic::heap::Heap& later);
  // Yes when an animation of the play certainly suspends the object's updaters (`heap`'s
  // canonical identity), Maybe when one may, No when none does. An animation the analysis cannot
  // see into, a splat it names nothing of, an animation whose suspension is not known and a
  // target known to neither heap may suspend anything they reach.
  semantic::heap::TriState of(const semantic::heap::ObjectId& object) const;

 private:
  bool anything_ = false;
  std::set<semantic::heap::ObjectId> certain_;  // the singleton targets surely suspended
  std::set<semantic::heap::ObjectId> reached_;  // the alias classes of every member reached
};

// `PlaySuspension(play, heap, later).of(object)`, for one object.
semantic::heap::TriState play_suspends(const semantic::interpreter::PlayRecord& play,
                                       const semantic::heap::Heap& heap,
                                       const semantic::heap::Heap& later,
                                       const semantic::heap::ObjectId& object);

// The objects of `heap` whose updaters the play may suspend, each family member once an
// animation: for any other object `play_suspends` gives No. None when the play may suspend
// objects `heap` does not show (a target whose family is read from later, an animation or splat
// the analysis cannot see into).
std::optional<std::vector<semantic::heap::ObjectId>> suspension_reach(
    const semantic::interpreter::PlayRecord& play, const semantic::heap::Heap& heap);

}  // namespace vesk::cost
