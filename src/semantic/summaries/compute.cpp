#include "semantic/summaries/compute.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "frontend/names/resolution.hpp"
#include "semantic/interpreter/callbacks.hpp"
#include "semantic/summaries/summarize.hpp"
#include "util/invariant.hpp"
#include "util/pool.hpp"

namespace vesk::semantic::summaries {

namespace {

constexpr int kRecursivePasses = 3;

MethodSummary start_summary(const std::string& name,
                            const dependency::CallableDefinition& definition) {
  MethodSummary summary;
  summary.qualified_name = name;
  summary.file = definition.site.file;
  summary.params = summary_params(*definition.parameters);
  summary.returns = ReturnValue::unknown();
  summary.return_fact = ReturnFact{};
  summary.converged = true;
  return summary;
}

}  // namespace

void iterate_recursive_component(const Component& component,
                                 const interpreter::CallableIndex& inputs, SummaryTable& table) {
  for (const std::string& member : component) {
    const auto it = inputs.definitions.find(member);
    VESK_ASSERT(it != inputs.definitions.end(), "no entry found for key");
    table.insert(start_summary(member, it->second));
  }
  for (int pass = 0; pass < kRecursivePasses; ++pass) {
    bool changed = false;
    for (const std::string& member : component) {
      MethodSummary fresh = summarize_function(inputs, member);
      const auto entry = table.summaries.find(member);
      if (entry != table.summaries.end() && entry->second == fresh) continue;
      table.insert(std::move(fresh));
      changed = true;
    }
    if (!changed) return;
  }
  for (const std::string& member : component) {
    const auto definition = inputs.definitions.find(member);
    const auto entry = table.summaries.find(member);
    if (definition == inputs.definitions.end() || entry == table.summaries.end()) continue;
    mark_not_converged(entry->second, definition->second.site);
  }
}

SummaryTable compute_summaries(const source::SourceManager&,
                               const frontend::index::ProjectIndex& index,
                               const frontend::names::NameResolution& names,
                               const knowledge::KnowledgeProfile* profile,
                               const dependency::CallableDefinitions& definitions,
                               const std::optional<std::set<source::FileId>>& files,
                               SummaryTable seed, bool parallel) {
  SummaryTable table = std::move(seed);
  std::erase_if(table.summaries,
                [&](const auto& entry) { return !definitions.contains(entry.first); });

  std::vector<std::string> targets;
  NameSet target_set;
  for (const auto& [name, definition] : definitions) {
    if (files && !files->contains(definition.site.file)) continue;
    targets.push_back(name);
    target_set.insert(name);
  }
  for (const std::string& name : targets) table.summaries.erase(name);

  const CallGraph graph = build_call_graph(names.call_sites, target_set);
  const std::vector<Component> components = strongly_connected_components(targets, graph);
  const std::vector<std::set<std::size_t>> edges = condense(components, graph);

  // One index over the table for the whole computation: it reads the table as it grows, and no
  // job of a level needs what its own level writes.
  const interpreter::CallableIndex inputs =
      interpreter::build_callable_index(index, names, profile, definitions, table);

  // A level is every component whose callees are all done; counting the callees still pending
  // finds it without rescanning the components left, so long chains stay linear.
  std::vector<std::size_t> pending(components.size(), 0);
  std::vector<std::vector<std::size_t>> callers(components.size());
  for (std::size_t id = 0; id < components.size(); ++id) {
    pending[id] = edges[id].size();
    for (const std::size_t callee : edges[id]) callers[callee].push_back(id);
  }
  std::vector<std::size_t> ready;
  for (std::size_t id = 0; id < components.size(); ++id) {
    if (pending[id] == 0) ready.push_back(id);
  }
  std::size_t done = 0;
  while (!ready.empty()) {
    std::vector<std::size_t> jobs;
    for (const std::size_t id : ready) {
      if (!is_recursive_component(components[id], graph)) jobs.push_back(id);
    }
    const auto summarize_job = [&](std::size_t id) {
      return summarize_function(inputs, components[id].front());
    };
    std::vector<MethodSummary> results;
    if (parallel && jobs.size() > 1) {
      results = util::parallel_map(std::span<const std::size_t>(jobs), summarize_job);
    } else {
      results.reserve(jobs.size());
      for (const std::size_t id : jobs) results.push_back(summarize_job(id));
    }
    for (MethodSummary& summary : results) table.insert(std::move(summary));
    for (const std::size_t id : ready) {
      if (is_recursive_component(components[id], graph))
        iterate_recursive_component(components[id], inputs, table);
    }
    done += ready.size();
    std::vector<std::size_t> next;
    for (const std::size_t id : ready) {
      for (const std::size_t caller : callers[id]) {
        if (--pending[caller] == 0) next.push_back(caller);
      }
    }
    std::sort(next.begin(), next.end());
    ready = std::move(next);
  }
  VESK_ASSERT(done == components.size(), "SCC condensation graph must be acyclic");
  return table;
}

}  // namespace vesk::semantic::summaries
