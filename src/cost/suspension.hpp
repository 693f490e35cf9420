#pragma once

// Whether a play stops an object's updaters: `Animation.begin` suspends the updaters of the whole
// family of the animation's mobject when its `suspend_mobject_updating` holds, which the keyword
// sets (on the animation, through `.animate(...)`, or on the play) and else the animation class's
// default. The cost model's execution proof and the checks that sum a live span ask this one
// question.

#include <optional>
#include <vector>

#include "semantic/heap/heap.hpp"

namespace vesk::semantic::interpreter {
struct PlayRecord;
}

namespace vesk::cost {

// Yes when an animation of the play certainly suspends the object's updaters, Maybe when one
// may, No when none does. `heap` is the state before the play; a target built in the play's own
// arguments is not in it, and its family is read from `later`, which can only tell Maybe. An
// animation the analysis cannot see into, a splat it names nothing of, an animation whose
// suspension is not known and a target known to neither heap may suspend anything they reach.
semantic::heap::TriState play_suspends(const semantic::interpreter::PlayRecord& play,
                                       const semantic::heap::Heap& heap,
                                       const semantic::heap::Heap& later,
                                       const semantic::heap::ObjectId& object);

// The objects of `heap` whose updaters the play may suspend, each family member once: for any
// other object `play_suspends` gives No. None when the play may suspend objects `heap` does not
// show (a target whose family is read from later, an animation or splat the analysis cannot see
// into).
std::optional<std::vector<semantic::heap::ObjectId>> suspension_reach(
    const semantic::interpreter::PlayRecord& play, const semantic::heap::Heap& heap);

}  // namespace vesk::cost
