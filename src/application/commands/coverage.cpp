/*
 * Loads the given paths, analyses their scenes and renders one coverage summary as JSON or text. A
 * callback reduces each scene to a small entry during the analysis, and the summary is then
 * collected from those entries together with the analysis itself.
 */
#include <vector>

#include "analysis/load_project.hpp"
#include "analysis/project_analysis.hpp"
#include "application/commands.hpp"
#include "reporting/coverage.hpp"
#include "util/by_place.hpp"

namespace vesk::application {

CommandResult coverage_command(const std::vector<std::filesystem::path>& paths,
                               CoverageFormat format) {
  auto project = analysis::load_project(paths, config::ConfigOverrides{});
  if (!project.ok()) return make_err(AppError::load(project.error()));
  const analysis::LoadedProject& loaded = project.value();

  // A scene's entry is all the report reads of it: each scene is let go once it has one.
  util::ByPlace<reporting::coverage::SceneCoverage> entries;
  // The callback holds references to `loaded` and `entries`, so both are declared before the
  // analysis that calls it.
  const semantic::SceneReader read = [&](std::size_t place,
                                         const semantic::interpreter::SceneAnalysis& scene) {
    entries.put(place, reporting::coverage::scene_coverage(loaded.sources, scene));
  };
  const analysis::ProjectAnalysis analysis =
      analysis::analyze_project(loaded.sources, loaded.config, loaded.profile, &read);
  // The entries are taken only here, after the analysis has returned and no more can be put.
  const auto summary = reporting::coverage::collect_coverage(
      loaded.sources, loaded.config.target_python, loaded.profile, analysis,
      entries.take("a scene without its coverage entry"), loaded.config.source_roots);
  CommandOutcome outcome;
  outcome.stdout_text = format == CoverageFormat::Json
                            ? reporting::coverage::write_coverage_json(summary)
                            : reporting::coverage::render_coverage_text(summary);
  return outcome;
}

}  // namespace vesk::application
