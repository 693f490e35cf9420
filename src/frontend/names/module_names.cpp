// How each call is used by its statement, and every file's name tables with their queries.

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "frontend/names.hpp"
#include "frontend/names/walker.hpp"
#include "util/prefault.hpp"
#include "python/ast.hpp"
#include "source/source_file.hpp"
#include "util/walkers.hpp"

namespace vesk::frontend::names {

using python::NodeKind;
using python::node_as;

namespace {

ByteRange range_of(const python::Node& node) { return {node.start, node.end}; }

CallKey key_of(FileId file, const python::Node& node) { return CallKey{file, node.start, node.end}; }

}  // namespace

void record_import_binding(TextMap<std::string>& table, TextSet& conflicting, std::string_view name,
                           std::string_view target) {
  const auto it = table.find(name);
  if (it == table.end()) {
    table.emplace(std::string(name), std::string(target));
  } else if (it->second != target) {
    conflicting.emplace(name);
  }
}

namespace {

using Views = std::vector<std::string_view>;

// A module's name sets and counts while its walk collects them: views into the syntax tree in
// hash sets, turned into the ordered tables once the walk is done.
struct Collected {
  std::unordered_set<std::string_view> bound_names;
  std::unordered_set<std::string_view> assigned_names;
  std::unordered_set<std::string_view> assignment_expression_names;
  std::unordered_set<std::string_view> star_modules;
  std::unordered_map<std::string_view, std::uint64_t> binding_counts;
};

void fill(TextSet& out, const std::unordered_set<std::string_view>& names) {
  Views sorted(names.begin(), names.end());
  std::sort(sorted.begin(), sorted.end());
  for (const auto name : sorted) out.emplace_hint(out.end(), name);
}

// The names of one statement: into the sets, and into `bound`, the statement's own list.
void bind(Collected& names, Views& bound, const Views& collected, bool assigned) {
  for (const auto name : collected) {
    names.bound_names.insert(name);
    if (assigned) names.assigned_names.insert(name);
    bound.push_back(name);
  }
}

// The names a statement binds by its own kind (not by the expressions in it).
void bind_statement_names(const python::Stmt& statement, ModuleNames& tables, Collected& names, TextSet& conflicting,
                          Views& bound) {
  Views collected;
  switch (statement.kind) {
    case NodeKind::FunctionDef:
    case NodeKind::AsyncFunctionDef: {
      const auto& def = *node_as<python::FunctionDef>(&statement);
      collected.push_back(def.name);
      collect_parameter_names(*def.args, collected);
      bind(names, bound, collected, false);
      break;
    }
    case NodeKind::ClassDef:
      collected.push_back(node_as<python::ClassDef>(&statement)->name);
      bind(names, bound, collected, false);
      break;
    case NodeKind::Assign:
      for (const auto* target : node_as<python::Assign>(&statement)->targets) collect_target_names(*target, collected);
      bind(names, bound, collected, true);
      break;
    case NodeKind::AugAssign:
      collect_target_names(*node_as<python::AugAssign>(&statement)->target, collected);
      bind(names, bound, collected, true);
      break;
    case NodeKind::AnnAssign:
      collect_target_names(*node_as<python::AnnAssign>(&statement)->target, collected);
      bind(names, bound, collected, true);
      break;
    case NodeKind::For:
    case NodeKind::AsyncFor:
      collect_target_names(*node_as<python::For>(&statement)->target, collected);
      bind(names, bound, collected, true);
      break;
    case NodeKind::With:
    case NodeKind::AsyncWith:
      for (const auto* item : node_as<python::With>(&statement)->items) {
        if (item->optional_vars != nullptr) collect_target_names(*item->optional_vars, collected);
      }
      bind(names, bound, collected, true);
      break;
    case NodeKind::Match:
      for (const auto* arm : node_as<python::Match>(&statement)->cases) collect_pattern_names(*arm->pattern, collected);
      bind(names, bound, collected, false);
      break;
    case NodeKind::Try:
    case NodeKind::TryStar:
      for (const auto* handler : node_as<python::Try>(&statement)->handlers) {
        if (!handler->name.empty()) collected.push_back(handler->name);
      }
      bind(names, bound, collected, false);
      break;
    case NodeKind::Global:
    case NodeKind::Nonlocal:
      for (const auto name : node_as<python::Global>(&statement)->names) collected.push_back(name);
      bind(names, bound, collected, false);
      break;
    case NodeKind::Import:
      for (const auto* alias : node_as<python::Import>(&statement)->names) {
        const std::string_view local =
            alias->asname.empty() ? alias->name.substr(0, alias->name.find('.')) : alias->asname;
        const std::string_view target = alias->asname.empty() ? local : alias->name;
        bound.push_back(local);
        record_import_binding(tables.imports, conflicting, local, target);
      }
      break;
    case NodeKind::ImportFrom: {
      const auto& from = *node_as<python::ImportFrom>(&statement);
      const bool absolute = !from.module.empty() && from.level == 0;
      for (const auto* alias : from.names) {
        if (alias->name == "*") {
          if (absolute) {
            names.star_modules.insert(from.module);
          } else {
            tables.relative_star_import = true;
          }
          continue;
        }
        const std::string_view local = alias->asname.empty() ? alias->name : alias->asname;
        bound.push_back(local);
        if (absolute) {
          std::string target(from.module);
          target.append(".").append(alias->name);
          record_import_binding(tables.from_imports, conflicting, local, target);
        } else {
          names.bound_names.insert(local);
        }
      }
      break;
    }
    default:
      break;
  }
}

// The names that an expression inside a statement binds.
void bind_expression_names(const python::Expr& expression, Collected& names, Views& bound) {
  Views collected;
  switch (expression.kind) {
    case NodeKind::NamedExpr:
      collect_target_names(*node_as<python::NamedExpr>(&expression)->target, collected);
      names.assignment_expression_names.insert(collected.begin(), collected.end());
      bind(names, bound, collected, true);
      break;
    case NodeKind::Lambda:
      collect_parameter_names(*node_as<python::Lambda>(&expression)->args, collected);
      bind(names, bound, collected, false);
      break;
    case NodeKind::ListComp:
    case NodeKind::SetComp:
    case NodeKind::GeneratorExp:
      for (const auto* clause : node_as<python::Comp>(&expression)->generators) {
        collect_target_names(*clause->target, collected);
      }
      bind(names, bound, collected, false);
      break;
    case NodeKind::DictComp:
      for (const auto* clause : node_as<python::DictComp>(&expression)->generators) {
        collect_target_names(*clause->target, collected);
      }
      bind(names, bound, collected, false);
      break;
    default:
      break;
  }
}

// The call uses of one module as the walk meets them: a direct use replaces an earlier entry of
// its call, a nested one is kept only when its call has none yet. Sorted into key order once
// the module is walked.
class UseList {
 public:
  void direct(CallKey key, CallUseEntry entry) { add(key, true, std::move(entry)); }
  void nested(CallKey key, ByteRange holder) {
    add(key, false, CallUseEntry{CallUse{CallUse::Kind::Nested, {}}, holder});
  }
  // Appends each call's entry in key order, and empties the list for the next module.
  void finish(std::vector<CallUses::value_type>& out) {
    if (out.capacity() - out.size() < met_.size()) {
      // Grown in large steps that ask for huge pages: the block ends up as large as the call list.
      out.reserve(std::max({out.capacity() * 2, out.size() + met_.size(), std::size_t{1} << 15}));
      util::advise_huge_pages(out.data(), out.capacity() * sizeof(CallUses::value_type));
    }
    // Small records sort fast; the entries are moved once, to their place.
    std::sort(met_.begin(), met_.end(),
              [](const Met& a, const Met& b) { return std::tie(a.key, a.order) < std::tie(b.key, b.order); });
    for (std::size_t i = 0; i < met_.size();) {
      const Met* kept = nullptr;
      std::size_t j = i;
      for (; j < met_.size() && met_[j].key == met_[i].key; ++j) {
        if (met_[j].direct || kept == nullptr) kept = &met_[j];
      }
      out.emplace_back(kept->key, std::move(entries_[kept->order]));
      i = j;
    }
    met_.clear();
    entries_.clear();
  }

 private:
  struct Met {
    CallKey key;
    std::uint32_t order;  // the entry's place in `entries_`
    bool direct;
  };
  void add(CallKey key, bool direct, CallUseEntry entry) {
    met_.push_back({key, static_cast<std::uint32_t>(entries_.size()), direct});
    entries_.push_back(std::move(entry));
  }
  std::vector<Met> met_;
  std::vector<CallUseEntry> entries_;
};

// How the statement uses the calls that stand directly in it, over the `Nested` default.
void record_direct_uses(const python::Stmt& statement, FileId file, UseList& uses) {
  const ByteRange holder = range_of(statement);
  const auto use = [&](const python::Expr* expression, CallUse how) {
    if (expression == nullptr || expression->kind != NodeKind::Call) return;
    uses.direct(key_of(file, *expression), CallUseEntry{std::move(how), holder});
  };
  switch (statement.kind) {
    case NodeKind::FunctionDef:
    case NodeKind::AsyncFunctionDef:
      for (const auto* decorator : node_as<python::FunctionDef>(&statement)->decorator_list) {
        use(decorator, {CallUse::Kind::Decorator, {}});
      }
      break;
    case NodeKind::ClassDef:
      for (const auto* decorator : node_as<python::ClassDef>(&statement)->decorator_list) {
        use(decorator, {CallUse::Kind::Decorator, {}});
      }
      break;
    case NodeKind::Return:
      use(node_as<python::Return>(&statement)->value, {CallUse::Kind::Returned, {}});
      break;
    case NodeKind::Assign: {
      const auto& assign = *node_as<python::Assign>(&statement);
      std::optional<std::string> name;
      if (assign.targets.size() == 1) {
        if (const auto* target = node_as<python::Name>(assign.targets[0])) name.emplace(target->id);
      }
      use(assign.value, {CallUse::Kind::Assigned, std::move(name)});
      break;
    }
    case NodeKind::With:
    case NodeKind::AsyncWith:
      for (const auto* item : node_as<python::With>(&statement)->items) {
        use(item->context_expr, {CallUse::Kind::WithItem, {}});
      }
      break;
    case NodeKind::Expr:
      use(node_as<python::ExprStmt>(&statement)->value, {CallUse::Kind::ExpressionStatement, {}});
      break;
    default:
      break;
  }
}

// One walk of a module for its call uses and its name tables; either output may be absent.
void walk_module_names(const python::Module& module, FileId file, UseList* uses,
                       ModuleNames* names) {
  TextSet conflicting;
  Collected collected;
  util::walk_statements(module.body, [&](const python::Stmt& statement) {
    Views bound;  // the names this statement binds, each counted once
    if (names != nullptr) bind_statement_names(statement, *names, collected, conflicting, bound);
    const ByteRange holder = range_of(statement);
    // The calls the statement uses directly first; every other call it holds is nested. Calls
    // come mostly in source order, so the end of the map is the usual place for a new one.
    if (uses != nullptr) record_direct_uses(statement, file, *uses);
    for (const python::Expr* expression : util::statement_expressions(statement)) {
      util::walk_expression(*expression, [&](const python::Expr& inner) {
        if (uses != nullptr && inner.kind == NodeKind::Call) uses->nested(key_of(file, inner), holder);
        if (names != nullptr) bind_expression_names(inner, collected, bound);
      });
    }
    if (names != nullptr && !bound.empty()) {
      std::sort(bound.begin(), bound.end());
      bound.erase(std::unique(bound.begin(), bound.end()), bound.end());
      for (const auto name : bound) ++collected.binding_counts[name];
    }
  });
  if (names == nullptr) return;
  fill(names->bound_names, collected.bound_names);
  fill(names->assigned_names, collected.assigned_names);
  fill(names->assignment_expression_names, collected.assignment_expression_names);
  fill(names->star_modules, collected.star_modules);
  std::vector<std::pair<std::string_view, std::uint64_t>> counts(collected.binding_counts.begin(),
                                                                 collected.binding_counts.end());
  std::sort(counts.begin(), counts.end());
  for (const auto& [name, count] : counts) names->binding_counts.emplace_hint(names->binding_counts.end(), name, count);
  // A name bound by both kinds of import, or to two targets, or by anything else, leaves the
  // import tables.
  for (const auto& [name, target] : names->imports) {
    if (names->from_imports.contains(name)) conflicting.insert(name);
  }
  for (const auto* removed : {&conflicting, &names->bound_names}) {
    for (const auto& name : *removed) {
      names->imports.erase(name);
      names->from_imports.erase(name);
    }
  }
}

}  // namespace

CallUses collect_call_uses(const source::SourceManager& sources) {
  std::vector<CallUses::value_type> entries;
  UseList uses;
  for (const auto& parsed : sources.parsed_modules()) {
    walk_module_names(*parsed.module, parsed.id, &uses, nullptr);
    uses.finish(entries);  // modules come in FileId order, so the keys stay sorted
  }
  return CallUses(std::move(entries));
}

std::map<FileId, ModuleNames> collect_module_names(const source::SourceManager& sources) {
  std::map<FileId, ModuleNames> tables;
  for (const auto& parsed : sources.parsed_modules()) {
    walk_module_names(*parsed.module, parsed.id, nullptr, &tables[parsed.id]);
  }
  return tables;
}

void collect_uses_and_names(const source::SourceManager& sources, CallUses& uses,
                            std::map<FileId, ModuleNames>& tables) {
  const auto modules = sources.parsed_modules();
  std::size_t bytes = 0;
  for (const auto& parsed : modules) bytes += parsed.file->text.size();
  std::vector<CallUses::value_type> entries;
  entries.reserve(bytes / 64 + 16);  // about one call per 90 bytes of source
  util::advise_huge_pages(entries.data(), entries.capacity() * sizeof(CallUses::value_type));
  UseList list;
  for (const auto& parsed : modules) {
    walk_module_names(*parsed.module, parsed.id, &list, &tables[parsed.id]);
    list.finish(entries);  // modules come in FileId order, so the keys stay sorted
  }
  uses = CallUses(std::move(entries));
}

void collect_uses_and_names(std::span<const source::ParsedModule> modules,
                            std::vector<CallUses::value_type>& uses,
                            std::vector<std::pair<FileId, ModuleNames>>& tables) {
  UseList list;
  for (const auto& parsed : modules) {
    tables.emplace_back(parsed.id, ModuleNames{});
    walk_module_names(*parsed.module, parsed.id, &list, &tables.back().second);
    list.finish(uses);
  }
}

}  // namespace vesk::frontend::names

namespace vesk::frontend {

// ---- queries ----

std::optional<std::string> ModuleNames::qualify_expression(const python::Expr& expression) const {
  const auto parts = names::dotted_name_parts(expression);
  if (!parts) return std::nullopt;
  std::vector<std::string> dotted;
  dotted.reserve(1 + parts->attributes.size());
  dotted.emplace_back(parts->root);
  for (const auto attribute : parts->attributes) dotted.emplace_back(attribute);
  return qualify_dotted(dotted);
}

std::optional<std::string> ModuleNames::qualify_dotted(std::span<const std::string> parts) const {
  if (parts.empty()) return std::nullopt;
  const auto target = resolve_alias(parts.front());
  if (!target) return std::nullopt;
  std::string out(*target);
  for (std::size_t i = 1; i < parts.size(); ++i) out.append(".").append(parts[i]);
  return out;
}

std::optional<std::string_view> ModuleNames::resolve_alias(std::string_view name) const {
  if (const auto it = from_imports.find(name); it != from_imports.end()) return std::string_view(it->second);
  if (const auto it = imports.find(name); it != imports.end()) return std::string_view(it->second);
  return std::nullopt;
}

bool ModuleNames::is_unbound(std::string_view name) const {
  return !bound_names.contains(name) && !imports.contains(name) && !from_imports.contains(name);
}

bool ModuleNames::has_star_import_from(std::string_view module) const { return star_modules.contains(module); }

bool ModuleNames::has_other_star_import(std::string_view module) const {
  if (relative_star_import) return true;
  for (const auto& star : star_modules) {
    if (star != module) return true;
  }
  return false;
}

std::uint64_t ModuleNames::name_count(std::string_view name) const {
  const auto it = binding_counts.find(name);
  return it == binding_counts.end() ? 0 : it->second;
}

}  // namespace vesk::frontend
