#include <fmt/format.h>

#include <optional>
#include <vector>

#include "analysis/load_project.hpp"
#include "analysis/project_analysis.hpp"
#include "application/commands.hpp"
#include "application/cost_report.hpp"
#include "application/unfound_scenes.hpp"
#include "cost/facts.hpp"
#include "reporting/report.hpp"
#include "util/by_place.hpp"

namespace vesk::application {

namespace {

// A file that could not be analysed contributes no scenes, so the report alone would pass for
// a complete one: each such file is reported as `check` reports it, and the command fails.
void report_unanalysed(const source::SourceManager& sources, CommandOutcome& outcome) {
  std::vector<rules::Diagnostic> unanalysed;
  for (const source::SourceFile& file : sources.files) {
    if (file.load_error) unanalysed.push_back(*file.load_error);
  }
  if (unanalysed.empty()) return;
  outcome.stderr_text =
      reporting::render_concise(unanalysed) +
      fmt::format("vesk: error: {} could not be analysed\n",
                  unanalysed.size() == 1 ? std::string("1 file")
                                         : fmt::format("{} files", unanalysed.size()));
  outcome.exit_code = 2;
}

}  // namespace

CommandResult cost_command(const std::filesystem::path& path,
                           const std::optional<std::string>& scene) {
  auto project = analysis::load_project({path}, config::ConfigOverrides{});
  if (!project.ok()) return make_err(AppError::load(project.error()));
  const analysis::LoadedProject& loaded = project.value();
  // The cost facts and the report read each scene as it finishes: what they keep of it is
  // small, and the scene is freed at once.
  analysis::ProjectAnalysis analysis =
      analysis::index_project(loaded.sources, loaded.config, loaded.profile);
  const auto& profiles = loaded.config.active_profiles;
  const frontend::ProjectQueries queries(analysis.index, analysis.names, &loaded.profile);
  cost::CostFactsBuilder facts(loaded.sources, queries, profiles);
  const CostReportReader reader(queries, profiles);
  util::ByPlace<CostReportScene> parts;
  const semantic::SceneReader read = [&](std::size_t place,
                                         const semantic::interpreter::SceneAnalysis& scene) {
    facts.add(place, scene);
    parts.put(place, reader.read(scene));
  };
  analysis::analyze_scenes(analysis, loaded.sources, loaded.profile, &read);
  analysis.cost_facts = facts.finish();
  const std::vector<CostReportScene> scenes =
      parts.take("a scene without its part of the cost report");
  auto report =
      render_cost_report(loaded.sources, profiles, loaded.profile, analysis, queries, scenes,
                         scene);
  std::vector<std::string> found;
  for (const CostReportScene& s : scenes) found.push_back(s.class_name);
  std::optional<std::string> hint =
      unfound_scene_hint(loaded.sources, loaded.config.source_roots, queries, found, scene,
                         UnfoundSceneAdvice::Cost)
          .text;
  if (!report.ok()) {
    AppError error = std::move(report.error());
    error.hint = std::move(hint);
    return make_err(std::move(error));
  }
  CommandOutcome outcome;
  outcome.stdout_text = std::move(report.value());
  report_unanalysed(loaded.sources, outcome);
  if (hint) {
    outcome.stderr_text = outcome.stderr_text.value_or("") +
                          fmt::format("vesk: hint: {}\n", *hint);
  }
  return outcome;
}

}  // namespace vesk::application
