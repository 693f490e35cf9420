#include "frontend/index/search_folders.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frontend/names/imports.hpp"
#include "knowledge/api_facts.hpp"
#include "python/ast.hpp"
#include "source/source_file.hpp"
#include "util/pool.hpp"

namespace vesk::frontend::index {

namespace {

using python::node_as;

struct SearchModule {
  const ModuleRecord* record;
  source::FileId file;
  const python::Module* module;
};

// One import as written.
struct Use {
  std::uint32_t level = 0;
  std::string_view module;                // may be empty for a relative import
  std::vector<std::string_view> members;  // from-imports: the imported names but "*"
};

bool defines_construct(const python::Module& module) {
  for (const python::Stmt* statement : module.body) {
    const auto* cls = node_as<python::ClassDef>(statement);
    if (cls == nullptr) continue;
    for (const python::Stmt* member : cls->body) {
      const auto* def = node_as<python::FunctionDef>(member);
      if (def != nullptr && def->name == knowledge::api::kConstructMethod) return true;
    }
  }
  return false;
}

std::vector<Use> uses_of(const python::Module& module) {
  std::vector<Use> uses;
  for (const python::Stmt* statement : names::import_statements(module)) {
    if (const auto* import = node_as<python::Import>(statement)) {
      for (const auto* alias : import->names) uses.push_back(Use{0, alias->name, {}});
      continue;
    }
    const auto& from = *node_as<python::ImportFrom>(statement);
    Use use{from.level, from.module, {}};
    for (const auto* alias : from.names) {
      if (alias->name != "*") use.members.push_back(alias->name);
    }
    uses.push_back(std::move(use));
  }
  return uses;
}

// The project's modules, the names each can be imported by and the imports each writes.
struct ImportGraph {
  std::vector<SearchModule> modules;
  std::unordered_map<std::string_view, std::uint32_t> number;
  // Every name a module can be imported by from some folder: its dotted suffixes.
  std::unordered_multimap<std::string_view, std::uint32_t> by_suffix;
  std::vector<std::vector<Use>> uses;
  // The modules that module `i` loads in a run with `folder` first on the search path; the
  // folder stays the same through a run, so each pair is worked out once.
  std::map<std::pair<std::uint32_t, std::string_view>, std::vector<std::uint32_t>> edges;

  ImportGraph(const source::SourceManager& sources, const ProjectIndex& index) {
    for (const source::ParsedModule& parsed : sources.parsed_modules()) {
      const auto record = index.module_paths.find(parsed.id);
      if (record == index.module_paths.end()) continue;
      modules.push_back(SearchModule{&record->second, parsed.id, parsed.module});
    }
    const std::size_t count = modules.size();
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::string_view name = modules[i].record->name;
      number.emplace(name, i);
      for (std::size_t from = 0;;) {
        by_suffix.emplace(name.substr(from), i);
        const auto dot = name.find('.', from);
        if (dot == std::string_view::npos) break;
        from = dot + 1;
      }
    }
    // Each module's imports, found by a walk of its whole tree, on the pool.
    uses.resize(count);
    util::parallel_for(count, [&](std::size_t i) { uses[i] = uses_of(*modules[i].module); });
  }

  std::uint32_t size() const { return static_cast<std::uint32_t>(modules.size()); }

  std::optional<std::string> relative_base(std::uint32_t i, const Use& use) const {
    return names::resolve_relative_module(*modules[i].record, use.level,
                                          use.module.empty()
                                              ? std::nullopt
                                              : std::optional<std::string_view>(use.module));
  }

  // Modules some import may name, whichever folder a run puts first.
  std::vector<bool> imported() const {
    std::vector<bool> out(modules.size(), false);
    const auto mark_any_folder = [&](std::string_view name) {
      const auto [first, last] = by_suffix.equal_range(name);
      for (auto it = first; it != last; ++it) out[it->second] = true;
    };
    const auto mark_exact = [&](std::string_view name) {
      if (const auto it = number.find(name); it != number.end()) out[it->second] = true;
    };
    for (std::uint32_t i = 0; i < size(); ++i) {
      for (const Use& use : uses[i]) {
        std::string base;
        if (use.level > 0) {
          auto resolved = relative_base(i, use);
          if (!resolved) continue;
          base = std::move(*resolved);
        } else {
          base = use.module;
        }
        const auto mark = [&](std::string_view name) {
          if (use.level > 0) {
            mark_exact(name);
          } else {
            mark_any_folder(name);
          }
        };
        for (std::size_t dot = base.find('.'); dot != std::string::npos;
             dot = base.find('.', dot + 1)) {
          mark(std::string_view(base).substr(0, dot));
        }
        mark(base);
        for (const auto member : use.members) mark(base + "." + std::string(member));
      }
    }
    return out;
  }

  const std::vector<std::uint32_t>& loads(std::uint32_t i, std::string_view folder,
                                          const TextSet& module_names) {
    const auto [at, fresh] = edges.try_emplace({i, folder});
    if (!fresh) return at->second;
    std::vector<std::uint32_t>& loaded = at->second;
    const auto load = [&](std::string_view name) {
      if (const auto it = number.find(name); it != number.end()) loaded.push_back(it->second);
    };
    for (const Use& use : uses[i]) {
      std::string base;
      std::size_t below = 0;  // the folder's own packages are not imported
      if (use.level > 0) {
        auto resolved = relative_base(i, use);
        if (!resolved) continue;
        base = std::move(*resolved);
        below = base.size();
      } else {
        const std::string_view first = use.module.substr(0, use.module.find('.'));
        if (first.empty() || first == knowledge::api::kPackage) continue;
        if (!folder.empty() &&
            module_names.contains(std::string(folder) + "." + std::string(first))) {
          base.append(folder).append(".");
          below = base.size();
        }
        base.append(use.module);
      }
      for (std::size_t dot = base.find('.', below); dot != std::string::npos;
           dot = base.find('.', dot + 1)) {
        load(std::string_view(base).substr(0, dot));
      }
      load(base);
      for (const auto member : use.members) load(base + "." + std::string(member));
    }
    return loaded;
  }
};

}  // namespace

std::span<const std::string> ModuleRuns::folders_of(source::FileId file) const {
  const auto found = folders.find(file);
  if (found == folders.end()) return {};
  return found->second;
}

bool ModuleRuns::share_a_run(source::FileId a, source::FileId b) const {
  if (a == b) return true;
  const auto x = runs.find(a);
  const auto y = runs.find(b);
  if (x == runs.end() || y == runs.end()) return true;
  // A scene's file is loaded by a few renders, a library's by many: each of the fewer is looked
  // up among the others.
  const auto& fewer = x->second.size() <= y->second.size() ? x->second : y->second;
  const auto& more = x->second.size() <= y->second.size() ? y->second : x->second;
  return std::any_of(fewer.begin(), fewer.end(), [&](source::FileId file) {
    return std::binary_search(more.begin(), more.end(), file);
  });
}

ModuleRuns module_runs(const source::SourceManager& sources, const ProjectIndex& index) {
  ImportGraph graph(sources, index);
  const std::vector<SearchModule>& modules = graph.modules;
  const std::uint32_t count = graph.size();
  const std::vector<bool> imported = graph.imported();

  // One run per rendered file: everything it loads, at any depth, with its folder first.
  std::vector<std::vector<std::uint32_t>> runs(count);
  std::vector<std::uint32_t> seen(count, 0);
  std::uint32_t mark = 0;
  std::vector<std::uint32_t> stack;
  const auto run = [&](std::uint32_t entry) {
    ++mark;
    const std::string_view folder = names::own_folder(*modules[entry].record);
    stack.assign(1, entry);
    seen[entry] = mark;
    while (!stack.empty()) {
      const std::uint32_t i = stack.back();
      stack.pop_back();
      runs[i].push_back(entry);
      for (const std::uint32_t j : graph.loads(i, folder, index.module_names)) {
        if (seen[j] == mark) continue;
        seen[j] = mark;
        stack.push_back(j);
      }
    }
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!imported[i] || defines_construct(*modules[i].module)) run(i);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    if (runs[i].empty()) run(i);
  }

  ModuleRuns out;
  for (std::uint32_t i = 0; i < count; ++i) {
    const SearchModule& module = modules[i];
    std::set<std::string_view> folders;
    std::vector<source::FileId>& files = out.runs[module.file];
    for (const std::uint32_t entry : runs[i]) {
      folders.insert(names::own_folder(*modules[entry].record));
      files.push_back(modules[entry].file);
    }
    std::sort(files.begin(), files.end());
    if (folders.size() == 1 && *folders.begin() == names::own_folder(*module.record)) continue;
    out.folders.emplace(module.file, std::vector<std::string>(folders.begin(), folders.end()));
  }
  return out;
}

}  // namespace vesk::frontend::index
