#include "frontend/index/search_folders.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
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

// The lists a module's runs are made of, each kept once: modules that every render of a
// library loads share the library's list.
template <typename T>
class Lists {
 public:
  explicit Lists(std::vector<std::vector<T>>& lists) : lists_(lists) {}

  std::uint32_t add(std::vector<T> list) {
    const auto [at, fresh] =
        numbers_.try_emplace(std::move(list), static_cast<std::uint32_t>(lists_.size()));
    if (fresh) lists_.push_back(at->first);
    return at->second;
  }
  const std::vector<T>& operator[](std::uint32_t number) const { return lists_[number]; }

 private:
  std::vector<std::vector<T>>& lists_;
  std::map<std::vector<T>, std::uint32_t> numbers_;
};

// Which renders of one folder's scene files load each module: a module is loaded by the renders
// of every module that loads it, and by its own where it is rendered. Worked out over the
// components of the imports (modules that load one another are loaded by the same renders), from
// the renders' own modules down, so each import is followed once for all the renders.
class FolderRuns {
 public:
  FolderRuns(ImportGraph& graph, std::string_view folder, const TextSet& module_names)
      : graph_(graph), folder_(folder), module_names_(module_names) {}

  // Marks every module the render of `entry` loads; true for those not marked before.
  void mark(std::uint32_t entry, std::vector<bool>& loaded) {
    if (reached_.empty()) reached_.assign(graph_.size(), false);
    entries_.push_back(entry);
    if (reached_[entry]) return;
    std::vector<std::uint32_t> stack{entry};
    reached_[entry] = true;
    while (!stack.empty()) {
      const std::uint32_t i = stack.back();
      stack.pop_back();
      loaded[i] = true;
      for (const std::uint32_t j : graph_.loads(i, folder_, module_names_)) {
        if (reached_[j]) continue;
        reached_[j] = true;
        stack.push_back(j);
      }
    }
  }

  // The list of renders that load each module this folder's renders load, numbered in `lists`
  // (0 for the others), the renders by the modules' FileIds.
  std::vector<std::uint32_t> runs(Lists<source::FileId>& lists) {
    std::vector<std::uint32_t> out(graph_.size(), kNone);
    components();
    std::vector<std::vector<std::uint32_t>> given(order_.size());
    std::vector<bool> rendered(graph_.size(), false);
    for (const std::uint32_t entry : entries_) rendered[entry] = true;
    // Tarjan's algorithm ends each component after those it loads: the last ended loads first.
    for (std::size_t c = order_.size(); c-- > 0;) {
      std::vector<std::uint32_t>& from = given[c];
      std::sort(from.begin(), from.end());
      from.erase(std::unique(from.begin(), from.end()), from.end());
      std::vector<source::FileId> own;
      for (const std::uint32_t i : order_[c]) {
        if (rendered[i]) own.push_back(graph_.modules[i].file);
      }
      std::uint32_t list = 0;
      if (own.empty() && from.size() == 1) {
        list = from.front();
      } else {
        for (const std::uint32_t other : from) {
          const auto& files = lists[other];
          own.insert(own.end(), files.begin(), files.end());
        }
        std::sort(own.begin(), own.end());
        own.erase(std::unique(own.begin(), own.end()), own.end());
        list = lists.add(std::move(own));
      }
      for (const std::uint32_t i : order_[c]) {
        out[i] = list;
        for (const std::uint32_t j : graph_.loads(i, folder_, module_names_)) {
          if (component_[j] != c) given[component_[j]].push_back(list);
        }
      }
    }
    return out;
  }

  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

 private:
  // The components of the modules this folder's renders load, by Tarjan's algorithm without
  // recursion: `order_` lists them as they end, `component_` numbers each module's.
  void components() {
    const std::uint32_t count = graph_.size();
    component_.assign(count, kNone);
    std::vector<std::uint32_t> index(count, kNone);
    std::vector<std::uint32_t> low(count, 0);
    std::vector<std::uint32_t> open;
    std::vector<bool> on_open(count, false);
    struct Frame {
      std::uint32_t module;
      std::size_t next;
    };
    std::vector<Frame> frames;
    std::uint32_t counter = 0;
    for (const std::uint32_t root : entries_) {
      if (index[root] != kNone) continue;
      const auto enter = [&](std::uint32_t i) {
        index[i] = low[i] = counter++;
        open.push_back(i);
        on_open[i] = true;
        frames.push_back({i, 0});
      };
      enter(root);
      while (!frames.empty()) {
        Frame& frame = frames.back();
        const std::uint32_t i = frame.module;
        const std::vector<std::uint32_t>& next = graph_.loads(i, folder_, module_names_);
        if (frame.next < next.size()) {
          const std::uint32_t j = next[frame.next++];
          if (index[j] == kNone) {
            enter(j);
          } else if (on_open[j]) {
            low[i] = std::min(low[i], index[j]);
          }
          continue;
        }
        frames.pop_back();
        if (!frames.empty()) {
          const std::uint32_t up = frames.back().module;
          low[up] = std::min(low[up], low[i]);
        }
        if (low[i] != index[i]) continue;
        std::vector<std::uint32_t> members;
        std::uint32_t member = 0;
        do {
          member = open.back();
          open.pop_back();
          on_open[member] = false;
          component_[member] = static_cast<std::uint32_t>(order_.size());
          members.push_back(member);
        } while (member != i);
        order_.push_back(std::move(members));
      }
    }
  }

  ImportGraph& graph_;
  std::string_view folder_;
  const TextSet& module_names_;
  std::vector<std::uint32_t> entries_;
  std::vector<bool> reached_;
  std::vector<std::uint32_t> component_;
  std::vector<std::vector<std::uint32_t>> order_;
};

}  // namespace

std::span<const source::FileId> ModuleRuns::runs_of(source::FileId file) const {
  const auto found = runs.find(file);
  if (found == runs.end()) return {};
  return run_lists[found->second];
}

std::span<const std::string> ModuleRuns::folders_of(source::FileId file) const {
  const auto found = folders.find(file);
  if (found == folders.end()) return {};
  return folder_lists[found->second];
}

bool ModuleRuns::share_a_run(source::FileId a, source::FileId b) const {
  if (a == b) return true;
  const auto x = runs.find(a);
  const auto y = runs.find(b);
  if (x == runs.end() || y == runs.end() || x->second == y->second) return true;
  // A scene's file is loaded by a few renders, a library's by many: each of the fewer is looked
  // up among the others.
  const auto& first = run_lists[x->second];
  const auto& second = run_lists[y->second];
  const auto& fewer = first.size() <= second.size() ? first : second;
  const auto& more = first.size() <= second.size() ? second : first;
  return std::any_of(fewer.begin(), fewer.end(), [&](source::FileId file) {
    return std::binary_search(more.begin(), more.end(), file);
  });
}

ModuleRuns module_runs(const source::SourceManager& sources, const ProjectIndex& index) {
  ImportGraph graph(sources, index);
  const std::vector<SearchModule>& modules = graph.modules;
  const std::uint32_t count = graph.size();
  const std::vector<bool> imported = graph.imported();

  // One run per rendered file: everything it loads, at any depth, with its folder first. The
  // renders of one folder follow the same imports, so they are worked out together.
  std::map<std::string_view, FolderRuns> by_folder;
  std::vector<bool> loaded(count, false);
  const auto render = [&](std::uint32_t entry) {
    const std::string_view folder = names::own_folder(*modules[entry].record);
    auto at = by_folder.find(folder);
    if (at == by_folder.end())
      at = by_folder.try_emplace(folder, graph, folder, index.module_names).first;
    at->second.mark(entry, loaded);
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!imported[i] || defines_construct(*modules[i].module)) render(i);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!loaded[i]) render(i);
  }

  ModuleRuns out;
  Lists<source::FileId> run_lists(out.run_lists);
  // Each module's list of every folder's renders that load it.
  std::vector<std::vector<std::uint32_t>> lists(count);
  for (auto& [folder, runs] : by_folder) {
    const std::vector<std::uint32_t> of_folder = runs.runs(run_lists);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (of_folder[i] != FolderRuns::kNone) lists[i].push_back(of_folder[i]);
    }
  }
  Lists<std::string> folder_lists(out.folder_lists);
  // The folders of each list's renders, worked out once a list.
  std::map<std::uint32_t, std::vector<std::string_view>> folders_of_list;
  for (std::uint32_t i = 0; i < count; ++i) {
    const SearchModule& module = modules[i];
    std::uint32_t list = lists[i].front();
    if (lists[i].size() > 1) {
      std::vector<source::FileId> files;
      for (const std::uint32_t other : lists[i])
        files.insert(files.end(), run_lists[other].begin(), run_lists[other].end());
      std::sort(files.begin(), files.end());
      list = run_lists.add(std::move(files));
    }
    out.runs.emplace(module.file, list);
    auto [folders, fresh] = folders_of_list.try_emplace(list);
    if (fresh) {
      std::set<std::string_view> distinct;
      for (const source::FileId file : out.run_lists[list])
        distinct.insert(names::own_folder(index.module_paths.at(file)));
      folders->second.assign(distinct.begin(), distinct.end());
    }
    const std::vector<std::string_view>& named = folders->second;
    if (named.size() == 1 && named.front() == names::own_folder(*module.record)) continue;
    out.folders.emplace(module.file,
                        folder_lists.add(std::vector<std::string>(named.begin(), named.end())));
  }
  return out;
}

}  // namespace vesk::frontend::index
