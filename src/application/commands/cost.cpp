#include "analysis/load_project.hpp"
#include "analysis/project_analysis.hpp"
#include "application/commands.hpp"
#include "application/cost_report.hpp"

namespace vesk::application {

CommandResult cost_command(const std::filesystem::path& path,
                           const std::optional<std::string>& scene) {
  auto project = analysis::load_project({path}, config::ConfigOverrides{});
  if (!project.ok()) return make_err(AppError::load(project.error()));
  const analysis::LoadedProject& loaded = project.value();
  const ProjectAnalysis analysis =
      analyze_project(loaded.sources, loaded.config, loaded.profile, /*with_cost_facts=*/true);
  auto report = render_cost_report(loaded.sources, loaded.config.active_profiles, loaded.profile,
                                   analysis, scene);
  if (!report.ok()) return make_err(std::move(report.error()));
  CommandOutcome outcome;
  outcome.stdout_text = std::move(report.value());
  return outcome;
}

}  // namespace vesk::application
