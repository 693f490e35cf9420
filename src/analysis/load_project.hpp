#pragma once

// The set-up that every command analysing a project shares: input paths, project root,
// configuration, knowledge profile, discovery, and the sources loaded on the worker pool.

#include <filesystem>
#include <vector>

#include "analysis/load_error.hpp"
#include "config/config.hpp"
#include "knowledge/profile.hpp"
#include "source/source_file.hpp"
#include "util/result.hpp"

namespace vesk::analysis {

// The configuration at a project root and the knowledge profile it names (the default profile
// when it names none), its declared manim-version checked against that profile.
struct ProjectConfiguration {
  config::Config config;
  knowledge::KnowledgeProfile profile;
};
Result<ProjectConfiguration, LoadError> load_configuration(
    const std::filesystem::path& root, const config::ConfigOverrides& overrides);

struct LoadedProject {
  std::vector<std::filesystem::path> inputs;  // resolved, canonical
  std::filesystem::path root;
  config::Config config;
  knowledge::KnowledgeProfile profile;
  // The discovered files in order, read ahead; emptied by loading unless asked to keep them.
  std::vector<source::SourceInput> pre_read;
  source::SourceManager sources;  // empty until loaded
};

// Inputs, project root, configuration, knowledge profile and discovery, stopping at the first
// error: `pre_read` lists the discovered files without their bytes.
Result<LoadedProject, LoadError> locate_project(const std::vector<std::filesystem::path>& paths,
                                                const config::ConfigOverrides& overrides);

// Reads every file that locate_project listed ahead of loading (pre_read_sources).
void read_ahead(LoadedProject& project);

// locate_project and the pre-read of every discovered file. Nothing is loaded yet.
Result<LoadedProject, LoadError> prepare_project(const std::vector<std::filesystem::path>& paths,
                                                 const config::ConfigOverrides& overrides);

// Loads the pre-read files on the worker pool, records in discovery order. Without
// `keep_pre_read` each file's bytes move into its record and the pre-read list is released.
void load_sources(LoadedProject& project, bool keep_pre_read);

// prepare_project, then load_sources.
Result<LoadedProject, LoadError> load_project(const std::vector<std::filesystem::path>& paths,
                                              const config::ConfigOverrides& overrides);

// One input per path, in order, with the bytes of every regular file of at most the source
// size limit that could be read. Never fails.
std::vector<source::SourceInput> pre_read_sources(const std::vector<std::filesystem::path>& paths);

}  // namespace vesk::analysis
