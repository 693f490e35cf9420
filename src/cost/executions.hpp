#pragma once

// Which plays and waits provably (or possibly) run each per-frame callback. Each scene is read
// once, as it finishes (`scene_executions`); the callbacks are known only once every scene has
// been read (a scene may register one the call records cannot name), so a scene's part keeps,
// for every callback it could run, the plays that would run it, and `callback_executions`
// takes each callback's parts from every scene in scene order.

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "cost/facts.hpp"
#include "semantic/summaries/facts.hpp"

namespace vesk::semantic::interpreter {
struct PlayRecord;
}

namespace vesk::cost {

// The duration of a play or wait as the cost facts count it.
using PlayDurations = std::function<Num(const semantic::interpreter::PlayRecord&)>;

// The callbacks known before any scene runs that a scene's part answers for beyond the ones it
// registers itself: the calls that may construct an animation with an update function, and the
// animation classes that override an `interpolate` method.
struct ExecutionQueries {
  std::set<AllocationSite> update_function_calls;
  std::set<std::string, std::less<>> interpolating_classes;
};

// One scene's plays and waits for each callback it could run, each list one entry a (scene,
// site, context frames), in that order, the first proven play of each standing for it (else
// its first).
struct SceneExecutions {
  using Entries = ExecutionEntries;
  using CallbackRef = semantic::summaries::CallbackRef;
  // By callback registered on the scene itself / on a mobject (present: registered so).
  std::map<CallbackRef, Entries> scene_updaters;
  std::map<CallbackRef, Entries> mobject_updaters;
  // By the call that constructs the animation (present: one of the scene's plays runs it).
  std::map<AllocationSite, Entries> update_functions;
  // By the play that passes a stop condition.
  std::map<AllocationSite, Entries> stop_conditions;
  // By animation class of `ExecutionQueries::interpolating_classes`.
  std::map<std::string, Entries, std::less<>> interpolations;
  bool operator==(const SceneExecutions&) const = default;
};

// A test's hold on the play tables: the updaters of a scene whose plays each make an entry of
// their own share one table of those entries, and the parts of scenes of distinct names are
// joined whole, where that gives what the proof play by play and the join entry by entry give.
// With `on` false the long ways run; `scenes` counts the scenes read through a table. A run
// without one takes the tables wherever they hold.
struct PlayTables {
  bool on = true;
  std::atomic<std::uint64_t> scenes{0};
};

SceneExecutions scene_executions(const semantic::interpreter::SceneAnalysis& scene,
                                 const ExecutionQueries& queries, const PlayDurations& durations,
                                 PlayTables* tables = nullptr);

// For each per-frame callback, the plays and waits of every scene that run it; `scenes` in
// scene order.
std::map<CallbackKey, ExecutionRecord> callback_executions(
    const std::map<SiteId, std::vector<CostSiteRecord>>& site_records,
    const std::map<std::string, std::vector<CostSiteRecord>, std::less<>>& named_site_records,
    std::span<const SceneExecutions* const> scenes, const PlayTables* tables = nullptr);

}  // namespace vesk::cost
