// The name-resolution pass: one more walk of every module against the finished index.

#include "frontend/names/resolution.hpp"

#include <algorithm>
#include <limits>
#include <memory>

#include "frontend/index/project_index.hpp"
#include "frontend/index/search_folders.hpp"
#include "frontend/names/imports.hpp"
#include "frontend/names/walker.hpp"
#include "frontend/pool_runs.hpp"
#include "knowledge/profile.hpp"
#include "source/source_file.hpp"
#include "util/invariant.hpp"
#include "util/pool.hpp"
#include "util/prefault.hpp"
#include "util/slices.hpp"

namespace vesk::frontend::names {

namespace {

// Walks the modules in order, appending their call sites to `call_sites`: a call's index is the
// count of records appended before it.
void resolve_modules(std::span<const source::ParsedModule> modules,
                     const index::ProjectIndex& index, const index::ModuleRuns& runs,
                     const knowledge::ProfileNameIndex& profile_names, RecordStore& store,
                     CallSink& call_sites) {
  const IndexLookup lookup(index);
  const BindingTable no_bindings;
  const BindingTable manim_star = manim_star_bindings(profile_names.exports);
  ModuleWalker::MethodMemo method_memo;
  for (const auto& [name, cls] : index.classes) {
    for (const auto& [method, range] : cls.methods) method_memo.defined_methods.insert(method);
  }
  for (const auto& parsed : modules) {
    const auto record = index.module_paths.find(parsed.id);
    if (record == index.module_paths.end()) continue;
    const BindingTable* fallback = &no_bindings;
    bool star = false;
    const auto module = index.modules.find(record->second.name);
    if (module != index.modules.end() && module->second.file == parsed.id) {
      fallback = &module->second.bindings;
      star = module->second.unresolved_star_import;
    }
    ModuleWalker walker({profile_names.exports, manim_star, lookup, record->second, *parsed.file,
                         parsed.id, store, runs.folders_of(parsed.id)},
                        index, *fallback, star, method_memo, call_sites);
    ScopeStack scopes(&no_bindings, false);
    walker.visit_statements(parsed.module->body, scopes);
  }
}

// What one run of modules gives when resolved on its own: call indexes count from the run's
// first call.
struct RunResult {
  CallUses uses;
  std::vector<std::pair<source::FileId, ModuleNames>> tables;
  std::unique_ptr<RecordStore> store;
  // The run's records, first written into its slice of the project's list, which has room for
  // one per call use; any beyond that go to the slice's rest.
  util::ListSlice<CallSite> calls;
};

NameResolution resolve_in_runs(const source::SourceManager& sources,
                               const index::ProjectIndex& index,
                               const knowledge::ProfileNameIndex& profile_names) {
  const std::vector<source::ParsedModule> modules = sources.parsed_modules();
  const index::ModuleRuns& renders = index.renders;
  // Runs of 64 KiB of source at least: each collects and walks into a record store of its own.
  // The walks wait for every run's collection, so both loops take as long as their longest run:
  // a few large runs left most workers idle.
  auto runs =
      split_runs(std::span(modules), std::size_t{64} << 10,
                 [](const source::ParsedModule& parsed) { return parsed.file->text.size(); });
  auto results =
      util::parallel_map(std::span(runs), [&](const std::span<const source::ParsedModule>& run) {
        RunResult out;
        // A run holds a few thousand arguments and texts: small blocks and a small first text
        // table, since the unused part of larger ones is resident all the same wherever the
        // allocator hands out huge pages.
        out.store = std::make_unique<RecordStore>(std::size_t{64} << 10);
        collect_uses_and_names(run, *out.store, out.uses, out.tables);
        return out;
      });

  // The call uses count the calls the walk records, so the runs write their records straight
  // into the project's list, each into its own slice: no run keeps a list of its own to be
  // copied over.
  NameResolution resolution;
  std::size_t slots = 0;
  for (auto& run : results) {
    run.calls.start = slots;
    slots += run.uses.size();
  }
  resolution.call_sites.reserve(slots);
  util::advise_huge_pages(resolution.call_sites.data(),
                          resolution.call_sites.capacity() * sizeof(CallSite));
  util::prefault_on_pool(resolution.call_sites.data(), slots * sizeof(CallSite));
  resolution.call_sites.resize(slots);
  util::parallel_for(runs.size(), [&](std::size_t i) {
    RunResult& run = results[i];
    CallSink sink(std::span(resolution.call_sites).subspan(run.calls.start, run.uses.size()),
                  run.calls.rest);
    resolve_modules(runs[i], index, renders, profile_names, *run.store, sink);
    run.calls.filled = sink.filled();
  });
  // A run that recorded another count than its uses leaves its slice part empty or a rest:
  // the runs are then closed up.
  const bool exact = std::all_of(results.begin(), results.end(), [](const RunResult& run) {
    return run.calls.filled == run.uses.size() && run.calls.rest.empty();
  });
  if (!exact) util::close_up(resolution.call_sites, results, &RunResult::calls);
  VESK_ASSERT(resolution.call_sites.size() < std::numeric_limits<std::uint32_t>::max() - 1,
              "too many call sites");

  // Joined in run order, which is FileId order: each run's call indexes shifted past the calls
  // of the runs before it, each run on the pool apart.
  util::parallel_for(results.size(), [&](std::size_t i) {
    RunResult& run = results[i];
    const std::uint64_t offset = run.calls.start;
    if (offset == 0) return;
    run.store->shift_call_results(offset);
    for (auto& site : std::span(resolution.call_sites).subspan(run.calls.start, run.calls.filled)) {
      if (site.chained_method) site.receiver_call += offset;
    }
  });
  resolution.call_uses.reserve(slots);
  for (auto& run : results) {
    resolution.call_uses.append(std::move(run.uses));
    for (auto& [id, names] : run.tables) {
      resolution.names_by_file.emplace_hint(resolution.names_by_file.end(), id, std::move(names));
    }
    resolution.store->adopt(std::move(run.store));
  }
  resolution.index_calls();
  return resolution;
}

}  // namespace

NameResolution resolve_project_names(const source::SourceManager& sources,
                                     const index::ProjectIndex& index,
                                     const knowledge::ProfileNameIndex& profile_names,
                                     bool parallel) {
  const util::HugePageAllocations huge_pages;
  if (parallel) return resolve_in_runs(sources, index, profile_names);
  NameResolution resolution;
  const auto modules = sources.parsed_modules();
  std::vector<std::pair<source::FileId, ModuleNames>> tables;
  tables.reserve(modules.size());
  collect_uses_and_names(modules, *resolution.store, resolution.call_uses, tables);
  for (auto& [id, names] : tables) {
    resolution.names_by_file.emplace_hint(resolution.names_by_file.end(), id, std::move(names));
  }
  // The call uses count every call the walk records: room for all of them up front.
  resolution.call_sites.reserve(resolution.call_uses.size() + 16);
  util::advise_huge_pages(resolution.call_sites.data(),
                          resolution.call_sites.capacity() * sizeof(CallSite));
  CallSink sink(resolution.call_sites);
  resolve_modules(modules, index, index.renders, profile_names, *resolution.store, sink);
  resolution.index_calls();
  return resolution;
}

}  // namespace vesk::frontend::names
