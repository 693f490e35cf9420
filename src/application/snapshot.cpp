/*
 * Takes a project from paths to an analyzed snapshot in two stages. Loading locates the project,
 * reads and hashes its files and then hands them to the loader; building analyzes the sources,
 * derives the dependency graph and then the facts. Failing to locate the project or to build the
 * facts ends the work with an AppError, while a single unreadable file is carried along. The
 * loaded parts are moved from stage to stage and end up owned by the snapshot.
 */
#include "application/snapshot.hpp"


#include "analysis/load_project.hpp"
#include "analysis/project_analysis.hpp"
#include "semantic/dependency/build.hpp"
#include "source/limits.hpp"
#include "source/read.hpp"
#include "util/hash.hpp"

namespace vesk::application {

config::ConfigOverrides profile_overrides(const std::optional<std::string>& profile,
                                          const std::optional<config::Renderer>& renderer,
                                          const std::optional<double>& fps,
                                          const std::optional<Resolution>& resolution) {
  config::ConfigOverrides overrides;
  overrides.profile = profile;
  overrides.renderer = renderer;
  overrides.fps = fps;
  // Repacked as a pair with the width first; without a resolution the override keeps its default
  // state.
  if (resolution) overrides.resolution = std::pair(resolution->width, resolution->height);
  return overrides;
}

Result<LoadedSources, AppError> load_sources_with_raw_bytes(
    const std::vector<std::filesystem::path>& paths, const config::ConfigOverrides& overrides) {
  auto located = analysis::locate_project(paths, overrides);
  if (!located.ok()) return make_err(AppError::load(located.error()));
  analysis::LoadedProject& project = located.value();

  // Every byte is hashed; only what the loader needs to refuse an oversized file is kept.
  std::vector<static_facts::RawSourceSnapshot> raw;
  raw.reserve(project.pre_read.size());
  for (source::SourceInput& input : project.pre_read) {
    // One byte past the limit is enough to tell an oversized file from one of exactly
    // kMaxSourceBytes, while the hash still covers the whole file.
    auto read = source::read_and_hash_regular_file(input.path, source::kMaxSourceBytes + 1);
    if (!read.ok()) {
      // As in `check`: the loader tries again and gives a file it still cannot read its load
      // error, so one such file does not end the command for the whole tree.
      input.bytes.reset();
      // The placeholder keeps `raw` in step with the files: skipping the entry would pair each
      // later file with the bytes and hash of another.
      raw.push_back({std::string(), util::sha256_text("")});
      continue;
    }
    // The copy has to come before the move below, which empties `read->bytes`; the loader and the
    // raw snapshot each need their own.
    input.bytes = read->bytes;
    raw.push_back({std::move(read->bytes), std::move(read->content_hash)});
  }
  analysis::load_sources(project, /*keep_pre_read=*/false);
  return LoadedSources{std::move(project.sources), std::move(raw), std::move(project.config),
                       std::move(project.profile)};
}

Result<ProjectSnapshot, AppError> load_project_snapshot(
    const std::filesystem::path& path, const std::optional<std::string>& profile,
    const std::optional<config::Renderer>& renderer, const std::optional<double>& fps,
    const std::optional<Resolution>& resolution, static_facts::FactsDetail detail) {
  auto loaded =
      load_sources_with_raw_bytes({path}, profile_overrides(profile, renderer, fps, resolution));
  if (!loaded.ok()) return make_err(std::move(loaded).error());
  LoadedSources& project = loaded.value();
  // The profile alone is passed by reference: `loaded` still owns it and outlives the call, while
  // the other parts are moved out.
  return build_project_snapshot(std::move(project.sources), std::move(project.raw_sources),
                                std::move(project.config), project.profile,
                                util::semantic_build_hash(), detail);
}

Result<ProjectSnapshot, AppError> build_project_snapshot(source::SourceManager sources,
                                       std::vector<static_facts::RawSourceSnapshot> raw_sources,
                                       config::Config config,
                                       const knowledge::KnowledgeProfile& knowledge_profile,
                                       std::string_view build_fingerprint,
                                       static_facts::FactsDetail detail) {
  analysis::ProjectAnalysis analysis =
      analysis::analyze_project(sources, config, knowledge_profile);
  const semantic::dependency::CallableDefinitions& callables = analysis.callables(sources);
  const auto& shadowed = analysis.shadowed_methods(sources);
  semantic::dependency::DependencyGraph graph = semantic::dependency::build_dependency_graph(
      sources, config.source_roots, analysis.index, analysis.names, callables, shadowed);
  // Extends the graph built just above, so it has to run second; both passes use the same
  // callables and shadowed methods.
  semantic::dependency::add_semantic_dependencies(graph, analysis.semantics.scenes, callables,
                                                  shadowed);
  // Needs the sources, raw bytes, configuration and analysis intact, so it runs before the moves
  // into the snapshot below.
  auto facts = static_facts::build_static_facts(
      static_facts::StaticFactsInput{sources, raw_sources, config, knowledge_profile, analysis,
                                     build_fingerprint},
      detail);
  if (!facts.ok()) return make_err(AppError::message(std::move(facts).error()));
  return ProjectSnapshot{
      std::move(sources),
      std::move(raw_sources),
      SnapshotAnalysis{std::move(analysis.names), std::move(analysis.semantics)},
      std::move(facts).value(),
      std::move(config),
      std::move(graph),
  };
}

}  // namespace vesk::application
