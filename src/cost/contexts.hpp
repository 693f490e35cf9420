#pragma once

// Per-frame callbacks and the calls they reach. Manim calls some user code once per rendered
// frame: updaters, `always_redraw` factories, the update function of `UpdateFromFunc`, stop
// conditions, the `traced_point_func` of `TracedPath`, and the `interpolate` methods of an
// `Animation` subclass. This finds those callbacks from the call records and the knowledge
// profile alone and follows their calls into project functions, breadth first, up to eight
// steps, so that every call site that runs per frame is known with each chain that reaches it.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "cost/executions.hpp"
#include "cost/facts.hpp"

namespace vesk::frontend {
class ProjectQueries;
}

namespace vesk::cost::contexts {

// The code a callback runs: a project function by qualified name, or a lambda by its range.
struct CallbackTarget {
  std::string function;  // empty for a lambda
  AllocationSite lambda;
  bool operator==(const CallbackTarget&) const = default;
};

struct CallbackContexts {
  // Every call made inside per-frame code, by site id, with each distinct chain that reaches it.
  std::map<SiteId, std::vector<CostSiteRecord>> site_records;
  // Every project function entered from per-frame code, with each distinct chain that enters it.
  std::map<std::string, std::vector<CostSiteRecord>, std::less<>> named_site_records;
  bool operator==(const CallbackContexts&) const = default;
};

// Both maps are empty without a knowledge profile. `scene_registrations`, the calls the scene
// runs modelled as `Scene.add_updater` (`modelled_scene_registrations`), add the scene updaters
// registered through a receiver the call records cannot name (a scene passed to a helper:
// `def install(scene): scene.add_updater(...)`).
CallbackContexts callback_contexts(const source::SourceManager& sources,
                                   const frontend::ProjectQueries& queries,
                                   const std::set<AllocationSite>& scene_registrations = {});

// The scene updaters one scene run registered without a receiver the records name, by site.
void modelled_scene_registrations(const semantic::interpreter::SceneAnalysis& scene,
                                  std::set<AllocationSite>& out);

// What the scenes' execution parts answer for beside their own registrations; empty without a
// knowledge profile.
ExecutionQueries execution_queries(const frontend::ProjectQueries& queries);

// The record's scope when it has one, then the label of each step: the names a finding about a
// per-frame site lists as its state path.
std::vector<std::string> target_names(const CostSiteRecord& record);

}  // namespace vesk::cost::contexts
