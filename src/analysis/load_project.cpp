#include "analysis/load_project.hpp"

#include <string>
#include <utility>
#include <variant>

#include "analysis/discovery.hpp"
#include "config/loader.hpp"
#include "config/versions.hpp"
#include "knowledge/registry.hpp"
#include "source/read.hpp"
#include "util/pool.hpp"

namespace vesk::analysis {

namespace {

LoadError message_error(std::string text) { return {LoadError::Message{std::move(text)}}; }

// An input that cannot be walked is named as the user gave it: its canonical form may be another
// name altogether (/dev/stdin is /dev/null, or a pipe, by then).
LoadError named_as_given(LoadError error, const std::vector<std::filesystem::path>& given,
                         const std::vector<std::filesystem::path>& inputs) {
  auto* io = std::get_if<LoadError::Io>(&error.value);
  if (io == nullptr) return error;
  const std::vector<std::filesystem::path> current{"."};
  const auto& named = given.empty() ? current : given;
  for (std::size_t i = 0; i < inputs.size() && i < named.size(); ++i) {
    if (inputs[i] == io->path) {
      io->path = named[i];
      break;
    }
  }
  return error;
}

}  // namespace

Result<ProjectConfiguration, LoadError> load_configuration(
    const std::filesystem::path& root, const config::ConfigOverrides& overrides) {
  auto config = config::loader::load_config(root, overrides);
  if (!config.ok()) return make_err(LoadError{std::move(config).error()});
  auto profile = knowledge::resolve_knowledge_profile(
      config->knowledge_profile.value_or(std::string(knowledge::kDefaultProfileName)));
  if (!profile.ok()) return make_err(LoadError{std::move(profile).error()});
  if (config->declared_manim_version) {
    auto checked = config::check_manim_version(*config->declared_manim_version, profile->name,
                                               profile->manim_version);
    if (!checked.ok()) return make_err(LoadError{std::move(checked).error()});
  }
  return ProjectConfiguration{std::move(config).value(), std::move(profile).value()};
}

std::vector<source::SourceInput> pre_read_sources(const std::vector<std::filesystem::path>& paths) {
  // Independent reads on the worker pool; the results keep the order of the paths.
  return util::parallel_map(paths, [](const std::filesystem::path& path) {
    return source::SourceInput{path, source::read_regular_file(path)};
  });
}

Result<LoadedProject, LoadError> locate_project(const std::vector<std::filesystem::path>& paths,
                                                const config::ConfigOverrides& overrides) {
  auto inputs = config::loader::resolve_inputs(paths);
  if (!inputs.ok()) return make_err(message_error(std::move(inputs).error()));
  auto root = config::loader::find_project_root(inputs.value());
  if (!root.ok()) return make_err(message_error(std::move(root).error()));
  auto configuration = load_configuration(root.value(), overrides);
  if (!configuration.ok()) return make_err(std::move(configuration).error());
  auto files =
      analysis::discover_python_files(inputs.value(), root.value(), configuration->config.exclude);
  if (!files.ok()) return make_err(named_as_given(std::move(files).error(), paths, inputs.value()));

  std::vector<source::SourceInput> listed;
  listed.reserve(files->size());
  for (const std::filesystem::path& file : files.value()) listed.push_back({file, std::nullopt});
  LoadedProject project{
      std::move(inputs).value(),         std::move(root).value(), std::move(configuration->config),
      std::move(configuration->profile), std::move(listed),       {}};
  project.sources.root = project.root;
  return project;
}

Result<LoadedProject, LoadError> prepare_project(const std::vector<std::filesystem::path>& paths,
                                                 const config::ConfigOverrides& overrides) {
  auto project = locate_project(paths, overrides);
  if (!project.ok()) return project;
  read_ahead(project.value());
  return project;
}

void read_ahead(LoadedProject& project) {
  std::vector<std::filesystem::path> files;
  files.reserve(project.pre_read.size());
  for (const source::SourceInput& input : project.pre_read) files.push_back(input.path);
  project.pre_read = pre_read_sources(files);
  // A worker costs about a millisecond to start (its stack, the first huge page of its heap),
  // and the analysis takes about that for each KiB of source: one thread for every 8 KiB, so a
  // project of a few lines runs on the calling thread alone. A project of several files has set
  // the pool up for reading them already.
  constexpr std::size_t kSourceBytesPerThread = std::size_t{8} << 10;
  std::size_t bytes = 0;
  for (const source::SourceInput& input : project.pre_read) {
    bytes += input.bytes ? input.bytes->size() : 0;
  }
  util::fit_worker_pool(bytes / kSourceBytesPerThread + 1);
}

void load_sources(LoadedProject& project, bool keep_pre_read) {
  if (keep_pre_read) {
    project.sources.load_all(project.pre_read);
    return;
  }
  project.sources.load_all_taking(project.pre_read);
  project.pre_read.clear();
  project.pre_read.shrink_to_fit();
}

Result<LoadedProject, LoadError> load_project(const std::vector<std::filesystem::path>& paths,
                                              const config::ConfigOverrides& overrides) {
  auto project = prepare_project(paths, overrides);
  if (!project.ok()) return project;
  load_sources(project.value(), /*keep_pre_read=*/false);
  return project;
}

}  // namespace vesk::analysis
