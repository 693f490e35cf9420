#pragma once

// The `cost` command's report: per scene, its plays and waits with durations and frame counts,
// the per-frame callbacks that reach its calls, the constructions that run once per frame, the
// cache keys that grow with the frame count, and the local fork's fast paths per Cairo profile.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/project_analysis.hpp"
#include "application/outcome.hpp"
#include "cost/fork.hpp"
#include "frontend/queries.hpp"
#include "util/result.hpp"

namespace vesk::application {

// What the report reads of one scene: its name and file, its plays and waits with their
// durations, and its fast-path audit.
struct CostReportScene {
  struct Play {
    cost::AllocationSite site;
    cost::Num duration;
    bool is_play = false;  // else a wait
  };
  std::string class_name;
  source::FileId file = 0;
  std::vector<Play> plays;
  std::optional<cost::fork::SceneFastPaths> fast_paths;
};

// Reads each scene into its part of the report as the scene finishes, so the scene can be freed
// at once; scenes may be read on several threads at once.
class CostReportReader {
 public:
  // The queries hold the profile.
  CostReportReader(const frontend::ProjectQueries& queries,
                   std::span<const config::RenderProfile> profiles);
  CostReportScene read(const semantic::interpreter::SceneAnalysis& scene) const;

 private:
  const frontend::ProjectQueries& queries_;
  cost::fork::FastPathAuditor fork_;
};

// The report text over the scenes' parts in scene order, with the analysis's cost facts; an
// unknown scene argument is an error and nothing is printed.
Result<std::string, AppError> render_cost_report(const source::SourceManager& sources,
                                                 std::span<const config::RenderProfile> profiles,
                                                 const knowledge::KnowledgeProfile& knowledge,
                                                 const analysis::ProjectAnalysis& analysis,
                                                 const frontend::ProjectQueries& queries,
                                                 std::span<const CostReportScene> scenes,
                                                 const std::optional<std::string>& scene);

}  // namespace vesk::application
