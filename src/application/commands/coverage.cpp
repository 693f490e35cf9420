#include "reporting/coverage.hpp"
#include "analysis/load_project.hpp"
#include "analysis/project_analysis.hpp"
#include "application/commands.hpp"

namespace vesk::application {

CommandResult coverage_command(const std::vector<std::filesystem::path>& paths,
                               CoverageFormat format) {
  auto project = analysis::load_project(paths, config::ConfigOverrides{});
  if (!project.ok()) return make_err(AppError::load(project.error()));
  const analysis::LoadedProject& loaded = project.value();

  const ProjectAnalysis analysis =
      analyze_project(loaded.sources, loaded.config, loaded.profile, /*with_cost_facts=*/false);
  const auto summary = reporting::coverage::collect_coverage(
      loaded.sources, loaded.config.target_python, loaded.profile, analysis,
      loaded.config.source_roots);
  CommandOutcome outcome;
  outcome.stdout_text = format == CoverageFormat::Json
                            ? reporting::coverage::write_coverage_json(summary)
                            : reporting::coverage::render_coverage_text(summary);
  return outcome;
}

}  // namespace vesk::application
