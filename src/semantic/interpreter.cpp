#include <algorithm>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>

#include "frontend/index/project_index.hpp"
#include "frontend/index/scene_statements.hpp"
#include "frontend/names/call_records.hpp"
#include "frontend/names/resolution.hpp"
#include "semantic/dependency/definitions.hpp"
#include "semantic/interpreter.hpp"
#include "semantic/interpreter/callable_index.hpp"
#include "semantic/interpreter/callback_facts.hpp"
#include "semantic/interpreter/scene.hpp"
#include "semantic/summaries/compute.hpp"
#include "util/pool.hpp"

namespace vesk::semantic {

namespace {

// A scene class statement, and the methods of its own when a later statement rebinds its name.
using SceneJob =
    std::pair<const frontend::index::ClassInfo*, const dependency::ShadowedClassMethods*>;

// Every scene class statement of `scene_files` (every file's, when absent), in the order of the
// class names: an earlier statement of a name that a later one rebinds is a scene of its own,
// run with its own methods (its entry of `shadowed`), just before the later one.
std::vector<SceneJob> scene_jobs(const frontend::index::ProjectIndex& index,
                                 const std::optional<std::set<source::FileId>>& scene_files,
                                 const std::vector<dependency::ShadowedClassMethods>& shadowed) {
  std::vector<SceneJob> jobs;
  for (const auto& [cls, at] : frontend::index::scene_statements(index)) {
    if (scene_files && !scene_files->contains(cls->file)) continue;
    jobs.emplace_back(cls, at ? &shadowed[*at] : nullptr);
  }
  return jobs;
}

// Interprets each job's scene into `results.scenes` as `options` say; the fallbacks of all
// scenes are sorted, each once. A scene is finished once its updater bodies are scanned and its
// fallbacks moved out.
void run_scenes(const interpreter::CallableIndex& inputs,
                const interpreter::callbacks::LambdaMap& lambdas, std::span<const SceneJob> jobs,
                const SemanticOptions& options, SemanticResults& results) {
  std::vector<std::vector<interpreter::InlineFallback>> fallbacks(jobs.size());
  const auto finish = [&](std::size_t i) {
    interpreter::SceneAnalysis scene =
        interpreter::analyze_scene_class(inputs, *jobs[i].first, jobs[i].second);
    fallbacks[i] = std::move(scene.inline_fallbacks);
    scene.inline_fallbacks.clear();
    for (interpreter::UpdaterRegistration& registration : scene.updaters) {
      registration.facts = interpreter::callbacks::resolve_callback(
          inputs, lambdas, !registration.target.has_value(), registration.updater.callback);
    }
    return scene;
  };
  const SceneReader* read = options.read;
  const bool keep = read == nullptr || options.keep_scenes;
  const auto run = [&](std::size_t i) {
    interpreter::SceneAnalysis scene = finish(i);
    if (read != nullptr) (*read)(i, scene);
    if (keep) results.scenes[i] = std::move(scene);
  };
  if (keep) results.scenes.resize(jobs.size());
  if (options.parallel) {
    // Longest first, by the class's length in the source: a long scene started last would run
    // on alone after the others are done.
    std::vector<std::size_t> order(jobs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto length = [&](std::size_t i) {
      const frontend::ByteRange& range = jobs[i].first->range;
      return range.end - range.start;
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return length(a) > length(b); });
    util::parallel_for(order.size(), [&](std::size_t k) { run(order[k]); });
  } else {
    for (std::size_t i = 0; i < jobs.size(); ++i) run(i);
  }

  for (std::vector<interpreter::InlineFallback>& list : fallbacks) {
    std::move(list.begin(), list.end(), std::back_inserter(results.inline_fallbacks));
  }
  std::stable_sort(results.inline_fallbacks.begin(), results.inline_fallbacks.end());
  results.inline_fallbacks.erase(
      std::unique(results.inline_fallbacks.begin(), results.inline_fallbacks.end()),
      results.inline_fallbacks.end());
}

using Lambda = std::pair<const heap::AllocationSite, const python::Lambda*>;

// What each lambda of `lambdas` returns, in their order.
std::vector<heap::TriState> lambda_returns(const interpreter::CallableIndex& inputs,
                                           std::span<const Lambda* const> lambdas,
                                           bool parallel) {
  const auto lambda_return = [&](const Lambda* entry) {
    return interpreter::callbacks::classify_lambda_return(inputs, entry->first.file,
                                                          *entry->second);
  };
  std::vector<heap::TriState> out;
  if (parallel) {
    out = util::parallel_map(lambdas, lambda_return);
  } else {
    for (const Lambda* entry : lambdas) out.push_back(lambda_return(entry));
  }
  return out;
}

// The return facts of the summaries of `results`: a return fact is looked up as a module's
// name, so a name whose owner is no module needs none.
void add_return_facts(const interpreter::CallableIndex& inputs,
                      const frontend::index::ProjectIndex& index, bool parallel,
                      SemanticResults& results) {
  std::vector<std::string_view> returning;
  for (const auto& [name, summary] : results.summaries.summaries) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    if (index.module_names.contains(std::string_view(name).substr(0, dot)))
      returning.push_back(name);
  }
  const auto return_fact = [&](std::string_view name) {
    const summaries::MethodSummary* summary = inputs.summary(name);
    return summary->return_fact;
  };
  std::vector<summaries::ReturnFact> facts;
  if (parallel) {
    facts = util::parallel_map(returning, return_fact);
  } else {
    for (const std::string_view name : returning) facts.push_back(return_fact(name));
  }
  for (std::size_t i = 0; i < returning.size(); ++i)
    results.return_facts.emplace_hint(results.return_facts.end(), returning[i], facts[i]);
}

}  // namespace

SemanticResults analyze_project_semantics(const source::SourceManager& sources,
                                          const frontend::index::ProjectIndex& index,
                                          const frontend::names::NameResolution& names,
                                          const knowledge::KnowledgeProfile* profile,
                                          SemanticOptions options) {
  SemanticResults results;
  std::optional<dependency::CallableDefinitions> own_definitions;
  if (options.definitions == nullptr)
    own_definitions.emplace(dependency::callable_definitions(sources, index));
  const dependency::CallableDefinitions& definitions =
      options.definitions != nullptr ? *options.definitions : *own_definitions;
  const bool parallel = options.parallel;
  const bool keep_summaries = options.keep_summaries;
  // The summaries the cache supplied stand for the files outside the filter; without a filter
  // every summary is computed afresh.
  if (options.summary_files) results.summaries = std::move(options.supplied_summaries);
  // One index serves the summaries, which it reads as they are filled in, and the scenes; it is
  // built while the call graph is.
  std::optional<interpreter::CallableIndex> built;
  std::optional<summaries::SummaryPlan> plan;
  const auto build_index = [&] {
    built.emplace(
        interpreter::build_callable_index(index, names, profile, definitions, results.summaries));
  };
  const auto make_plan = [&] {
    plan.emplace(definitions, names, options.summary_files, results.summaries);
  };
  if (parallel) {
    util::parallel_invoke(build_index, make_plan);
  } else {
    build_index();
    make_plan();
  }
  const interpreter::CallableIndex& inputs = *built;
  // Without a reader of the whole table, only the summaries that a call or a fact reads are
  // made: most scene methods are inlined and their summaries never replayed.
  if (keep_summaries) {
    plan->run(inputs, parallel);
    plan.reset();
  } else {
    plan->serve(inputs);
  }

  std::optional<std::vector<dependency::ShadowedClassMethods>> own_shadowed;
  if (options.shadowed == nullptr)
    own_shadowed.emplace(dependency::shadowed_class_methods(sources, index));
  const std::vector<dependency::ShadowedClassMethods>& shadowed =
      options.shadowed != nullptr ? *options.shadowed : *own_shadowed;
  const std::vector<SceneJob> jobs = scene_jobs(index, options.scene_files, shadowed);
  const interpreter::callbacks::LambdaMap lambdas =
      interpreter::callbacks::collect_lambdas(sources);
  run_scenes(inputs, lambdas, jobs, options, results);

  std::vector<const Lambda*> lambda_list;
  lambda_list.reserve(lambdas.size());
  for (const Lambda& entry : lambdas) lambda_list.push_back(&entry);
  const std::vector<heap::TriState> returns = lambda_returns(inputs, lambda_list, parallel);
  add_return_facts(inputs, index, parallel && !keep_summaries, results);
  if (!keep_summaries) {
    if (options.keep_read_summaries) plan->keep_made();
    plan.reset();
    if (!options.keep_read_summaries) results.summaries = {};
  }
  for (std::size_t i = 0; i < lambda_list.size(); ++i) {
    results.lambda_facts.emplace_hint(
        results.lambda_facts.end(), lambda_list[i]->first,
        summaries::ReturnFact{returns[i], heap::TriState::No, heap::TriState::No});
  }
  return results;
}

}  // namespace vesk::semantic
