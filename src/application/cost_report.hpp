#pragma once

// The `cost` command's report: per scene, its plays and waits with durations and frame counts,
// the per-frame callbacks that reach its calls, the constructions that run once per frame, the
// cache keys that grow with the frame count, and the local fork's fast paths per Cairo profile.

#include <optional>
#include <span>
#include <string>

#include "analysis/project_analysis.hpp"
#include "application/outcome.hpp"
#include "util/result.hpp"

namespace vesk::application {

// The report text; an unknown scene argument is an error and nothing is printed.
Result<std::string, AppError> render_cost_report(const source::SourceManager& sources,
                                                 std::span<const config::RenderProfile> profiles,
                                                 const knowledge::KnowledgeProfile& knowledge,
                                                 const ProjectAnalysis& analysis,
                                                 const std::optional<std::string>& scene);

}  // namespace vesk::application
