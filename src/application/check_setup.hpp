#pragma once

#include <filesystem>
#include <vector>

#include "application/command.hpp"
#include "application/outcome.hpp"
#include "config/config.hpp"
#include "knowledge/profile.hpp"
#include "source/source_file.hpp"
#include "util/result.hpp"

namespace vesk::application {

// What the check run has gathered before any source is analyzed.
struct CheckSetup {
  std::vector<std::filesystem::path> inputs;  // resolved, canonical
  std::filesystem::path root;
  config::Config config;
  knowledge::KnowledgeProfile profile;
  std::vector<source::SourceInput> sources;  // the discovered files, pre-read, in order
};

// The options that configuration loading reads.
config::ConfigOverrides config_overrides(const CheckArgs& args);

// Inputs, project root, configuration, knowledge profile, the declared manim-version against
// it, discovery and the pre-read, stopping at the first error.
Result<CheckSetup, AppError> prepare_check(const CheckArgs& args);

// One input per path, in order, with the bytes of every regular file of at most the source
// size limit that could be read. Never fails.
std::vector<source::SourceInput> pre_read_sources(const std::vector<std::filesystem::path>& paths);

}  // namespace vesk::application
