#include "reporting/coverage.hpp"
#include "analysis/discovery.hpp"
#include "analysis/project_analysis.hpp"
#include "application/commands.hpp"
#include "config/loader.hpp"
#include "config/versions.hpp"
#include "knowledge/registry.hpp"
#include "source/source_file.hpp"

namespace vesk::application {

CommandResult coverage_command(const std::vector<std::filesystem::path>& paths,
                               CoverageFormat format) {
  auto inputs = config::loader::resolve_inputs(paths);
  if (!inputs.ok()) return make_err(AppError::message(std::move(inputs).error()));
  auto root = config::loader::find_project_root(inputs.value());
  if (!root.ok()) return make_err(AppError::message(std::move(root).error()));
  auto config = config::loader::load_config(root.value(), config::ConfigOverrides{});
  if (!config.ok()) return make_err(AppError::config(config.error()));

  auto profile = knowledge::resolve_knowledge_profile(
      config->knowledge_profile.value_or(std::string(knowledge::kDefaultProfileName)));
  if (!profile.ok()) return make_err(AppError::knowledge_profile(profile.error()));
  if (config->declared_manim_version) {
    auto checked = config::check_manim_version(*config->declared_manim_version, profile->name,
                                               profile->manim_version);
    if (!checked.ok()) return make_err(AppError::config(checked.error()));
  }

  auto files = discover_python_files(inputs.value(), root.value(), config->exclude);
  if (!files.ok()) return make_err(AppError::load(files.error()));

  // One file after another on this thread; a file that cannot be analyzed stays in the list.
  source::SourceManager sources;
  sources.root = root.value();
  sources.files.reserve(files->size());
  for (const auto& path : files.value()) {
    sources.files.push_back(source::SourceFile::load(sources.files.size(), sources.root, path));
  }

  const ProjectAnalysis analysis =
      analyze_project(sources, config.value(), profile.value(), /*with_cost_facts=*/false);
  const auto summary = reporting::coverage::collect_coverage(sources, config->target_python,
                                                             profile.value(), analysis);
  CommandOutcome outcome;
  outcome.stdout_text = format == CoverageFormat::Json
                            ? reporting::coverage::write_coverage_json(summary)
                            : reporting::coverage::render_coverage_text(summary);
  return outcome;
}

}  // namespace vesk::application
