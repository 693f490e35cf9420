#pragma once

// What the rendering rules over the scene interpretation share: the snapshot in force at a
// place of a scene's run.

#include <cstdint>

#include "semantic/interpreter/state.hpp"

namespace vesk::rules::rendering::state {

// The last snapshot of the scene taken in `file` at or before `offset` by the body that holds
// `offset`; null when there is none.
const semantic::interpreter::StateSnapshot* snapshot_in_force(
    const semantic::interpreter::SceneAnalysis& scene, source::FileId file, std::uint32_t offset);

}  // namespace vesk::rules::rendering::state
