/*
 * Builds the analysis of a loaded project in two steps and frees it on the worker pool. The index
 * and names come first; the semantic stage reads both, so it must run on an analysis that already
 * has them. One-go commands go through analyze_project, while complete_analysis does the second
 * step for a run that reuses summaries. Both semantic paths draw on the callable definitions and
 * shadowed methods, which are made once per analysis and shared. Capability names decide
 * beforehand which stages are worth running.
 */
#include "analysis/project_analysis.hpp"

#include <algorithm>

#include "frontend/index/build.hpp"
#include "knowledge/profile.hpp"
#include "util/pool.hpp"

namespace vesk::analysis {

// Freeing the analysis of a large project part by part, block by block, is a serial stretch at
// the end of every run.
ProjectAnalysis::~ProjectAnalysis() {
  // A moved-from analysis has passed its parts on, so its destructor starts no pool work.
  if (!owner_.owns) return;
  util::parallel_invoke(
      [this] {
        // The scenes are cleared in parallel first, so the reset below has only the rest of the
        // semantic results to free.
        util::parallel_clear(semantics.scenes);
        semantics = {};
      },
      [this] { summaries = {}; }, [this] { cost_facts = {}; }, [this] { names = {}; },
      [this] { index = {}; }, [this] { callables_.reset(); });
}

const ProjectAnalysis::CallablesSlot& ProjectAnalysis::callables_slot(
    const source::SourceManager& sources) const {
  // One flag guards both members, so a caller never sees the table without the shadowed methods.
  // Only the first call's `sources` is used; later calls get the stored result whatever they pass.
  // If the making throws, the flag stays unset and the next call tries again.
  std::call_once(callables_->once, [&] {
    callables_->table = std::make_unique<const semantic::dependency::CallableDefinitions>(
        semantic::dependency::callable_definitions(sources, index));
    callables_->shadowed = semantic::dependency::shadowed_class_methods(sources, index);
  });
  return *callables_;
}

const semantic::dependency::CallableDefinitions& ProjectAnalysis::callables(
    const source::SourceManager& sources) const {
  return *callables_slot(sources).table;
}

const std::vector<semantic::dependency::ShadowedClassMethods>& ProjectAnalysis::shadowed_methods(
    const source::SourceManager& sources) const {
  return callables_slot(sources).shadowed;
}

bool capability_needs_cost_facts(std::string_view capability) {
  return capability == "cost-facts" || capability == "cost-report";
}

RequiredAnalyses required_analyses(const std::set<std::string>& capabilities) {
  // Tested before "lifecycle" because it asks for more: {"lifecycle", "cost-report"} must set both
  // flags, not just needs_semantics.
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
                    const semantic::SceneReader* read) {
  // Asking for the definitions here fills the shared slot if nobody has yet. The slot lives on the
  // heap, so these pointers do not depend on where the analysis object itself sits.
  analysis.semantics =
      semantic::analyze_project_semantics(sources, analysis.index, analysis.names, &profile,
                                          {.definitions = &analysis.callables(sources),
                                           .shadowed = &analysis.shadowed_methods(sources),
                                           .read = read,
                                           .keep_summaries = false});
}

ProjectAnalysis analyze_project(const source::SourceManager& sources, const config::Config& config,
                                const knowledge::KnowledgeProfile& profile,
                                const semantic::SceneReader* read) {
  ProjectAnalysis analysis = index_project(sources, config, profile);
  analyze_scenes(analysis, sources, profile, read);
  return analysis;
}

void complete_analysis(ProjectAnalysis& analysis, const source::SourceManager& sources,
                       const knowledge::KnowledgeProfile& profile, bool run_semantics,
                       const std::set<source::FileId>& files,
                       semantic::summaries::SummaryTable reused_summaries,
                       const semantic::SceneReader& read, bool keep_scenes, bool keep_summaries) {
  // The semantic results stay as they were and `read` is never called.
  if (!run_semantics) {
    analysis.summaries = std::move(reused_summaries);
    return;
  }
  // The caller's `keep_summaries` goes to `keep_read_summaries`; `keep_summaries` itself stays
  // false here.
  analysis.semantics =
      semantic::analyze_project_semantics(sources, analysis.index, analysis.names, &profile,
                                          {.definitions = &analysis.callables(sources),
                                           .shadowed = &analysis.shadowed_methods(sources),
                                           .scene_files = files,
                                           .summary_files = files,
                                           .supplied_summaries = std::move(reused_summaries),
                                           .read = &read,
                                           .keep_scenes = keep_scenes,
                                           .keep_summaries = false,
                                           .keep_read_summaries = keep_summaries});
  // Moved rather than copied, so the table is not held twice; readers must look in
  // `analysis.summaries` from here on.
  analysis.summaries = std::move(analysis.semantics.summaries);
}

// Files that share a display path give one entry, so the result can be smaller than `files`.
std::set<std::string> analyzed_paths(const source::SourceManager& sources,
                                     const std::set<source::FileId>& files) {
  std::set<std::string> paths;
  for (const source::FileId id : files) paths.insert(sources.file(id).display_path);
  return paths;
}

}  // namespace vesk::analysis
