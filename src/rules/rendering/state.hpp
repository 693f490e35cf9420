#pragma once

// What the rendering rules over the scene interpretation share: the snapshot in force at a
// place of a scene's run and the call record of a recorded site.

#include <cstdint>

#include "semantic/interpreter/state.hpp"

namespace vesk::frontend::names {
struct CallSite;
}

namespace vesk::rules {
struct RuleContext;
}

namespace vesk::rules::rendering::state {

// The last snapshot of the scene taken in `file` at or before `offset` by the body that holds
// `offset`; null when there is none.
const semantic::interpreter::StateSnapshot* snapshot_in_force(
    const semantic::interpreter::SceneAnalysis& scene, source::FileId file, std::uint32_t offset);

// The first call record whose file and range are the site's; null when none is.
const frontend::names::CallSite* call_at(const RuleContext& context,
                                         const semantic::heap::AllocationSite& site);

}  // namespace vesk::rules::rendering::state
