#pragma once

// Whether an object that carries an updater is drawn or animated while frames render.

#include <vector>

#include "semantic/interpreter/state.hpp"

namespace vesk::rules::lifecycle::ownership {

struct HostTimelineEntry {
  semantic::heap::AllocationSite site;  // the statement after which the snapshot was taken
  semantic::heap::TriState in_family = semantic::heap::TriState::No;
  // Whether a play inside that statement animates the object, itself or inside a group.
  semantic::heap::TriState animated = semantic::heap::TriState::No;
  bool has_updaters = false;
  std::size_t snapshot = 0;  // the snapshot's index in the scene's list
};

// One entry per snapshot of the scene whose heap knows the target, in snapshot order.
std::vector<HostTimelineEntry> updater_host_timeline(
    const semantic::interpreter::SceneAnalysis& scene, const semantic::heap::ObjectId& target);

}  // namespace vesk::rules::lifecycle::ownership
