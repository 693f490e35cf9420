#pragma once

// A project loaded for the machine-readable commands: its sources decoded and parsed, the raw
// bytes they were read from, its configuration and knowledge profile.

#include <filesystem>
#include <vector>

#include "application/command.hpp"
#include "application/outcome.hpp"
#include "config/config.hpp"
#include "knowledge/profile.hpp"
#include "source/source_file.hpp"
#include "static_facts/ids.hpp"
#include "util/result.hpp"

namespace vesk::application {

struct LoadedSources {
  source::SourceManager sources;
  std::vector<static_facts::RawSourceSnapshot> raw_sources;  // aligned with sources.files
  config::Config config;
  knowledge::KnowledgeProfile profile;
};

// The overrides of the render-profile options; every other check option left out.
config::ConfigOverrides profile_overrides(const std::optional<std::string>& profile,
                                          const std::optional<config::Renderer>& renderer,
                                          const std::optional<double>& fps,
                                          const std::optional<Resolution>& resolution);

// Inputs, root, configuration, profile and discovery as `check` does them; then every file read
// before any is decoded. A file that cannot be read is an error ("io error on {}: {}"); one that
// is too large, undecodable or unparsable is loaded with its load error.
Result<LoadedSources, AppError> load_sources_with_raw_bytes(
    const std::vector<std::filesystem::path>& paths, const config::ConfigOverrides& overrides);

}  // namespace vesk::application
