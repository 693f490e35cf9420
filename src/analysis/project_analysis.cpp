#include "analysis/project_analysis.hpp"

#include <algorithm>

#include "frontend/index/build.hpp"
#include "frontend/queries.hpp"
#include "util/by_place.hpp"
#include "util/invariant.hpp"
#include "util/pool.hpp"

namespace vesk::application {

// Freeing the analysis of a large project part by part, block by block, is a serial stretch at
// the end of every run.
ProjectAnalysis::~ProjectAnalysis() {
  if (!owner_.owns) return;
  util::parallel_invoke(
      [this] {
        util::parallel_clear(semantics.scenes);
        semantics = {};
      },
      [this] { summaries = {}; }, [this] { cost_facts = {}; }, [this] { names = {}; },
      [this] { index = {}; });
}

bool capability_needs_cost_facts(std::string_view capability) {
  return capability == "cost-facts" || capability == "cost-report";
}

RequiredAnalyses required_analyses(const std::set<std::string>& capabilities) {
  if (std::any_of(capabilities.begin(), capabilities.end(),
                  [](const std::string& capability) {
                    return capability_needs_cost_facts(capability);
                  })) {
    return {.needs_semantics = true, .needs_cost_facts = true};
  }
  if (capabilities.contains("lifecycle")) return {.needs_semantics = true};
  return {};
}

ProjectAnalysis index_project(const source::SourceManager& sources, const config::Config& config,
                              const knowledge::KnowledgeProfile& profile) {
  ProjectAnalysis analysis;
  auto [names, index] =
      frontend::index::build_index_and_names(sources, config.source_roots, profile.name_index());
  analysis.index = std::move(index);
  analysis.names = std::move(names);
  return analysis;
}

void analyze_scenes(ProjectAnalysis& analysis, const source::SourceManager& sources,
                    const knowledge::KnowledgeProfile& profile,
                    const semantic::SceneConsumer* consume) {
  analysis.semantics =
      semantic::analyze_project_semantics(sources, analysis.index, analysis.names, &profile,
                                          std::nullopt, std::nullopt, {}, true, consume,
                                          false);
}

namespace {

ProjectAnalysis analyze_semantics(const source::SourceManager& sources,
                                  const config::Config& config,
                                  const knowledge::KnowledgeProfile& profile,
                                  const semantic::SceneConsumer* consume) {
  ProjectAnalysis analysis = index_project(sources, config, profile);
  analyze_scenes(analysis, sources, profile, consume);
  return analysis;
}

}  // namespace

ProjectAnalysis analyze_project(const source::SourceManager& sources, const config::Config& config,
                                const knowledge::KnowledgeProfile& profile,
                                const semantic::SceneConsumer& consume) {
  return analyze_semantics(sources, config, profile, &consume);
}

ProjectAnalysis analyze_project(const source::SourceManager& sources, const config::Config& config,
                                const knowledge::KnowledgeProfile& profile, bool with_cost_facts) {
  ProjectAnalysis analysis = analyze_semantics(sources, config, profile, nullptr);
  if (with_cost_facts) {
    const frontend::ProjectQueries queries(analysis.index, analysis.names, &profile);
    analysis.cost_facts = cost::compute_cost_facts(sources, queries, config.active_profiles,
                                                   analysis.semantics.scenes);
  }
  return analysis;
}

ProjectAnalysis complete_analysis(const source::SourceManager& sources,
                                  std::span<const config::RenderProfile> active_profiles,
                                  const knowledge::KnowledgeProfile& profile, bool run_semantics,
                                  bool run_cost_facts, frontend::index::ProjectIndex index,
                                  frontend::names::NameResolution names,
                                  const std::set<source::FileId>& files,
                                  semantic::summaries::SummaryTable reused_summaries) {
  ProjectAnalysis analysis;
  analysis.index = std::move(index);
  analysis.names = std::move(names);
  if (run_semantics) {
    analysis.semantics =
        semantic::analyze_project_semantics(sources, analysis.index, analysis.names, &profile,
                                            files, files, std::move(reused_summaries));
    analysis.summaries = std::move(analysis.semantics.summaries);
  } else {
    analysis.summaries = std::move(reused_summaries);
  }
  if (run_cost_facts) add_cost_facts(analysis, sources, active_profiles, profile);
  return analysis;
}

void complete_analysis(ProjectAnalysis& analysis, const source::SourceManager& sources,
                       std::span<const config::RenderProfile> active_profiles,
                       const knowledge::KnowledgeProfile& profile, bool run_semantics,
                       bool run_cost_facts, const std::set<source::FileId>& files,
                       semantic::summaries::SummaryTable reused_summaries,
                       const SceneReader& read, bool keep_scenes, bool keep_summaries) {
  VESK_ASSERT(keep_scenes || !run_cost_facts, "the cost facts read the kept scenes");
  if (!run_semantics) {
    analysis.summaries = std::move(reused_summaries);
    if (run_cost_facts) add_cost_facts(analysis, sources, active_profiles, profile);
    return;
  }
  util::ByPlace<semantic::interpreter::SceneAnalysis> kept;
  const semantic::SceneConsumer consume = [&](std::size_t place,
                                              semantic::interpreter::SceneAnalysis&& scene) {
    read(place, scene);
    if (keep_scenes) kept.put(place, std::move(scene));
  };
  analysis.semantics =
      semantic::analyze_project_semantics(sources, analysis.index, analysis.names, &profile,
                                          files, files, std::move(reused_summaries), true,
                                          &consume, keep_summaries);
  analysis.semantics.scenes = kept.take("a scene that was not kept");
  analysis.summaries = std::move(analysis.semantics.summaries);
  if (run_cost_facts) add_cost_facts(analysis, sources, active_profiles, profile);
}

void add_cost_facts(ProjectAnalysis& analysis, const source::SourceManager& sources,
                    std::span<const config::RenderProfile> active_profiles,
                    const knowledge::KnowledgeProfile& profile) {
  const frontend::ProjectQueries queries(analysis.index, analysis.names, &profile);
  analysis.cost_facts =
      cost::compute_cost_facts(sources, queries, active_profiles, analysis.semantics.scenes);
}

std::set<std::string> analyzed_paths(const source::SourceManager& sources,
                                     const std::set<source::FileId>& files) {
  std::set<std::string> paths;
  for (const source::FileId id : files) paths.insert(sources.file(id).display_path);
  return paths;
}

}  // namespace vesk::application
