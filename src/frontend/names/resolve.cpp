// The name-resolution pass: one more walk of every module against the finished index.

#include "frontend/names/walker.hpp"
#include "knowledge/profile.hpp"
#include "source/source_file.hpp"

namespace vesk::frontend::names {

namespace {

// Shifts a walker's references to its own call sites so that they index the whole list.
void shift_call_references(CallSite& site, std::uint64_t offset) {
  if (site.chained_method) site.receiver_call += offset;
  for (auto& argument : site.arguments) {
    if (argument.value.kind == ArgumentValue::Kind::CallResult) argument.value.call_site += offset;
  }
}

}  // namespace

NameResolution resolve_project_names(const source::SourceManager& sources, const ProjectIndex& index,
                                     const knowledge::ProfileNameIndex& profile_names) {
  NameResolution resolution;
  const IndexLookup lookup(index);
  const Bindings no_bindings;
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

    ModuleWalker walker;
    walker.resolving = true;
    walker.profile_exports = &profile_names.exports;
    walker.lookup = &lookup;
    walker.module = &record->second;
    walker.source = parsed.file;
    walker.file = parsed.id;
    walker.project_index = &index;
    walker.module_bindings = fallback;
    walker.module_star = star;
    ScopeStack scopes(&no_bindings, false);
    walker.visit_statements(parsed.module->body, scopes);

    const std::uint64_t offset = resolution.call_sites.size();
    resolution.call_sites.reserve(resolution.call_sites.size() + walker.call_sites.size());
    for (auto& site : walker.call_sites) {
      shift_call_references(site, offset);
      resolution.call_sites.push_back(std::move(site));
    }
  }
  resolution.call_uses = collect_call_uses(sources);
  resolution.names_by_file = collect_module_names(sources);
  return resolution;
}

}  // namespace vesk::frontend::names
