#pragma once

// What the rules about waits that reproduce one image share: the classes that animate
// themselves every frame, the proof that nothing in a heap can change during a wait, and what a
// scene's part keeps of such a wait for the report.

#include <set>
#include <string>

#include "semantic/heap/heap.hpp"

namespace vesk::frontend {
class ProjectQueries;
}

namespace vesk::rules::performance::static_wait {

using ClassSet = std::set<std::string, std::less<>>;

// The profile's mobject and vmobject classes whose effects register an updater or a per-frame
// callback (a `TracedPath` redraws itself every frame).
ClassSet intrinsic_per_frame_classes(const frontend::ProjectQueries& queries);

// Every object that is or may be in the scene family carries no updater and is of known
// classes, none of them animating itself.
bool static_content(const semantic::heap::Heap& heap, const ClassSet& per_frame_classes);

// A wait found in a scene: its frames are counted in the report, from the cost facts.
struct Wait {
  semantic::heap::AllocationSite site;
  semantic::heap::Num duration;
};

}  // namespace vesk::rules::performance::static_wait
