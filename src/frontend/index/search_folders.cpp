#include "frontend/index/search_folders.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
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

  // Adds to `loaded` the modules that module `i` loads in a run with `folder` first on the
  // search path.
  void loads(std::uint32_t i, std::string_view folder, const TextSet& module_names,
             std::vector<std::uint32_t>& loaded) const {
    const auto load = [&](std::string_view name) {
      if (const auto it = number.find(name); it != number.end()) loaded.push_back(it->second);
    };
    std::string base;
    std::string name;
    for (const Use& use : uses[i]) {
      base.clear();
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
            module_names.contains(name.assign(folder).append(".").append(first))) {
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
      for (const auto member : use.members) load(name.assign(base).append(".").append(member));
    }
  }
};

// Which renders of one folder's scene files load each module: a module is loaded by the renders
// of every module that loads it, and by its own where it is rendered. Worked out over the
// components of the imports (modules that load one another are loaded by the same renders), from
// the renders' own modules down, so each import is followed once for all the renders. Only the
// modules the folder's renders reach are numbered and visited, so each folder costs what its
// renders load.
class FolderRuns {
 public:
  FolderRuns(const ImportGraph& graph, std::string_view folder, const TextSet& module_names)
      : graph_(graph), folder_(folder), module_names_(module_names) {}

  // Takes `entry` for a render of the folder and marks in `loaded` every module it loads.
  void mark(std::uint32_t entry, std::vector<bool>& loaded) {
    if (reached_.empty()) reached_.assign(graph_.size(), false);
    entries_.push_back(entry);
    if (reached_[entry]) return;
    reached_[entry] = true;
    // The modules reached are walked in the order they are numbered.
    std::size_t next = nodes_.size();
    nodes_.push_back(entry);
    for (; next < nodes_.size(); ++next) {
      const std::uint32_t i = nodes_[next];
      loaded[i] = true;
      const std::size_t start = loads_.size();
      graph_.loads(i, folder_, module_names_, loads_);
      loads_start_.push_back(static_cast<std::uint32_t>(loads_.size()));
      for (std::size_t e = start; e < loads_.size(); ++e) {
        const std::uint32_t j = loads_[e];
        if (reached_[j]) continue;
        reached_[j] = true;
        nodes_.push_back(j);
      }
    }
  }

  // Gives `add` each module this folder's renders load with which of `lists` holds the renders
  // that load it, by their FileIds in order; a list is added where no one component alone loads
  // the module's. `local` is the number of each module for a folder's walk, kNone between them.
  template <typename Add>
  void runs(std::vector<std::vector<source::FileId>>& lists, std::vector<std::uint32_t>& local,
            const Add& add) {
    if (loads_.empty()) {
      // No import among them: each module is its own render's alone.
      for (const std::uint32_t i : nodes_) {
        add(i, static_cast<std::uint32_t>(lists.size()));
        lists.emplace_back(1, graph_.modules[i].file);
      }
      return;
    }
    const auto size = static_cast<std::uint32_t>(nodes_.size());
    for (std::uint32_t k = 0; k < size; ++k) local[nodes_[k]] = k;
    for (std::uint32_t& j : loads_) j = local[j];
    std::vector<bool> rendered(size, false);
    for (const std::uint32_t entry : entries_) rendered[local[entry]] = true;
    components(local);
    for (const std::uint32_t i : nodes_) local[i] = kNone;

    const auto count = static_cast<std::uint32_t>(component_start_.size() - 1);
    // The components that load each one, one after another.
    std::vector<std::uint32_t> loaded_by_start(count + 1, 0);
    for (std::uint32_t k = 0; k < size; ++k) {
      for (std::uint32_t e = loads_start_[k]; e < loads_start_[k + 1]; ++e) {
        if (component_[loads_[e]] != component_[k]) ++loaded_by_start[component_[loads_[e]] + 1];
      }
    }
    for (std::uint32_t c = 0; c < count; ++c) loaded_by_start[c + 1] += loaded_by_start[c];
    std::vector<std::uint32_t> loaded_by(loaded_by_start.back());
    std::vector<std::uint32_t> filled(loaded_by_start.begin(), loaded_by_start.end() - 1);
    for (std::uint32_t k = 0; k < size; ++k) {
      for (std::uint32_t e = loads_start_[k]; e < loads_start_[k + 1]; ++e) {
        const std::uint32_t c = component_[loads_[e]];
        if (c != component_[k]) loaded_by[filled[c]++] = component_[k];
      }
    }
    std::vector<std::uint32_t> list_of(count, kNone);
    std::vector<std::uint32_t> from;
    std::vector<source::FileId> own;
    // Tarjan's algorithm ends each component after those it loads: the last ended loads first.
    for (std::uint32_t c = count; c-- > 0;) {
      from.clear();
      for (std::uint32_t e = loaded_by_start[c]; e < loaded_by_start[c + 1]; ++e)
        from.push_back(list_of[loaded_by[e]]);
      std::sort(from.begin(), from.end());
      from.erase(std::unique(from.begin(), from.end()), from.end());
      const std::span<const std::uint32_t> members(members_.data() + component_start_[c],
                                                   component_start_[c + 1] - component_start_[c]);
      own.clear();
      for (const std::uint32_t k : members) {
        if (rendered[k]) own.push_back(graph_.modules[nodes_[k]].file);
      }
      std::uint32_t list = 0;
      if (own.empty() && from.size() == 1) {
        list = from.front();
      } else if (from.empty() && own.size() == 1) {
        list = static_cast<std::uint32_t>(lists.size());
        lists.emplace_back(1, own.front());
      } else {
        for (const std::uint32_t other : from) {
          const auto& files = lists[other];
          own.insert(own.end(), files.begin(), files.end());
        }
        std::sort(own.begin(), own.end());
        own.erase(std::unique(own.begin(), own.end()), own.end());
        list = static_cast<std::uint32_t>(lists.size());
        lists.push_back(own);
      }
      list_of[c] = list;
      for (const std::uint32_t k : members) add(nodes_[k], list);
    }
  }

  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

 private:
  // The components of the modules this folder's renders load, by Tarjan's algorithm without
  // recursion: `members_` lists them as they end, each from `component_start_` on, and
  // `component_` numbers each module's.
  void components(const std::vector<std::uint32_t>& local) {
    const auto size = static_cast<std::uint32_t>(nodes_.size());
    component_.assign(size, kNone);
    component_start_.assign(1, 0);
    std::vector<std::uint32_t> index(size, kNone);
    std::vector<std::uint32_t> low(size, 0);
    std::vector<std::uint32_t> open;
    std::vector<bool> on_open(size, false);
    struct Frame {
      std::uint32_t module;
      std::size_t next;
    };
    std::vector<Frame> frames;
    std::uint32_t counter = 0;
    for (const std::uint32_t entry : entries_) {
      const std::uint32_t root = local[entry];
      if (index[root] != kNone) continue;
      const auto enter = [&](std::uint32_t k) {
        index[k] = low[k] = counter++;
        open.push_back(k);
        on_open[k] = true;
        frames.push_back({k, loads_start_[k]});
      };
      enter(root);
      while (!frames.empty()) {
        Frame& frame = frames.back();
        const std::uint32_t k = frame.module;
        if (frame.next < loads_start_[k + 1]) {
          const std::uint32_t j = loads_[frame.next++];
          if (index[j] == kNone) {
            enter(j);
          } else if (on_open[j]) {
            low[k] = std::min(low[k], index[j]);
          }
          continue;
        }
        frames.pop_back();
        if (!frames.empty()) {
          const std::uint32_t up = frames.back().module;
          low[up] = std::min(low[up], low[k]);
        }
        if (low[k] != index[k]) continue;
        const auto number = static_cast<std::uint32_t>(component_start_.size() - 1);
        std::uint32_t member = 0;
        do {
          member = open.back();
          open.pop_back();
          on_open[member] = false;
          component_[member] = number;
          members_.push_back(member);
        } while (member != k);
        component_start_.push_back(static_cast<std::uint32_t>(members_.size()));
      }
    }
  }

  const ImportGraph& graph_;
  std::string_view folder_;
  const TextSet& module_names_;
  std::vector<std::uint32_t> entries_;
  std::vector<bool> reached_;
  // The modules the renders reach, numbered in the order they were reached, and what each
  // loads, one after another from `loads_start_` on: modules, then their numbers.
  std::vector<std::uint32_t> nodes_;
  std::vector<std::uint32_t> loads_;
  std::vector<std::uint32_t> loads_start_ = {0};
  std::vector<std::uint32_t> component_;
  std::vector<std::uint32_t> members_;
  std::vector<std::uint32_t> component_start_;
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
  FolderRuns* last = nullptr;  // files of one folder mostly come one after another
  std::string_view last_folder;
  const auto render = [&](std::uint32_t entry) {
    const std::string_view folder = names::own_folder(*modules[entry].record);
    if (last == nullptr || folder != last_folder) {
      last = &by_folder.try_emplace(folder, graph, folder, index.module_names).first->second;
      last_folder = folder;
    }
    last->mark(entry, loaded);
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!imported[i] || defines_construct(*modules[i].module)) render(i);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!loaded[i]) render(i);
  }

  ModuleRuns out;
  // Each module's list of renders in the first folder whose renders load it, and its lists in
  // the others.
  std::vector<std::uint32_t> first(count, FolderRuns::kNone);
  std::map<std::uint32_t, std::vector<std::uint32_t>> more;
  std::vector<std::uint32_t> local(count, FolderRuns::kNone);
  for (auto& [folder, runs] : by_folder) {
    runs.runs(out.run_lists, local, [&](std::uint32_t module, std::uint32_t list) {
      if (first[module] == FolderRuns::kNone) {
        first[module] = list;
      } else {
        more[module].push_back(list);
      }
    });
  }
  std::vector<std::string_view> folder_of(sources.files.size());
  for (const SearchModule& module : modules)
    folder_of[module.file] = names::own_folder(*module.record);
  // The folders of each list's renders, worked out and kept once a list.
  struct ListFolders {
    std::vector<std::string_view> names;
    std::optional<std::uint32_t> kept;
  };
  std::unordered_map<std::uint32_t, ListFolders> folders_of_list;
  for (std::uint32_t i = 0; i < count; ++i) {
    const SearchModule& module = modules[i];
    std::uint32_t list = first[i];
    if (const auto others = more.find(i); others != more.end()) {
      std::vector<source::FileId> files = out.run_lists[list];
      for (const std::uint32_t other : others->second)
        files.insert(files.end(), out.run_lists[other].begin(), out.run_lists[other].end());
      std::sort(files.begin(), files.end());
      list = static_cast<std::uint32_t>(out.run_lists.size());
      out.run_lists.push_back(std::move(files));
    }
    out.runs.emplace_hint(out.runs.end(), module.file, list);
    const std::vector<source::FileId>& renders = out.run_lists[list];
    const std::string_view own = folder_of[module.file];
    // Loaded by one render, of its own folder: the common case.
    if (renders.size() == 1 && folder_of[renders.front()] == own) continue;
    auto [folders, fresh] = folders_of_list.try_emplace(list);
    if (fresh) {
      std::vector<std::string_view>& named = folders->second.names;
      for (const source::FileId file : renders) named.push_back(folder_of[file]);
      std::sort(named.begin(), named.end());
      named.erase(std::unique(named.begin(), named.end()), named.end());
    }
    const std::vector<std::string_view>& named = folders->second.names;
    if (named.size() == 1 && named.front() == own) continue;
    if (!folders->second.kept) {
      folders->second.kept = static_cast<std::uint32_t>(out.folder_lists.size());
      out.folder_lists.emplace_back(named.begin(), named.end());
    }
    out.folders.emplace(module.file, *folders->second.kept);
  }
  return out;
}

}  // namespace vesk::frontend::index
