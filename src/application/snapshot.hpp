#pragma once

// A project loaded for the machine-readable commands: its sources decoded and parsed, the raw
// bytes they were read from, its configuration and knowledge profile.

#include <filesystem>
#include <vector>

#include "application/command.hpp"
#include "application/outcome.hpp"
#include "config/config.hpp"
#include "frontend/names/resolution.hpp"
#include "knowledge/profile.hpp"
#include "semantic/dependency/graph.hpp"
#include "semantic/interpreter.hpp"
#include "source/source_file.hpp"
#include "static_facts/document.hpp"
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
// before any is decoded. A file that cannot be read, is too large, undecodable or unparsable is
// loaded with its load error; one that cannot be read has the raw content hash of no bytes.
Result<LoadedSources, AppError> load_sources_with_raw_bytes(
    const std::vector<std::filesystem::path>& paths, const config::ConfigOverrides& overrides);

// What a snapshot keeps of its analysis: the project index and cost facts are not kept.
struct SnapshotAnalysis {
  frontend::names::NameResolution names;
  semantic::SemanticResults semantics;
};

// One analyzed state of a project, built once and never changed. `raw_sources` is aligned with
// `sources.files`; the facts and the dependency graph (structural and semantic edges) are
// derived from exactly these sources and this configuration.
struct ProjectSnapshot {
  source::SourceManager sources;
  std::vector<static_facts::RawSourceSnapshot> raw_sources;
  SnapshotAnalysis analysis;
  static_facts::StaticFacts static_facts;
  config::Config config;
  semantic::dependency::DependencyGraph dependency_graph;
};

// Loads the one file or directory `path` exactly as `static-facts` loads its inputs, then builds
// its snapshot; the knowledge profile is released once the snapshot is built. `detail` says
// whether the facts keep the whole document or only what a change report quotes of it.
Result<ProjectSnapshot, AppError> load_project_snapshot(
    const std::filesystem::path& path, const std::optional<std::string>& profile,
    const std::optional<config::Renderer>& renderer, const std::optional<double>& fps,
    const std::optional<Resolution>& resolution,
    static_facts::FactsDetail detail = static_facts::FactsDetail::Document);

// Analyzes loaded sources (without cost facts) into a snapshot. Fails only when the facts
// document, written to temporary files past its memory budget, cannot be read back. Tests pin
// the build fingerprint, which every ID of the facts digests.
Result<ProjectSnapshot, AppError> build_project_snapshot(
    source::SourceManager sources, std::vector<static_facts::RawSourceSnapshot> raw_sources,
    config::Config config, const knowledge::KnowledgeProfile& knowledge_profile,
    std::string_view build_fingerprint = util::semantic_build_hash(),
    static_facts::FactsDetail detail = static_facts::FactsDetail::Document);

}  // namespace vesk::application
