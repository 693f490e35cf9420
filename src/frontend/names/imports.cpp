// What import statements name and bind.

#include "frontend/names/imports.hpp"

#include <algorithm>
#include <utility>

#include "frontend/names/scope.hpp"
#include "knowledge/api_facts.hpp"
#include "python/ast.hpp"
#include "python/walkers.hpp"

namespace vesk::frontend::names {

using index::ModuleRecord;

// Turns import statements into local names with their targets, and module members and star imports
// into bindings. A from-import first settles its source module, by climbing packages for a
// relative level or by trying search path folders for an absolute name, and then pairs its names
// with that module. Attribute chains reduce to one member lookup, while star imports write into
// the caller's scopes. No function keeps state between calls: the project's modules are seen
// through the `is_module` callback or the `ModuleLookup`.
std::string_view import_local_name(const python::Alias& alias) {
  if (!alias.asname.empty()) return alias.asname;
  return alias.name.substr(0, alias.name.find('.'));
}

std::vector<ImportAlias> import_aliases(const python::Import& statement) {
  std::vector<ImportAlias> aliases;
  aliases.reserve(statement.names.size());
  for (const auto* alias : statement.names) {
    const std::string_view local = import_local_name(*alias);
    ImportAlias out;
    out.local = std::string(local);
    out.target.kind = ImportTarget::Kind::Module;
    // As in Python, `import a.b` binds `a` to module `a`, while `import a.b as c` binds `c` to the
    // whole `a.b`.
    out.target.module = std::string(alias->asname.empty() ? local : alias->name);
    out.range = {alias->start, alias->end};
    aliases.push_back(std::move(out));
  }
  return aliases;
}

std::optional<std::string> resolve_relative_module(const ModuleRecord& module, std::uint32_t level,
                                                   std::optional<std::string_view> written) {
  std::vector<std::string_view> parts;
  std::string_view rest = module.name;
  while (true) {
    const auto dot = rest.find('.');
    parts.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // A plain module's last component is its own file, so dropping it gives the package that level 1
  // means; a package already is that level.
  if (!module.is_package && !parts.empty()) parts.pop_back();
  // Starts at 1 because level 1 is already reached. From plain module `a.b.c`, level 2 leaves `a`,
  // so a written `x` gives `a.x`.
  for (std::uint32_t i = 1; i < level; ++i) {
    if (parts.empty()) return std::nullopt;
    parts.pop_back();
  }
  // The climb can use up the last part exactly, which the check inside the loop does not see:
  // level 3 from plain `a.b.c`, or level 1 from a top-level plain module.
  if (parts.empty()) return std::nullopt;
  std::string out;
  for (const auto part : parts) {
    if (!out.empty()) out += '.';
    out.append(part);
  }
  if (written) out.append(".").append(*written);
  return out;
}

bool is_profile_module(std::string_view module) {
  return knowledge::api::is_package_module(module);
}

std::string_view own_folder(const ModuleRecord& module) {
  const std::string_view name = module.name;
  if (module.is_package) return name;
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(0, dot);
}

std::vector<std::string> search_path_candidates(
    std::string_view written, const ModuleRecord& module, std::span<const std::string> folders,
    util::FunctionRef<bool(std::string_view)> is_module) {
  const std::string_view first = written.substr(0, written.find('.'));
  if (first.empty() || first == knowledge::api::kPackage) return {std::string(written)};
  std::vector<std::string> out;
  // Only the first component is looked up, and it decides for the whole name. For `shapes.round`
  // and folder `scenes`, a module `scenes.shapes` gives `scenes.shapes.round`, even if that
  // submodule does not exist; otherwise the name stays `shapes.round`.
  const auto in_folder = [&](std::string_view folder) {
    std::string candidate;
    if (!folder.empty()) {
      candidate.reserve(folder.size() + 1 + written.size());
      candidate.append(folder).append(".").append(first);
      if (!is_module(candidate)) candidate.clear();
    }
    if (candidate.empty()) {
      candidate = written;
    } else {
      candidate.append(written.substr(first.size()));
    }
    // Folders that lack the module all yield the written name; keeping it once lets
    // search_path_module count them as agreeing.
    if (std::find(out.begin(), out.end(), candidate) == out.end())
      out.push_back(std::move(candidate));
  };
  if (folders.empty()) {
    in_folder(own_folder(module));
  } else {
    for (const auto& folder : folders) in_folder(folder);
  }
  return out;
}

std::optional<std::string> search_path_module(
    std::string_view written, const ModuleRecord& module, std::span<const std::string> folders,
    util::FunctionRef<bool(std::string_view)> is_module) {
  auto candidates = search_path_candidates(written, module, folders, is_module);
  // There is always at least one candidate, so any other size means several.
  if (candidates.size() != 1) return std::nullopt;
  return std::move(candidates.front());
}

std::vector<const python::Stmt*> import_statements(const python::Module& module) {
  std::vector<const python::Stmt*> out;
  util::walk_statements(module.body, [&](const python::Stmt& statement) {
    if (python::node_as<python::Import>(&statement) != nullptr ||
        python::node_as<python::ImportFrom>(&statement) != nullptr) {
      out.push_back(&statement);
    }
  });
  return out;
}

ImportFromResult resolve_import_from(const python::ImportFrom& statement,
                                     const ModuleRecord& module) {
  // With no folders and a lookup that finds nothing, an absolute module keeps its written name.
  return resolve_import_from(statement, module, {}, [](std::string_view) { return false; });
}

ImportFromResult resolve_import_from(const python::ImportFrom& statement,
                                     const ModuleRecord& module,
                                     std::span<const std::string> folders,
                                     util::FunctionRef<bool(std::string_view)> is_module) {
  std::optional<std::string> source;
  if (statement.level == 0) {
    if (!statement.module.empty())
      source = search_path_module(statement.module, module, folders, is_module);
  } else {
    // `from . import x` has no module text; passing no name keeps a trailing dot off the package.
    source = resolve_relative_module(module, statement.level,
                                     statement.module.empty()
                                         ? std::nullopt
                                         : std::optional<std::string_view>(statement.module));
  }
  ImportFromResult result;
  for (const auto* alias : statement.names) {
    // Stars are looked for before any alias is built, so a star result has an empty alias list.
    // Moving `source` is fine here because the function returns at once.
    if (alias->name == "*") {
      result.is_star = true;
      result.star_module = std::move(source);
      result.range = {statement.start, statement.end};
      return result;
    }
  }
  result.aliases.reserve(statement.names.size());
  for (const auto* alias : statement.names) {
    ImportAlias out;
    out.local = std::string(alias->asname.empty() ? alias->name : alias->asname);
    // Without a source the target keeps its default `Unresolved`, but the local name is still
    // reported.
    if (source) {
      out.target = {ImportTarget::Kind::Member, *source, std::string(alias->name)};
    }
    out.range = {alias->start, alias->end};
    result.aliases.push_back(std::move(out));
  }
  return result;
}

Binding resolve_module_member(std::string_view module, std::string_view member,
                              const TextMap<std::string>& manim_exports,
                              const ModuleLookup& lookup) {
  if (module == knowledge::api::kPackage) {
    const auto it = manim_exports.find(member);
    return it == manim_exports.end() ? Binding::unknown() : Binding::external(it->second);
  }
  std::string joined;
  joined.reserve(module.size() + 1 + member.size());
  joined.append(module).append(".").append(member);
  if (knowledge::api::in_package(module)) return Binding::external(std::move(joined));
  // A submodule wins over a binding of the same name inside the module.
  if (lookup.is_module(joined)) return Binding::module(std::move(joined));
  if (lookup.is_module(module)) {
    const Binding* found = lookup.binding(module, member);
    return found ? *found : Binding::unknown();
  }
  const std::string_view first = module.substr(0, module.find('.'));
  // The module is not found but its top package is in the project, so the member is unknown, not
  // external. If the project has no `numpy`, `norm` of `numpy.linalg` becomes external
  // `numpy.linalg.norm`.
  if (lookup.is_module(first)) return Binding::unknown();
  return Binding::external(std::move(joined));
}

Binding resolve_module_path(std::string_view module, std::span<const std::string_view> attributes,
                            const TextMap<std::string>& manim_exports, const ModuleLookup& lookup) {
  if (attributes.empty()) return Binding::module(std::string(module));
  if (attributes.size() == 1)
    return resolve_module_member(module, attributes[0], manim_exports, lookup);
  std::string owner(module);
  // All but the last attribute are taken as module path: `a` with `b`, `c`, `d` asks for member
  // `d` of `a.b.c`.
  for (std::size_t i = 0; i + 1 < attributes.size(); ++i) owner.append(".").append(attributes[i]);
  return resolve_module_member(owner, attributes.back(), manim_exports, lookup);
}

BindingTable manim_star_bindings(const TextMap<std::string>& manim_exports) {
  std::vector<std::pair<std::string, Binding>> entries;
  entries.reserve(manim_exports.size());
  for (const auto& [name, qualified] : manim_exports) {
    entries.emplace_back(name, Binding::external(qualified));
  }
  // Nothing here sorts the entries, so their order rests on the iteration order of
  // `manim_exports`.
  return BindingTable::from_sorted(std::move(entries));
}

void bind_star_import(const std::optional<std::string>& module, const BindingTable& manim_star,
                      const ModuleLookup& lookup, ScopeStack& scopes) {
  if (!module) {
    scopes.set_star();
    return;
  }
  if (*module == knowledge::api::kPackage) {
    scopes.bind_all(manim_star);
    return;
  }
  // Tested before the lookup, so a project copy of a submodule is not consulted.
  if (knowledge::api::in_package(*module)) {
    scopes.set_star();
    return;
  }
  const BindingTable* exported = lookup.is_module(*module) ? lookup.exported(*module) : nullptr;
  if (exported == nullptr) {
    scopes.set_star();
    return;
  }
  scopes.bind_all(*exported);
  // The known names are bound, and the star mark is added because the list may lack some.
  if (lookup.exports_incomplete(*module)) scopes.set_star();
}

}  // namespace vesk::frontend::names
