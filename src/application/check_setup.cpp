/*
 * Turns the arguments of a check into the state it starts from: inputs, project root,
 * configuration, knowledge profile and the bytes of the discovered Python files. prepare_check
 * runs these steps in order, since each needs results of earlier ones, and returns the first error
 * as an AppError. The command-line options enter through config_overrides, and the files are read
 * last, in parallel.
 */
#include "application/check_setup.hpp"

#include "analysis/discovery.hpp"
#include "config/loader.hpp"
#include "config/versions.hpp"
#include "knowledge/registry.hpp"
#include "source/read.hpp"
#include "util/pool.hpp"

namespace vesk::application {

config::ConfigOverrides config_overrides(const CheckArgs& args) {
  config::ConfigOverrides overrides;
  overrides.profile = args.profile;
  overrides.renderer = args.renderer;
  overrides.fps = args.fps;
  // The pair is width first: 1920 by 1080 becomes (1920, 1080). Without the option the override
  // keeps its default.
  if (args.resolution) {
    overrides.resolution = std::pair(args.resolution->width, args.resolution->height);
  }
  overrides.select = args.select;
  overrides.ignore = args.ignore;
  overrides.fail_level = args.fail_level;
  overrides.min_confidence = args.min_confidence;
  return overrides;
}

std::vector<source::SourceInput> pre_read_sources(const std::vector<std::filesystem::path>& paths) {
  // Independent reads on the worker pool; the results keep the order of the paths.
  return util::parallel_map(paths, [](const std::filesystem::path& path) {
    // The outcome of the read is stored beside its path and not examined here, so prepare_check
    // does not stop on it.
    return source::SourceInput{path, source::read_regular_file(path)};
  });
}

Result<CheckSetup, AppError> prepare_check(const CheckArgs& args) {
  auto inputs = config::loader::resolve_inputs(args.paths);
  if (!inputs.ok()) return make_err(AppError::message(std::move(inputs).error()));
  auto root = config::loader::find_project_root(inputs.value());
  if (!root.ok()) return make_err(AppError::message(std::move(root).error()));
  auto config = config::loader::load_config(root.value(), config_overrides(args));
  if (!config.ok()) return make_err(AppError::config(config.error()));

  auto profile = knowledge::resolve_knowledge_profile(
      config->knowledge_profile.value_or(std::string(knowledge::kDefaultProfileName)));
  if (!profile.ok()) return make_err(AppError::knowledge_profile(profile.error()));
  // Runs only for a declared version, and after the profile is resolved, because it is compared
  // with that profile's name and Manim version.
  if (config->declared_manim_version) {
    auto checked = config::check_manim_version(*config->declared_manim_version, profile->name,
                                               profile->manim_version);
    if (!checked.ok()) return make_err(AppError::config(checked.error()));
  }

  auto files = discover_python_files(inputs.value(), root.value(), config->exclude);
  if (!files.ok()) return make_err(AppError::load(files.error()));

  // Moves from the four results, so discovery, which still reads the inputs, root and excludes,
  // has to come before.
  CheckSetup setup{std::move(inputs).value(), std::move(root).value(), std::move(config).value(),
                   std::move(profile).value(), {}};
  setup.sources = pre_read_sources(files.value());
  return setup;
}

}  // namespace vesk::application
