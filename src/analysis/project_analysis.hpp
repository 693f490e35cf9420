#pragma once

// What later stages derive from one loaded project, and which of the expensive stages a check
// run has to compute.

#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "config/config.hpp"
#include "cost/facts.hpp"
#include "frontend/index/project_index.hpp"
#include "frontend/names/resolution.hpp"
#include "semantic/dependency/definitions.hpp"
#include "semantic/interpreter.hpp"
#include "semantic/summaries/table.hpp"
#include "source/source_file.hpp"

// Declared only: the checks read this header, and they learn of the profile only what the query
// layer answers.
namespace vesk::knowledge {
struct KnowledgeProfile;
}

namespace vesk::analysis {

// The analysis of one project, owned by the command that built it and never serialized. Rules,
// coverage, cost, static facts and the source bridge read it. Empty parts mean "not computed".
struct ProjectAnalysis {
  ProjectAnalysis() = default;
  ProjectAnalysis(ProjectAnalysis&&) = default;
  ProjectAnalysis& operator=(ProjectAnalysis&&) = default;
  ~ProjectAnalysis();

  frontend::index::ProjectIndex index;
  frontend::names::NameResolution names;
  semantic::SemanticResults semantics;  // empty when the semantic stage did not run
  // Only the check run keeps any, moved out of `semantics`, for its cache store.
  semantic::summaries::SummaryTable summaries;
  cost::CostFacts cost_facts;  // empty unless asked for

  // The project's callable definitions over `sources`, the sources the index was built from:
  // made at the first question, by whichever stage asks first (the semantic stage, a check, the
  // dependency graph), and shared by the rest. Any number of threads may ask.
  const semantic::dependency::CallableDefinitions& callables(
      const source::SourceManager& sources) const;
  // The methods of the index's shadowed class statements, made with the callables and shared
  // alike.
  const std::vector<semantic::dependency::ShadowedClassMethods>& shadowed_methods(
      const source::SourceManager& sources) const;

 private:
  struct CallablesSlot {
    std::once_flag once;
    std::unique_ptr<const semantic::dependency::CallableDefinitions> table;
    std::vector<semantic::dependency::ShadowedClassMethods> shadowed;
  };
  const CallablesSlot& callables_slot(const source::SourceManager& sources) const;
  std::unique_ptr<CallablesSlot> callables_ = std::make_unique<CallablesSlot>();

  // Cleared in an analysis moved from, which has nothing left to free on the pool.
  struct Owner {
    bool owns = true;
    Owner() = default;
    Owner(Owner&& other) noexcept : owns(std::exchange(other.owns, false)) {}
    Owner& operator=(Owner&& other) noexcept {
      owns = std::exchange(other.owns, false);
      return *this;
    }
  } owner_;
};

struct RequiredAnalyses {
  bool needs_semantics = false;
  bool needs_cost_facts = false;
  bool operator==(const RequiredAnalyses&) const = default;
};

// The stages that the enabled rules' capability names ask for. Cost facts always come with the
// semantic stage; the index and name resolution are built in every run regardless.
RequiredAnalyses required_analyses(const std::set<std::string>& capabilities);
// Whether a rule capability asks for the cost facts.
bool capability_needs_cost_facts(std::string_view capability);

// The whole analysis of a project, for the commands that analyze it in one go (coverage,
// static facts, cost, the snapshots): the index and names, then the semantic stage, whose
// summary table is not kept. Without `read` every scene is kept in `semantics.scenes`; with it
// each goes to `read` as soon as it is finished and is let go.
ProjectAnalysis analyze_project(const source::SourceManager& sources, const config::Config& config,
                                const knowledge::KnowledgeProfile& profile,
                                const semantic::SceneReader* read = nullptr);

// The two steps of `analyze_project`, for a command whose scene readers need the index and the
// names before the first scene: the index and names alone, then the semantic stage into the
// same analysis.
ProjectAnalysis index_project(const source::SourceManager& sources, const config::Config& config,
                              const knowledge::KnowledgeProfile& profile);
void analyze_scenes(ProjectAnalysis& analysis, const source::SourceManager& sources,
                    const knowledge::KnowledgeProfile& profile,
                    const semantic::SceneReader* read);

// The check run's semantic stage into `analysis`, whose index and names are built: restricted
// to `files`, seeded with the summaries reused from the cache, each scene going to `read` as it
// finishes. The scenes are kept in `semantics.scenes` only with `keep_scenes`; without it each
// is freed as soon as it is read. Only the summaries that a call or a fact reads are made;
// `summaries` holds them, with the reused ones, only with `keep_summaries` (the cache store
// reads it). Without `run_semantics` the reused summaries pass through.
void complete_analysis(ProjectAnalysis& analysis, const source::SourceManager& sources,
                       const knowledge::KnowledgeProfile& profile, bool run_semantics,
                       const std::set<source::FileId>& files,
                       semantic::summaries::SummaryTable reused_summaries,
                       const semantic::SceneReader& read, bool keep_scenes, bool keep_summaries);

// The display paths of the analyzed files.
std::set<std::string> analyzed_paths(const source::SourceManager& sources,
                                     const std::set<source::FileId>& files);

}  // namespace vesk::analysis
