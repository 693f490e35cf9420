#pragma once

// What the rules about waits that reproduce one image share: the classes that animate
// themselves every frame, the proof that nothing in a heap can change during a wait, what a
// scene's part keeps of such a wait for the report, and the finding at it.

#include <set>
#include <string>
#include <string_view>

#include "diagnostics/diagnostic.hpp"
#include "semantic/heap/heap.hpp"
#include "util/json.hpp"

namespace vesk::frontend {
class ProjectQueries;
}

namespace vesk::rules {
struct ReportStepContext;
struct RuleMetadata;
}  // namespace vesk::rules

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

// The finding at such a wait of the scene `scene`: the frames it renders (`play_frames`) fill
// the one `{}` of `message` and go in the evidence beside the scene and the rule's own `facts`.
Diagnostic finding(const RuleMetadata& rule, const ReportStepContext& context,
                   const std::string& scene, const Wait& wait, std::string_view message,
                   std::string_view explanation, util::json::Object facts);

}  // namespace vesk::rules::performance::static_wait
