#include "application/commands.hpp"
#include "application/discovery.hpp"
#include "config/loader.hpp"
#include "config/versions.hpp"
#include "knowledge/registry.hpp"
#include "reporting/coverage.hpp"

namespace vesk::application {

CommandResult coverage_command(const std::vector<std::filesystem::path>& paths,
                               CoverageFormat format) {
  auto inputs = config::loader::resolve_inputs(paths);
  if (!inputs.ok()) return make_err(std::move(inputs).error());
  auto root = config::loader::find_project_root(inputs.value());
  if (!root.ok()) return make_err(std::move(root).error());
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
  if (!files.ok()) return make_err(std::move(files).error());
  // Source loading and the project analysis are not wired yet; until they are, only a project
  // without Python files can be summarized.
  if (!files->empty()) {
    return make_err(AppError::message("the coverage command cannot analyze sources yet"));
  }

  const auto summary =
      reporting::coverage::assemble_coverage(profile->name, config->target_python, {}, {}, 0);
  CommandOutcome outcome;
  outcome.stdout_text = format == CoverageFormat::Json
                            ? reporting::coverage::write_coverage_json(summary)
                            : reporting::coverage::render_coverage_text(summary);
  return outcome;
}

}  // namespace vesk::application
