// The name-resolution pass: one more walk of every module against the finished index.

#include <unordered_map>

#include "frontend/names/walker.hpp"
#include "knowledge/profile.hpp"
#include "source/source_file.hpp"

namespace vesk::frontend::names {

NameResolution resolve_project_names(const source::SourceManager& sources, const ProjectIndex& index,
                                     const knowledge::ProfileNameIndex& profile_names) {
  NameResolution resolution;
  // The call uses count every call the walk records: room for all of them up front.
  collect_uses_and_names(sources, resolution.call_uses, resolution.names_by_file);
  resolution.call_sites.reserve(resolution.call_uses.size() + 16);
  advise_huge_pages(resolution.call_sites.data(), resolution.call_sites.capacity() * sizeof(CallSite));

  const IndexLookup lookup(index);
  const Bindings no_bindings;
  ModuleWalker::MethodMemo method_memo;
  for (const auto& parsed : sources.parsed_modules()) {
    const auto record = index.module_paths.find(parsed.id);
    if (record == index.module_paths.end()) continue;
    const Bindings* fallback = &no_bindings;
    bool star = false;
    const auto module = index.modules.find(record->second.name);
    if (module != index.modules.end() && module->second.file == parsed.id) {
      fallback = &module->second.bindings;
      star = module->second.unresolved_star_import;
    }
    // Every module appends to the one list, so the indexes its call sites hold already count
    // the call sites of the modules before it.
    ModuleWalker walker;
    walker.resolving = true;
    walker.call_sites = &resolution.call_sites;
    walker.profile_exports = &profile_names.exports;
    walker.lookup = &lookup;
    walker.module = &record->second;
    walker.source = parsed.file;
    walker.file = parsed.id;
    walker.project_index = &index;
    walker.method_memo = &method_memo;
    walker.texts = resolution.store.get();
    walker.module_bindings = fallback;
    walker.module_star = star;
    ScopeStack scopes(&no_bindings, false);
    walker.visit_statements(parsed.module->body, scopes);
  }
  return resolution;
}

}  // namespace vesk::frontend::names
