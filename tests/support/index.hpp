#pragma once

// Small in-memory projects for the index and name-resolution tests.

#include <string>
#include <utility>
#include <vector>

#include "frontend/index/build.hpp"
#include "knowledge/registry.hpp"
#include "source/source_file.hpp"

namespace vesk::testing {

inline const knowledge::KnowledgeProfile& base_profile() {
  static const auto profile = knowledge::resolve_knowledge_profile("upstream_0_20");
  return profile.value();
}

inline const knowledge::ProfileNameIndex& profile_names() {
  static const auto names = base_profile().name_index();
  return names;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// The texts of a call record's list, to compare with expected sets and lists.
inline frontend::TextSet set_of(frontend::names::TextList list) {
  frontend::TextSet out;
  for (const auto text : list) out.emplace(text);
  return out;
}
inline std::vector<std::string> list_of(frontend::names::TextList list) {
  return {list.begin(), list.end()};
}

// Sources loaded in the given order, each parsed from its text; paths relative to the root.
inline source::SourceManager load_sources(const Files& files) {
  source::SourceManager sources;
  sources.root = "/project";
  for (const auto& [path, text] : files) {
    sources.files.push_back(source::SourceFile::from_bytes(sources.files.size(), sources.root,
                                                           sources.root / path, text));
  }
  return sources;
}

struct Analyzed {
  source::SourceManager sources;
  frontend::index::ProjectIndex index;
  frontend::names::NameResolution names;

  const frontend::index::ModuleInfo& module(const std::string& name) const {
    return index.modules.at(name);
  }
  // The names a star import of the module binds.
  frontend::TextSet exports(const std::string& module_name) const {
    frontend::TextSet out;
    for (const auto& [name, binding] : module(module_name).exported) out.insert(name);
    return out;
  }
  const frontend::names::Binding& binding(const std::string& module_name,
                                          const std::string& name) const {
    return module(module_name).bindings.at(name);
  }
  // The call sites of one file whose callee is written exactly as `callee`.
  std::vector<const frontend::names::CallSite*> calls_to(std::string_view callee) const {
    std::vector<const frontend::names::CallSite*> found;
    for (const auto& site : names.call_sites) {
      const auto& text = sources.files[site.file].text;
      if (std::string_view(text).substr(
              site.callee_range.start, site.callee_range.end - site.callee_range.start) == callee) {
        found.push_back(&site);
      }
    }
    return found;
  }
  const frontend::names::CallSite& call(std::string_view callee) const {
    const auto found = calls_to(callee);
    if (found.size() != 1) throw std::runtime_error("expected one call of " + std::string(callee));
    return *found.front();
  }
};

inline Analyzed analyze(const Files& files, std::vector<std::string> roots = {"."}) {
  Analyzed out{load_sources(files), {}, {}};
  auto [names, index] = frontend::index::build_index_and_names(out.sources, roots, profile_names());
  out.index = std::move(index);
  out.names = std::move(names);
  return out;
}

}  // namespace vesk::testing
