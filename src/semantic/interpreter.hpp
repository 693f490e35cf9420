#pragma once

// The semantic part of a project's analysis: every scene class interpreted, the project's log
// of helper calls evaluated through summaries, and the summaries' return facts.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "semantic/dependency/definitions.hpp"
#include "semantic/interpreter/state.hpp"
#include "semantic/summaries/table.hpp"

namespace vesk::source {
struct SourceManager;
}
namespace vesk::frontend::index {
struct ProjectIndex;
}
namespace vesk::frontend::names {
struct NameResolution;
}
namespace vesk::knowledge {
struct KnowledgeProfile;
}

namespace vesk::semantic {

struct SemanticResults {
  // One per analyzed scene class, in the order of the class names; their fallbacks moved out.
  std::vector<interpreter::SceneAnalysis> scenes;
  // The fallbacks of all scenes, sorted by site, callee and reason, each once.
  std::vector<interpreter::InlineFallback> inline_fallbacks;
  // Of the summaries named as a module's name (`module.name`), the only way they are read.
  std::map<std::string, summaries::ReturnFact, std::less<>> return_facts;
  std::map<heap::AllocationSite, summaries::ReturnFact> lambda_facts;
  summaries::SummaryTable summaries;

  bool operator==(const SemanticResults&) const = default;
};

// Reads each finished scene (its updaters scanned, its fallbacks moved out) with its place in
// the order of `SemanticResults::scenes`, on the thread that ran it: several calls may run at
// once, in no set order.
using SceneReader =
    std::function<void(std::size_t place, const interpreter::SceneAnalysis& scene)>;

// What the semantic stage reads besides the project, and how it runs.
struct SemanticOptions {
  // The project's callable definitions (`dependency::callable_definitions` of the same sources
  // and index), which the stage only reads; null: made for this run alone.
  const dependency::CallableDefinitions* definitions = nullptr;
  // The methods of the index's shadowed class statements (`dependency::shadowed_class_methods`
  // of the same sources and index); null: made for this run alone.
  const std::vector<dependency::ShadowedClassMethods>* shadowed = nullptr;
  // Only the scene classes of these files are interpreted (every one, when absent).
  std::optional<std::set<source::FileId>> scene_files{};
  // `supplied_summaries` stand for the files outside `summary_files` and are used only together
  // with it; without it every summary is made afresh.
  std::optional<std::set<source::FileId>> summary_files{};
  summaries::SummaryTable supplied_summaries{};
  // On the worker pool; without it on this thread alone, with the same result.
  bool parallel = true;
  // Each scene goes to `read` as soon as it is finished and is kept in `scenes` only with
  // `keep_scenes`, so that otherwise the results held at once are those of the scenes in
  // progress; without a reader every scene is kept.
  const SceneReader* read = nullptr;
  bool keep_scenes = false;
  // Without it a summary is made only when a call or a fact reads it, and `summaries` comes
  // back empty unless `keep_read_summaries`: then it holds the summaries made and the supplied
  // ones.
  bool keep_summaries = true;
  bool keep_read_summaries = false;
};

// Interprets every scene class of the index as `options` say. Never fails.
SemanticResults analyze_project_semantics(const source::SourceManager& sources,
                                          const frontend::index::ProjectIndex& index,
                                          const frontend::names::NameResolution& names,
                                          const knowledge::KnowledgeProfile* profile,
                                          SemanticOptions options = {});

}  // namespace vesk::semantic
