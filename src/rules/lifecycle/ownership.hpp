#pragma once

// Whether an object that carries an updater is drawn or animated while frames render.

#include <map>
#include <utility>
#include <vector>

#include "frontend/queries.hpp"
#include "semantic/interpreter/state.hpp"

namespace vesk::rules::lifecycle::ownership {

struct HostTimelineEntry {
  semantic::heap::AllocationSite site;  // the statement after which the snapshot was taken
  semantic::heap::TriState in_family = semantic::heap::TriState::No;
  // Whether a play inside that statement animates the object, itself or inside a group, or
  // holds it for its frames (a transform's target), which runs its updaters too.
  semantic::heap::TriState animated = semantic::heap::TriState::No;
  bool has_updaters = false;
  std::size_t snapshot = 0;  // the snapshot's index in the scene's list
  // Whether a play inside may have put the object in the scene: Manim adds what it animates.
  bool introduced = false;
};

// Whether the animation may hold its second mobject (`Transform(a, b)`'s `b`) among those it
// updates every frame, though it never adds it to the scene. Without the profile, or for a class
// whose ancestry is not known all the way up, it may.
bool may_hold_second_mobject(const frontend::ProjectQueries& queries,
                             const semantic::interpreter::PlayAnimation& animation);

// One entry per snapshot of the scene whose heap knows the target, in snapshot order.
std::vector<HostTimelineEntry> updater_host_timeline(
    const semantic::interpreter::SceneAnalysis& scene, const semantic::heap::ObjectId& target,
    const frontend::ProjectQueries& queries);

// An entry of a target's timeline that begins a run of entries in which the object is provably
// outside the family and every animation while it carries updaters, and inside which a play
// runs: the snapshot's index and the first such play's index in the scene's list, and whether
// a removal that may remove the object runs inside that entry or a later one of the run. An
// object that may have been in the scene carrying updaters since it last carried none has no
// such run: it left with them on purpose.
struct HostReport {
  std::size_t snapshot = 0;
  std::size_t play = 0;
  bool removed_in_run = false;
  bool operator==(const HostReport&) const = default;
};

// What the walk finds of one target: its reports in snapshot order, and the updaters it carried
// wherever it may have been in the family or animated.
struct HostFindings {
  std::vector<HostReport> reports;
  semantic::heap::UpdaterSet shown_with;
  bool operator==(const HostFindings&) const = default;
};

// What walking the target's `updater_host_timeline` finds.
HostFindings reports_of_timeline(const semantic::interpreter::SceneAnalysis& scene,
                                 const semantic::heap::ObjectId& target,
                                 const frontend::ProjectQueries& queries);

// For each target, what walking its `updater_host_timeline` finds, in one pass over the
// snapshots for all targets, which looks at a target again only where its facts changed or a
// play runs.
std::map<semantic::heap::ObjectId, HostFindings> updater_host_reports(
    const semantic::interpreter::SceneAnalysis& scene,
    const std::vector<semantic::heap::ObjectId>& targets, const frontend::ProjectQueries& queries);

// The scene's objects made by `copy()` of a target, or of such a copy, each with a target it may
// copy. A deep copy keeps the updaters the target carries when it is made.
std::vector<std::pair<semantic::heap::ObjectId, semantic::heap::ObjectId>> copies_of(
    const semantic::interpreter::SceneAnalysis& scene,
    const std::vector<semantic::heap::ObjectId>& targets);

}  // namespace vesk::rules::lifecycle::ownership
