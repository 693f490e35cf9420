/*
 * Passes the lookup straight to the scene analysis and hands its pointer back unchanged, so a
 * caller must test for null.
 */
#include "rules/rendering/state.hpp"

namespace vesk::rules::rendering::state {

using semantic::heap::AllocationSite;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::StateSnapshot;

const StateSnapshot* snapshot_in_force(const SceneAnalysis& scene, source::FileId file,
                                       std::uint32_t offset) {
  return scene.snapshot_in_force(file, offset);
}

}  // namespace vesk::rules::rendering::state
