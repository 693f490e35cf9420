// Building the project index: the module walk repeated until every module's bindings and
// exports stop changing, then classes, ancestry, kinds and parameter lists.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "frontend/index/build.hpp"
#include "frontend/classes.hpp"
#include "frontend/index/search_folders.hpp"
#include "frontend/names/imports.hpp"
#include "frontend/names/walker.hpp"
#include "frontend/pool_runs.hpp"
#include "knowledge/profile.hpp"
#include "source/source_file.hpp"
#include "util/invariant.hpp"
#include "util/pool.hpp"
#include "util/prefault.hpp"

namespace vesk::frontend::index {

using names::Binding;
using names::BindingTable;

namespace {

// What one iteration keeps of a module for the next.
struct ModuleBindings {
  BindingTable bindings;
  BindingTable exported;
  bool has_explicit_all = false;
  bool exports_complete = false;
  bool unresolved_star_import = false;
  bool operator==(const ModuleBindings&) const = default;
};
// Entries are shared between iterations: a module kept from one iteration to the next is not
// copied. A shared entry is never changed; once the iterations end, the last table is its only
// owner. Tables are indexed by module number (the module-name order); an entry is null before the
// module's first walk.
using Table = std::vector<std::shared_ptr<ModuleBindings>>;

// Names are noted by hash: two names of one hash can only make a module walk again for nothing.
std::uint64_t name_hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

// What a walk read of the project modules' entries through its lookup, by module number.
// Entries of other modules are absent in every iteration, so reading them is not noted.
struct Reads {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> names;  // bindings looked up, found or not
  // Export tables, the names and bindings a star import reads: one note for the whole table.
  std::vector<std::uint32_t> exports;
  std::vector<std::uint32_t> completeness;  // whether export lists are complete
  void clear() {
    names.clear();
    exports.clear();
    completeness.clear();
  }
};

// How a module's entry differs from the previous iteration's, in what a lookup can see of it.
// The bindings that changed are listed only when a reader of single bindings asks: a star
// import reads the export table whole, and listing a large table's names for every module of a
// chain of star imports would cost the square of the chain.
class EntryChange {
 public:
  // `before` absent: a module not in the table yet.
  EntryChange(const ModuleBindings* before, const ModuleBindings& now)
      : exports(before == nullptr || !(before->exported == now.exported)),
        completeness(before == nullptr ? now.exports_complete
                                       : before->exports_complete != now.exports_complete),
        before_(before),
        now_(now) {}
  const bool exports;
  const bool completeness;
  // The hashes of the names bound, unbound or bound otherwise; sorted.
  const std::vector<std::uint64_t>& names() {
    if (names_) return *names_;
    names_.emplace();
    if (before_ == nullptr) {
      // Absent, a module binds nothing.
      for (const auto& [name, binding] : now_.bindings) names_->push_back(name_hash(name));
    } else {
      BindingTable::diff(
          before_->bindings, now_.bindings,
          [](const Binding& a, const Binding& b) { return a == b; },
          [&](const std::string& name, const Binding*, const Binding*) {
            names_->push_back(name_hash(name));
          });
    }
    std::sort(names_->begin(), names_->end());
    return *names_;
  }

 private:
  const ModuleBindings* before_;
  const ModuleBindings& now_;
  std::optional<std::vector<std::uint64_t>> names_;
};

// The project's module names: numbered modules, and every name `is_module` knows.
struct ModuleNumbers {
  std::unordered_map<std::string_view, std::uint32_t> numbers;
  std::unordered_set<std::string_view> names;
  std::optional<std::uint32_t> number(std::string_view module) const {
    const auto it = numbers.find(module);
    return it == numbers.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
  }
};

// The index pass's view of the other modules: the previous iteration's table, so that a walk
// never sees the table of the iteration it runs in. It notes what a walk read.
class TableLookup final : public names::ModuleLookup {
 public:
  TableLookup(const Table& table, const ModuleNumbers& modules, Reads& read)
      : table_(table), modules_(modules), read_(read) {}
  bool is_module(std::string_view name) const override { return modules_.names.contains(name); }
  const Binding* binding(std::string_view module, std::string_view name) const override {
    const auto number = modules_.number(module);
    if (!number) return nullptr;
    read_.names.emplace_back(*number, name_hash(name));
    return find(*number, name);
  }
  const BindingTable* exported(std::string_view module) const override {
    const auto number = modules_.number(module);
    if (!number) return nullptr;
    read_.exports.push_back(*number);
    const auto& entry = table_[*number];
    return entry == nullptr ? nullptr : &entry->exported;
  }
  bool exports_incomplete(std::string_view module) const override {
    const auto number = modules_.number(module);
    if (!number) return true;
    read_.completeness.push_back(*number);
    const auto& entry = table_[*number];
    return entry == nullptr || !entry->exports_complete;
  }

 private:
  const Binding* find(std::uint32_t number, std::string_view name) const {
    const auto& entry = table_[number];
    return entry == nullptr ? nullptr : entry->bindings.find(name);
  }

  const Table& table_;
  const ModuleNumbers& modules_;
  Reads& read_;
};

// Whether a walk that read `reads` could see `change` of the module `number`'s entry.
bool sees(const Reads& reads, std::uint32_t number, EntryChange& change) {
  if (change.exports && std::find(reads.exports.begin(), reads.exports.end(), number) !=
                            reads.exports.end())
    return true;
  if (change.completeness &&
      std::find(reads.completeness.begin(), reads.completeness.end(), number) !=
          reads.completeness.end())
    return true;
  for (const auto& [read, name] : reads.names) {
    if (read != number) continue;
    const auto& names = change.names();
    if (std::binary_search(names.begin(), names.end(), name)) return true;
  }
  return false;
}

// The modules whose entries a walk read, sorted.
std::vector<std::uint32_t> distinct_modules(const Reads& reads) {
  std::vector<std::uint32_t> out(reads.exports.begin(), reads.exports.end());
  out.insert(out.end(), reads.completeness.begin(), reads.completeness.end());
  for (const auto& read : reads.names) out.push_back(read.first);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// An order of the modules in which each comes after the modules it reads, as far as import
// cycles allow: the level of a module is the length of the longest chain of reads below it, one
// level for a whole cycle; the position is the module's place in the depth-first search's finish
// order, which puts a cycle's members each after the member it reads, the entry last.
struct DependencyOrder {
  std::vector<std::uint32_t> level;
  std::vector<std::uint32_t> position;
  std::vector<bool> cyclic;  // in a cycle of reads, a module reading itself included
};

// Tarjan's search over `reads` (module -> the modules it read), with an explicit stack.
DependencyOrder dependency_order(const std::vector<std::vector<std::uint32_t>>& reads) {
  constexpr std::uint32_t kUnseen = UINT32_MAX;
  const std::size_t n = reads.size();
  DependencyOrder order;
  order.level.assign(n, 0);
  order.position.assign(n, 0);
  order.cyclic.assign(n, false);
  std::vector<std::uint32_t> index(n, kUnseen);
  std::vector<std::uint32_t> low(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<std::uint32_t> component_of(n, kUnseen);  // by the module that closed it
  std::vector<std::uint32_t> members;
  std::vector<std::pair<std::uint32_t, std::size_t>> frames;  // (module, next read)
  std::uint32_t next_index = 0;
  std::uint32_t finished = 0;
  for (std::uint32_t root = 0; root < n; ++root) {
    if (index[root] != kUnseen) continue;
    frames.emplace_back(root, 0);
    index[root] = low[root] = next_index++;
    members.push_back(root);
    on_stack[root] = true;
    while (!frames.empty()) {
      auto& [module, next] = frames.back();
      if (next < reads[module].size()) {
        const std::uint32_t read = reads[module][next++];
        if (index[read] == kUnseen) {
          index[read] = low[read] = next_index++;
          members.push_back(read);
          on_stack[read] = true;
          frames.emplace_back(read, 0);
        } else if (on_stack[read]) {
          low[module] = std::min(low[module], index[read]);
        }
        continue;
      }
      const std::uint32_t done = module;
      frames.pop_back();
      order.position[done] = finished++;
      if (!frames.empty()) low[frames.back().first] = std::min(low[frames.back().first], low[done]);
      if (low[done] != index[done]) continue;
      // `done` closes a component: the members from it to the top of the stack. Every module
      // it reads outside itself closed before, with its level.
      auto first = members.end();
      while (*--first != done) {
      }
      const std::span<const std::uint32_t> component(&*first,
                                                     static_cast<std::size_t>(members.end() - first));
      for (const auto member : component) {
        on_stack[member] = false;
        component_of[member] = done;
      }
      std::uint32_t level = 0;
      bool cyclic = component.size() > 1;
      for (const auto member : component) {
        for (const auto read : reads[member]) {
          if (read == member) cyclic = true;
          if (component_of[read] != done) level = std::max(level, order.level[read] + 1);
        }
      }
      for (const auto member : component) {
        order.level[member] = level;
        order.cyclic[member] = cyclic;
      }
      members.erase(first, members.end());
    }
  }
  return order;
}

struct ModuleSource {
  const source::SourceFile* file;
  const python::Module* module;
  source::FileId id;
};

void insert_prefixes(std::string_view name, TextSet& out) {
  std::string prefix;
  std::size_t from = 0;
  while (true) {
    const auto dot = name.find('.', from);
    const auto component =
        name.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
    if (!prefix.empty()) prefix += '.';
    prefix.append(component);
    out.insert(prefix);
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
}

// What the walk of one module gave, and which modules' entries it read.
struct WalkResults {
  std::vector<ClassInfo> classes;
  std::vector<names::FunctionInfo> functions;
  std::vector<std::pair<std::string, Binding>> definitions;
  bool listed = false;  // `functions` and `definitions` are filled (they never change)
  Reads read;
};

ModuleBindings walk_module(const ModuleSource& source, const ModuleRecord& record,
                           std::span<const std::string> search_folders,
                           const names::ModuleLookup& lookup,
                           const knowledge::ProfileNameIndex& profile_names,
                           const BindingTable& manim_star, const BindingTable& fallback,
                           names::RecordStore& texts,
                           WalkResults& results) {
  std::vector<ClassInfo> earlier = std::move(results.classes);
  names::ModuleWalker walker(
      {profile_names.exports, manim_star, lookup, record, *source.file, source.id, texts,
       search_folders},
      &earlier,
      !results.listed);
  names::ScopeStack scopes(&fallback, false);
  walker.visit_statements(source.module->body, scopes);

  ModuleBindings out;
  out.bindings = scopes.take_outermost_scope();
  out.unresolved_star_import = scopes.star();
  if (walker.all_names && !walker.all_dynamic) {
    std::vector<std::pair<std::string, Binding>> exported;
    exported.reserve(walker.all_names->size());
    for (const auto& name : *walker.all_names) {
      const Binding* found = out.bindings.find(name);
      exported.emplace_back(name, found ? *found : Binding::unknown());
    }
    out.exported = BindingTable::from_sorted(std::move(exported));
    out.has_explicit_all = true;
    out.exports_complete = true;
  } else {
    // The names starting with "_" are the keys from "_" up to "`", the next byte.
    out.exported = out.bindings.without_range("_", "`");
    out.exports_complete = !walker.all_dynamic && !out.unresolved_star_import;
  }
  results.classes = std::move(walker.classes);
  if (!results.listed) {
    results.functions = std::move(walker.functions);
    results.definitions = std::move(walker.definitions);
    results.listed = true;
  }
  return out;
}

// The positions of `items` in the byte order of their keys, equal keys in list order. Inserted
// in that order with the previous insert as the hint, one module's records cost about one key
// comparison each, where inserting them in walk order searches the whole map for every one.
// Keys are compared past their first `shared` bytes, which one module's keys have in common (its
// name and a dot); where that did not hold, only the order of the inserts would suffer.
template <typename T, typename KeyOf>
const std::vector<std::uint32_t>& key_order(const std::vector<T>& items,
                                            std::vector<std::uint32_t>& order, KeyOf key_of,
                                            std::size_t shared) {
  order.resize(items.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  for (const auto& item : items) shared = std::min(shared, key_of(item).size());
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int by_key = std::string_view(key_of(items[a]))
                           .substr(shared)
                           .compare(std::string_view(key_of(items[b])).substr(shared));
    return by_key != 0 ? by_key < 0 : a < b;
  });
  return order;
}

// The depth-first search for one class's external ancestors along project bases, with an
// explicit stack so that long chains of project classes cannot exhaust the call stack. A class
// met while open gives nothing and marks the search incomplete. Every class searched is closed
// with its facts, the start class last.
template <typename Classes>
void search_ancestors(Classes& classes, typename Classes::Id start) {
  using Id = typename Classes::Id;
  struct Frame {
    Id id;
    const std::vector<BaseRef>* bases;
    std::size_t next = 0;
    AncestorFacts facts;
  };
  const auto open = [&](Id id) {
    classes.enter(id);
    return Frame{id, classes.bases(id), 0, {}};
  };
  const auto absorb = [](AncestorFacts& into, const AncestorFacts& from) {
    into.names.insert(from.names.begin(), from.names.end());
    into.complete = into.complete && from.complete;
  };
  std::vector<Frame> stack;
  stack.push_back(open(start));
  while (true) {
    Frame& frame = stack.back();
    if (frame.bases != nullptr && frame.next < frame.bases->size()) {
      const BaseRef& base = (*frame.bases)[frame.next++];
      if (!base.is_resolved()) {
        frame.facts.complete = false;
      } else if (const auto project = classes.project(base); !project) {
        frame.facts.names.insert(base.text);
      } else if (const AncestorFacts* known = classes.known(*project)) {
        absorb(frame.facts, *known);
      } else if (classes.open(*project)) {
        frame.facts.complete = false;  // a cycle of project bases
      } else {
        stack.push_back(open(*project));
      }
      continue;
    }
    const Id id = frame.id;
    AncestorFacts facts = std::move(frame.facts);
    stack.pop_back();
    const AncestorFacts& closed = classes.close(id, std::move(facts));
    if (stack.empty()) return;
    absorb(stack.back().facts, closed);
  }
}

}  // namespace

AncestorFacts external_ancestors(const std::string& class_name,
                                 const TextMap<std::vector<BaseRef>>& bases_by_class,
                                 TextMap<AncestorFacts>& memo, TextSet& in_progress) {
  if (const auto it = memo.find(class_name); it != memo.end()) return it->second;
  if (in_progress.contains(class_name)) return AncestorFacts{{}, false};
  // Classes by name: the start class, or a key of the bases map.
  struct ByName {
    using Id = const std::string*;
    const TextMap<std::vector<BaseRef>>& bases_by_class;
    TextMap<AncestorFacts>& memo;
    TextSet& in_progress;
    const std::vector<BaseRef>* bases(Id id) const {
      const auto it = bases_by_class.find(*id);
      return it == bases_by_class.end() ? nullptr : &it->second;
    }
    std::optional<Id> project(const BaseRef& base) const {
      const auto it = bases_by_class.find(base.text);
      return it == bases_by_class.end() ? std::nullopt : std::optional<Id>(&it->first);
    }
    const AncestorFacts* known(Id id) const {
      const auto it = memo.find(*id);
      return it == memo.end() ? nullptr : &it->second;
    }
    bool open(Id id) const { return in_progress.contains(*id); }
    void enter(Id id) { in_progress.insert(*id); }
    const AncestorFacts& close(Id id, AncestorFacts facts) {
      in_progress.erase(*id);
      return memo.insert_or_assign(*id, std::move(facts)).first->second;
    }
  } classes{bases_by_class, memo, in_progress};
  search_ancestors(classes, &class_name);
  return memo.at(class_name);
}

namespace {

// Module table. Of the files of one module name, the one Python's import finds defines the
// module: the first source root's, and in one folder a package before a module file. The
// others are still modules of their own, under a name no import can write. Manim's own
// package is the knowledge profile's: a tree that holds it gets no project module of it.
TextMap<ModuleSource> module_table(const source::SourceManager& sources,
                                   std::span<const std::string> source_roots,
                                   ProjectIndex& index) {
  TextMap<ModuleSource> module_sources;
  struct Named {
    ModuleRecord record;
    std::size_t root;
    source::ParsedModule parsed;
  };
  std::vector<Named> named;
  for (const auto& parsed : sources.parsed_modules()) {
    ModuleRecord record = module_relative_path(parsed.file->display_path, source_roots);
    const std::size_t root = source_root_rank(parsed.file->display_path, source_roots);
    named.push_back(Named{std::move(record), root, parsed});
  }
  std::vector<std::size_t> order(named.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Named& x = named[a];
    const Named& y = named[b];
    if (x.record.name != y.record.name) return x.record.name < y.record.name;
    if (x.root != y.root) return x.root < y.root;
    return x.record.is_package && !y.record.is_package;
  });
  TextSet taken;
  for (const Named& n : named) taken.insert(n.record.name);
  for (std::size_t i = 0; i < order.size(); ++i) {
    Named& n = named[order[i]];
    if (names::is_profile_module(n.record.name)) continue;
    if (i > 0 && named[order[i - 1]].record.name == n.record.name) {
      // Shadowed by the file before it in this order.
      std::string name;
      for (std::size_t k = 2;; ++k) {
        name = n.record.name + "~" + std::to_string(k);
        if (taken.insert(name).second) break;
      }
      index.shadowed_modules.try_emplace(name, n.record.name);
      ModuleRecord own{std::move(name), n.record.is_package};
      module_sources.try_emplace(own.name,
                                 ModuleSource{n.parsed.file, n.parsed.module, n.parsed.id});
      insert_prefixes(own.name, index.module_names);
      index.module_paths.insert_or_assign(n.parsed.id, std::move(own));
      continue;
    }
    module_sources.try_emplace(n.record.name,
                               ModuleSource{n.parsed.file, n.parsed.module, n.parsed.id});
    insert_prefixes(n.record.name, index.module_names);
    index.module_paths.insert_or_assign(n.parsed.id, n.record);
  }
  return module_sources;
}

// A module's walk and what it gave.
struct IndexedModule {
  const std::string* name;
  const ModuleSource* source;
  const ModuleRecord* record;
  WalkResults walked;
};

// The modules to walk in name order, numbered in `numbers` by their place.
std::vector<IndexedModule> number_modules(const TextMap<ModuleSource>& module_sources,
                                          const ProjectIndex& index, ModuleNumbers& numbers) {
  std::vector<IndexedModule> modules;
  modules.reserve(module_sources.size());
  numbers.numbers.reserve(module_sources.size());
  numbers.names.reserve(index.module_names.size());
  for (const auto& name : index.module_names) numbers.names.insert(name);
  for (const auto& [name, source] : module_sources) {
    const auto record = index.module_paths.find(source.id);
    VESK_ASSERT(record != index.module_paths.end(), "every indexed module has a module path");
    numbers.numbers.emplace(name, static_cast<std::uint32_t>(modules.size()));
    modules.push_back(IndexedModule{&name, &source, &record->second, {}});
  }
  return modules;
}

// The settled table's entries become the index's modules; the table is left empty.
void add_modules(const std::vector<IndexedModule>& modules, Table& last, ProjectIndex& index) {
  for (std::uint32_t number = 0; number < modules.size(); ++number) {
    const IndexedModule& module = modules[number];
    VESK_ASSERT(last[number] != nullptr, "the last iteration walked every module");
    ModuleBindings& walked = *last[number];
    ModuleInfo info;
    info.name = *module.name;
    info.exported = std::move(walked.exported);
    info.has_explicit_all = walked.has_explicit_all;
    info.exports_complete = walked.exports_complete;
    info.file = module.source->id;
    info.bindings = std::move(walked.bindings);
    info.is_package = module.record->is_package;
    info.unresolved_star_import = walked.unresolved_star_import;
    last[number].reset();  // what the entry still holds is moved from
    index.modules.emplace_hint(index.modules.end(), *module.name, std::move(info));
  }
}

std::vector<IndexedModule> walk_modules(const TextMap<ModuleSource>& module_sources,
                                        const knowledge::ProfileNameIndex& profile_names,
                                        bool parallel, ProjectIndex& index) {
  // Iterations until no module's bindings or exports change. A walk reads the previous table
  // only through its lookup, so a module that read nothing the last iteration changed would
  // walk exactly as before: its earlier results are kept instead.
  ModuleNumbers numbers;
  std::vector<IndexedModule> modules = number_modules(module_sources, index, numbers);
  const BindingTable fallback;
  const BindingTable manim_star = names::manim_star_bindings(profile_names.exports);
  names::RecordStore texts;  // the walks' callee candidates, needed while the walks run
  const std::size_t limit = modules.size() + 2;
  Table current(modules.size());
  std::vector<std::size_t> walk_counts(modules.size(), 0);
  struct Walk {
    std::uint32_t number;
    std::shared_ptr<ModuleBindings> now;
  };
  // Each walk of a batch reads only the table as it was before the batch (nothing enters it
  // while the batch runs) and writes only its own module's results.
  const auto walk_batch = [&](std::vector<Walk>& walks) {
    const auto walk = [&](Walk& w, names::RecordStore& store) {
      IndexedModule& module = modules[w.number];
      module.walked.read.clear();
      const TableLookup lookup(current, numbers, module.walked.read);
      w.now = std::make_shared<ModuleBindings>(walk_module(
          *module.source, *module.record, index.renders.folders_of(module.source->id), lookup,
          profile_names, manim_star, fallback, store, module.walked));
      ++walk_counts[w.number];
    };
    if (parallel && walks.size() > 1) {
      // Runs of 64 KiB of source at least, each walked with a record store of its own.
      auto runs = split_runs(std::span(walks), std::size_t{64} << 10, [&](const Walk& w) {
        return modules[w.number].source->file->text.size();
      });
      util::parallel_for_each(runs, [&](const std::span<Walk>& run) {
        names::RecordStore store(std::size_t{64} << 10);
        for (auto& w : run) walk(w, store);
      });
    } else {
      for (auto& w : walks) walk(w, texts);
    }
  };

  // Which modules read which: readers[m] holds every module whose last walk read m's entry.
  std::vector<std::vector<std::uint32_t>> read_modules(modules.size());
  std::vector<std::vector<std::uint32_t>> readers(modules.size());
  const auto note_reads = [&](std::uint32_t number) {
    std::vector<std::uint32_t> now = distinct_modules(modules[number].walked.read);
    const std::vector<std::uint32_t>& before = read_modules[number];
    for (const auto read : now) {
      if (!std::binary_search(before.begin(), before.end(), read))
        readers[read].push_back(number);
    }
    read_modules[number] = std::move(now);
  };
  // Modules to walk again, those a module reads before it: (level, finish position).
  DependencyOrder walk_order;
  std::set<std::pair<std::uint32_t, std::uint32_t>> queue;
  // A walk's result enters the table; the modules whose last walk read what changed must walk
  // again.
  const auto settle = [&](Walk& w) {
    const ModuleBindings* old = current[w.number].get();
    // An equal entry stays as it was, shared with the tables built from it.
    if (old != nullptr && *old == *w.now) return;
    EntryChange change(old, *w.now);
    for (const auto reader : readers[w.number]) {
      if (walk_counts[reader] < limit && sees(modules[reader].walked.read, w.number, change))
        queue.emplace(walk_order.level[reader], walk_order.position[reader]);
    }
    current[w.number] = std::move(w.now);
  };
  const auto walk_and_settle = [&](std::vector<Walk>& walks) {
    walk_batch(walks);
    for (auto& w : walks) note_reads(w.number);
    for (auto& w : walks) settle(w);
  };

  // First every module against an empty table, as a walk that knows nothing of the others.
  // Then the modules whose reads changed, each after the modules it reads, so that a chain of
  // star imports settles in one walk per module rather than one walk of every module per link.
  // Modules of one level outside import cycles walk together; a module of a cycle walks alone,
  // in the order of the depth-first search, and sees every walk before it.
  {
    std::vector<Walk> walks;
    walks.reserve(modules.size());
    for (std::uint32_t number = 0; number < modules.size(); ++number)
      walks.push_back(Walk{number, {}});
    walk_batch(walks);
    for (auto& w : walks) note_reads(w.number);
    walk_order = dependency_order(read_modules);
    for (auto& w : walks) settle(w);
  }
  std::vector<std::uint32_t> by_position(modules.size());
  for (std::uint32_t number = 0; number < modules.size(); ++number)
    by_position[walk_order.position[number]] = number;
  while (!queue.empty()) {
    const auto [level, position] = *queue.begin();
    std::vector<Walk> walks;
    if (walk_order.cyclic[by_position[position]]) {
      walks.push_back(Walk{by_position[position], {}});
      queue.erase(queue.begin());
    } else {
      for (auto it = queue.begin(); it != queue.end() && it->first == level;) {
        const std::uint32_t number = by_position[it->second];
        if (walk_order.cyclic[number]) {
          ++it;
        } else {
          walks.push_back(Walk{number, {}});
          it = queue.erase(it);
        }
      }
    }
    walk_and_settle(walks);
  }
  // What the walks read is of no further use.
  for (auto& module : modules) module.walked.read = Reads{};
  readers = {};
  read_modules = {};
  add_modules(modules, current, index);
  return modules;
}

void add_classes(std::vector<IndexedModule>& modules, ProjectIndex& index) {
  // The walks' records in module-name order, then walk order, as one last walk of every module
  // would give them.
  std::vector<std::uint32_t> order;
  for (auto& [name, source, record, walked] : modules) {
    auto at = index.classes.end();
    for (const auto i : key_order(
             walked.classes, order,
             [](const ClassInfo& cls) -> const std::string& { return cls.qualified_name; },
             name->size() + 1)) {
      ClassInfo& cls = walked.classes[i];
      if (at != index.classes.begin() && std::prev(at)->first == cls.qualified_name) {
        // A later statement of the name: the name now denotes it, the earlier one is shadowed.
        index.shadowed_classes.push_back(std::move(std::prev(at)->second));
        std::prev(at)->second = std::move(cls);
        continue;
      }
      std::string key = cls.qualified_name;
      at = std::next(index.classes.insert_or_assign(at, std::move(key), std::move(cls)));
    }
  }

  std::stable_sort(index.shadowed_classes.begin(), index.shadowed_classes.end(),
                   [](const ClassInfo& a, const ClassInfo& b) {
                     return a.qualified_name < b.qualified_name;
                   });

}

void add_ancestors(const knowledge::ProfileNameIndex& profile_names, ProjectIndex& index) {
  // The ancestor search over the classes numbered in name order.
  struct Numbered {
    using Id = std::uint32_t;
    enum class State : std::uint8_t { New, Open, Done };
    std::vector<ClassInfo*> classes;
    std::unordered_map<std::string_view, Id> ids;
    std::vector<State> states;
    std::vector<AncestorFacts> facts;
    const std::vector<BaseRef>* bases(Id id) const { return &classes[id]->bases; }
    std::optional<Id> project(const BaseRef& base) const {
      const auto it = ids.find(base.text);
      return it == ids.end() ? std::nullopt : std::optional<Id>(it->second);
    }
    const AncestorFacts* known(Id id) const {
      return states[id] == State::Done ? &facts[id] : nullptr;
    }
    bool open(Id id) const { return states[id] == State::Open; }
    void enter(Id id) { states[id] = State::Open; }
    const AncestorFacts& close(Id id, AncestorFacts done) {
      states[id] = State::Done;
      return facts[id] = std::move(done);
    }
  } numbered;
  numbered.classes.reserve(index.classes.size());
  numbered.ids.reserve(index.classes.size());
  for (auto& [name, cls] : index.classes) {
    numbered.ids.emplace(name, static_cast<std::uint32_t>(numbered.classes.size()));
    numbered.classes.push_back(&cls);
  }
  numbered.states.assign(numbered.classes.size(), Numbered::State::New);
  numbered.facts.resize(numbered.classes.size());
  for (std::uint32_t id = 0; id < numbered.classes.size(); ++id) {
    if (numbered.states[id] == Numbered::State::New) search_ancestors(numbered, id);
  }
  const auto set_kinds = [&](ClassInfo& cls) {
    cls.kinds = ancestry_kinds(cls.external_ancestors, profile_names);
    cls.mobject_ancestry =
        cls.ancestors_complete && !cls.external_ancestors.empty() &&
        std::all_of(cls.external_ancestors.begin(), cls.external_ancestors.end(),
                    [&](const std::string& base) {
                      return profile_names.mobject_classes.contains(base);
                    });
  };
  // A shadowed class's bases are its own; a project base is the class its name denotes.
  for (ClassInfo& cls : index.shadowed_classes) {
    AncestorFacts facts;
    for (const BaseRef& base : cls.bases) {
      if (!base.is_resolved()) {
        facts.complete = false;
      } else if (const auto project = numbered.project(base)) {
        facts.names.insert(numbered.facts[*project].names.begin(),
                           numbered.facts[*project].names.end());
        facts.complete = facts.complete && numbered.facts[*project].complete;
      } else {
        facts.names.insert(base.text);
      }
    }
    cls.external_ancestors = std::move(facts.names);
    cls.ancestors_complete = facts.complete;
    set_kinds(cls);
  }
  for (std::uint32_t id = 0; id < numbered.classes.size(); ++id) {
    ClassInfo& cls = *numbered.classes[id];
    cls.external_ancestors = std::move(numbered.facts[id].names);
    cls.ancestors_complete = numbered.facts[id].complete;
    set_kinds(cls);
  }

}

void add_functions(std::vector<IndexedModule>& modules, ProjectIndex& index) {
  std::vector<std::uint32_t> order;
  TextSet conflicting;
  for (auto& [name, source, record, walked] : modules) {
    auto at = index.functions.end();
    for (const auto i : key_order(
             walked.functions, order,
             [](const names::FunctionInfo& function) -> const std::string& {
               return function.qualified_name;
             },
             name->size() + 1)) {
      auto& function = walked.functions[i];
      // Nothing is moved from when the name is there already.
      const std::size_t before = index.functions.size();
      at = index.functions.try_emplace(at, std::move(function.qualified_name),
                                       std::move(function.parameters));
      if (index.functions.size() == before && at->second != function.parameters) {
        conflicting.insert(function.qualified_name);
      }
      ++at;
    }
    auto definition_at = index.definitions.end();
    for (const auto i : key_order(
             walked.definitions, order,
             [](const auto& definition) -> const std::string& { return definition.first; },
             name->size() + 1)) {
      auto& [name, binding] = walked.definitions[i];
      definition_at = std::next(
          index.definitions.insert_or_assign(definition_at, std::move(name), std::move(binding)));
    }
  }
  for (const auto& name : conflicting) index.functions.erase(name);

}

void list_class_kinds(ProjectIndex& index) {
  for (const auto& [name, cls] : index.classes) {
    if (cls.kinds.contains(ClassKind::Scene))
      index.scene_classes.insert(index.scene_classes.end(), name);
    if (cls.kinds.contains(ClassKind::Mobject))
      index.mobject_classes.insert(index.mobject_classes.end(), name);
    if (cls.kinds.contains(ClassKind::Animation)) {
      index.animation_classes.insert(index.animation_classes.end(), name);
    }
  }
}

}  // namespace

ProjectIndex build_project_index(const source::SourceManager& sources,
                                 std::span<const std::string> source_roots,
                                 const knowledge::ProfileNameIndex& profile_names, bool parallel) {
  const util::HugePageAllocations huge_pages;
  ProjectIndex index;
  const TextMap<ModuleSource> module_sources = module_table(sources, source_roots, index);
  index.renders = module_runs(sources, index);
  std::vector<IndexedModule> modules = walk_modules(module_sources, profile_names, parallel, index);
  add_classes(modules, index);
  add_ancestors(profile_names, index);
  add_functions(modules, index);
  list_class_kinds(index);
  return index;
}

std::pair<names::NameResolution, ProjectIndex> build_index_and_names(
    const source::SourceManager& sources, std::span<const std::string> source_roots,
    const knowledge::ProfileNameIndex& profile_names) {
  ProjectIndex index = build_project_index(sources, source_roots, profile_names, true);
  names::NameResolution names = names::resolve_project_names(sources, index, profile_names, true);
  return {std::move(names), std::move(index)};
}

}  // namespace vesk::frontend::index
