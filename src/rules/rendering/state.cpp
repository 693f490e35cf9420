#include "rules/rendering/state.hpp"

namespace vesk::rules::rendering::state {

using semantic::heap::AllocationSite;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::StateSnapshot;

const StateSnapshot* snapshot_in_force(const SceneAnalysis& scene, source::FileId file,
                                       std::uint32_t offset) {
  for (auto it = scene.snapshots.rbegin(); it != scene.snapshots.rend(); ++it) {
    const AllocationSite& site = it->site;
    const AllocationSite& body = it->function_site;
    if (site.file == file && site.end <= offset && body.file == file && body.start <= offset &&
        offset <= body.end)
      return &*it;
  }
  return nullptr;
}

}  // namespace vesk::rules::rendering::state
