// How each call is used by its statement, and every file's name tables with their queries.

#include "frontend/names.hpp"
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

// The names a statement binds by its own kind (not by the expressions in it), into the tables.
void bind_statement_names(const python::Stmt& statement, ModuleNames& names, TextSet& conflicting, TextSet& bound) {
  const auto bind = [&](const TextSet& collected, bool assigned) {
    for (const auto& name : collected) {
      names.bound_names.insert(name);
      if (assigned) names.assigned_names.insert(name);
      bound.insert(name);
    }
  };
  TextSet collected;
  switch (statement.kind) {
    case NodeKind::FunctionDef:
    case NodeKind::AsyncFunctionDef: {
      const auto& def = *node_as<python::FunctionDef>(&statement);
      collected.emplace(def.name);
      collect_parameter_names(*def.args, collected);
      bind(collected, false);
      break;
    }
    case NodeKind::ClassDef:
      collected.emplace(node_as<python::ClassDef>(&statement)->name);
      bind(collected, false);
      break;
    case NodeKind::Assign:
      for (const auto* target : node_as<python::Assign>(&statement)->targets) collect_target_names(*target, collected);
      bind(collected, true);
      break;
    case NodeKind::AugAssign:
      collect_target_names(*node_as<python::AugAssign>(&statement)->target, collected);
      bind(collected, true);
      break;
    case NodeKind::AnnAssign:
      collect_target_names(*node_as<python::AnnAssign>(&statement)->target, collected);
      bind(collected, true);
      break;
    case NodeKind::For:
    case NodeKind::AsyncFor:
      collect_target_names(*node_as<python::For>(&statement)->target, collected);
      bind(collected, true);
      break;
    case NodeKind::With:
    case NodeKind::AsyncWith:
      for (const auto* item : node_as<python::With>(&statement)->items) {
        if (item->optional_vars != nullptr) collect_target_names(*item->optional_vars, collected);
      }
      bind(collected, true);
      break;
    case NodeKind::Match:
      for (const auto* arm : node_as<python::Match>(&statement)->cases) collect_pattern_names(*arm->pattern, collected);
      bind(collected, false);
      break;
    case NodeKind::Try:
    case NodeKind::TryStar:
      for (const auto* handler : node_as<python::Try>(&statement)->handlers) {
        if (!handler->name.empty()) collected.emplace(handler->name);
      }
      bind(collected, false);
      break;
    case NodeKind::Global:
    case NodeKind::Nonlocal:
      for (const auto name : node_as<python::Global>(&statement)->names) collected.emplace(name);
      bind(collected, false);
      break;
    case NodeKind::Import:
      for (const auto* alias : node_as<python::Import>(&statement)->names) {
        const std::string_view local =
            alias->asname.empty() ? alias->name.substr(0, alias->name.find('.')) : alias->asname;
        const std::string_view target = alias->asname.empty() ? local : alias->name;
        bound.emplace(local);
        record_import_binding(names.imports, conflicting, local, target);
      }
      break;
    case NodeKind::ImportFrom: {
      const auto& from = *node_as<python::ImportFrom>(&statement);
      const bool absolute = !from.module.empty() && from.level == 0;
      for (const auto* alias : from.names) {
        if (alias->name == "*") {
          if (absolute) {
            names.star_modules.emplace(from.module);
          } else {
            names.relative_star_import = true;
          }
          continue;
        }
        const std::string_view local = alias->asname.empty() ? alias->name : alias->asname;
        bound.emplace(local);
        if (absolute) {
          std::string target(from.module);
          target.append(".").append(alias->name);
          record_import_binding(names.from_imports, conflicting, local, target);
        } else {
          names.bound_names.emplace(local);
        }
      }
      break;
    }
    default:
      break;
  }
}

// The names that an expression inside a statement binds, into the tables.
void bind_expression_names(const python::Expr& expression, ModuleNames& names, TextSet& bound) {
  TextSet collected;
  if (const auto* named = node_as<python::NamedExpr>(&expression)) {
    collect_target_names(*named->target, collected);
    for (const auto& name : collected) {
      names.assignment_expression_names.insert(name);
      names.assigned_names.insert(name);
    }
  } else if (const auto* lambda = node_as<python::Lambda>(&expression)) {
    collect_parameter_names(*lambda->args, collected);
  } else if (const auto* comp = node_as<python::Comp>(&expression)) {
    collect_comprehension_targets(comp->generators, collected, bound);
  } else if (const auto* dict = node_as<python::DictComp>(&expression)) {
    collect_comprehension_targets(dict->generators, collected, bound);
  } else {
    return;
  }
  for (const auto& name : collected) {
    names.bound_names.insert(name);
    bound.insert(name);
  }
}

// How the statement uses the calls that stand directly in it, over the `Nested` default.
void record_direct_uses(const python::Stmt& statement, FileId file, std::map<CallKey, CallUseEntry>& uses) {
  const ByteRange holder = range_of(statement);
  const auto use = [&](const python::Expr* expression, CallUse how) {
    if (expression == nullptr || expression->kind != NodeKind::Call) return;
    uses.insert_or_assign(key_of(file, *expression), CallUseEntry{std::move(how), holder});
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
void walk_module_names(const python::Module& module, FileId file, std::map<CallKey, CallUseEntry>* uses,
                       ModuleNames* names) {
  TextSet conflicting;
  util::walk_statements(module.body, [&](const python::Stmt& statement) {
    TextSet bound;  // the names this statement binds
    if (names != nullptr) bind_statement_names(statement, *names, conflicting, bound);
    const ByteRange holder = range_of(statement);
    for (const python::Expr* expression : util::statement_expressions(statement)) {
      util::walk_expression(*expression, [&](const python::Expr& inner) {
        if (uses != nullptr && inner.kind == NodeKind::Call) {
          uses->insert_or_assign(key_of(file, inner), CallUseEntry{CallUse{CallUse::Kind::Nested, {}}, holder});
        }
        if (names != nullptr) bind_expression_names(inner, *names, bound);
      });
    }
    if (uses != nullptr) record_direct_uses(statement, file, *uses);
    if (names != nullptr) {
      for (const auto& name : bound) ++names->binding_counts[name];
    }
  });
  if (names == nullptr) return;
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

std::map<CallKey, CallUseEntry> collect_call_uses(const source::SourceManager& sources) {
  std::map<CallKey, CallUseEntry> uses;
  for (const auto& parsed : sources.parsed_modules()) walk_module_names(*parsed.module, parsed.id, &uses, nullptr);
  return uses;
}

std::map<FileId, ModuleNames> collect_module_names(const source::SourceManager& sources) {
  std::map<FileId, ModuleNames> tables;
  for (const auto& parsed : sources.parsed_modules()) {
    walk_module_names(*parsed.module, parsed.id, nullptr, &tables[parsed.id]);
  }
  return tables;
}

void collect_uses_and_names(const source::SourceManager& sources, std::map<CallKey, CallUseEntry>& uses,
                            std::map<FileId, ModuleNames>& tables) {
  for (const auto& parsed : sources.parsed_modules()) {
    walk_module_names(*parsed.module, parsed.id, &uses, &tables[parsed.id]);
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
