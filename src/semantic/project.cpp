/*
 * Runs the semantic analysis of a project in phases: function summaries, then one interpreter run
 * per selected scene class, then facts about updaters, functions and lambdas. The summaries come
 * first because the callable index that each scene run reads is built from them. Scene runs may go
 * in parallel, and what they produce is merged afterwards into one `SemanticResults`.
 */
#include <algorithm>
#include <span>

#include "frontend/index/project_index.hpp"
#include "frontend/names/call_records.hpp"
#include "frontend/names/resolution.hpp"
#include "semantic/dependency/definitions.hpp"
#include "semantic/interpreter.hpp"
#include "semantic/interpreter/callback_facts.hpp"
#include "semantic/interpreter/callbacks.hpp"
#include "semantic/interpreter/scene.hpp"
#include "semantic/summaries/compute.hpp"
#include "util/pool.hpp"

namespace vesk::semantic {

SemanticResults analyze_project_semantics(
    const source::SourceManager& sources, const frontend::index::ProjectIndex& index,
    const frontend::names::NameResolution& names, const knowledge::KnowledgeProfile* profile,
    const std::optional<std::set<source::FileId>>& scene_files,
    const std::optional<std::set<source::FileId>>& summary_files,
    summaries::SummaryTable supplied_summaries, bool parallel) {
  SemanticResults results;
  const dependency::CallableDefinitions definitions =
      dependency::callable_definitions(sources, index);
  // The summaries the cache supplied stand for the files outside the filter; without a filter
  // every summary is computed afresh.
  results.summaries = summaries::compute_summaries(
      sources, index, names, profile, definitions, summary_files,
      summary_files ? std::move(supplied_summaries) : summaries::SummaryTable{}, parallel);
  const interpreter::CallableIndex inputs =
      interpreter::build_callable_index(index, names, profile, definitions, results.summaries);

  // Pointers into `index.classes`, which must stay unchanged during the scene runs. A name with no
  // class entry is skipped. Without `scene_files` no class is filtered out, while an empty set
  // there selects none.
  std::vector<const frontend::index::ClassInfo*> scene_classes;
  for (const std::string& name : index.scene_classes) {
    const auto it = index.classes.find(name);
    if (it == index.classes.end()) continue;
    if (scene_files && !scene_files->contains(it->second.file)) continue;
    scene_classes.push_back(&it->second);
  }
  // Shared by both branches below; the parallel one calls it from several threads, so it must not
  // write to `results`.
  const auto analyze = [&](const frontend::index::ClassInfo* scene_class) {
    return interpreter::analyze_scene_class(inputs, *scene_class);
  };
  if (parallel) {
    results.scenes = util::parallel_map(
        std::span<const frontend::index::ClassInfo* const>(scene_classes), analyze);
  } else {
    for (const auto* scene_class : scene_classes) results.scenes.push_back(analyze(scene_class));
  }

  for (interpreter::SceneAnalysis& scene : results.scenes) {
    std::move(scene.inline_fallbacks.begin(), scene.inline_fallbacks.end(),
              std::back_inserter(results.inline_fallbacks));
    scene.inline_fallbacks.clear();
  }
  // `std::unique` drops only adjacent duplicates, so the sort has to come first: B, A, B becomes
  // A, B, B and then A, B.
  std::stable_sort(results.inline_fallbacks.begin(), results.inline_fallbacks.end());
  results.inline_fallbacks.erase(
      std::unique(results.inline_fallbacks.begin(), results.inline_fallbacks.end()),
      results.inline_fallbacks.end());

  // Updater bodies are scanned after every scene has run, on this thread.
  const interpreter::callbacks::LambdaMap lambdas =
      interpreter::callbacks::collect_lambdas(sources);
  for (interpreter::SceneAnalysis& scene : results.scenes) {
    for (interpreter::UpdaterRegistration& registration : scene.updaters) {
      registration.facts = interpreter::callbacks::resolve_callback(
          inputs, lambdas, !registration.target.has_value(), registration.updater.callback);
    }
  }

  for (const auto& [name, summary] : results.summaries.summaries)
    results.return_facts.emplace(name, summary.return_fact);
  // Lambda facts do not come from the summary table: each is made here from the classification of
  // what the lambda returns, with the other two parts set to No.
  for (const auto& [site, lambda] : lambdas) {
    results.lambda_facts.emplace(
        site, summaries::ReturnFact{
                  interpreter::callbacks::classify_lambda_return(inputs, site.file, *lambda),
                  heap::TriState::No, heap::TriState::No});
  }
  return results;
}

}  // namespace vesk::semantic
