#pragma once

// What import statements name and bind: the aliases of an import, the module a from-import
// reads (relative levels resolved against the walked module), and the bindings of module
// members, module attribute chains and star imports.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/common.hpp"
#include "frontend/index/records.hpp"
#include "frontend/names/binding.hpp"
#include "util/function_ref.hpp"

namespace vesk::python {
struct Alias;
struct Import;
struct ImportFrom;
struct Module;
struct Stmt;
}  // namespace vesk::python

namespace vesk::frontend::names {

class ModuleLookup;
class ScopeStack;

struct ImportTarget {
  enum class Kind : std::uint8_t { Module, Member, Unresolved };
  Kind kind = Kind::Unresolved;
  std::string module;
  std::string member;  // Member only
  bool operator==(const ImportTarget&) const = default;
};

// One name bound by an import statement.
struct ImportAlias {
  std::string local;
  ImportTarget target;
  ByteRange range;
  bool operator==(const ImportAlias&) const = default;
};

struct ImportFromResult {
  bool is_star = false;
  // Star: the module imported from, absent when a relative import climbs above the top package.
  std::optional<std::string> star_module;
  ByteRange range;                   // Star: the statement's range
  std::vector<ImportAlias> aliases;  // not star: in the statement's order
  bool operator==(const ImportFromResult&) const = default;
};

// The name an alias of an import statement binds: its as-name, else the first component of the
// module name.
std::string_view import_local_name(const python::Alias& alias);
std::vector<ImportAlias> import_aliases(const python::Import& statement);
ImportFromResult resolve_import_from(const python::ImportFrom& statement,
                                     const index::ModuleRecord& module);
// The same, with absolute modules found as search_path_module finds them; a module the runs
// disagree on gives `Unresolved` names, or a star import of no module.
ImportFromResult resolve_import_from(const python::ImportFrom& statement,
                                     const index::ModuleRecord& module,
                                     std::span<const std::string> folders,
                                     util::FunctionRef<bool(std::string_view)> is_module);
std::optional<std::string> resolve_relative_module(const index::ModuleRecord& module,
                                                   std::uint32_t level,
                                                   std::optional<std::string_view> written);

// `manim` and its submodules: the knowledge profile describes them, wherever the project holds
// a copy of the package.
bool is_profile_module(std::string_view module);

// The folder of the module's own file, as a dotted module prefix ("" at a source root).
std::string_view own_folder(const index::ModuleRecord& module);

// The module that the absolute module name `written` denotes in each run that loads `module`,
// without repeats, in the order of `folders`, the folders those runs put first on the search
// path as dotted module prefixes (empty: the module's own folder only). Manim puts the rendered
// scene file's folder first on the search path, before the source roots, so a module of that
// folder is found before a module of the same name at a root. `written` itself where the folder
// holds nothing of its first name, and for `manim`, which the knowledge profile stands in for
// wherever the project holds it.
std::vector<std::string> search_path_candidates(std::string_view written,
                                                const index::ModuleRecord& module,
                                                std::span<const std::string> folders,
                                                util::FunctionRef<bool(std::string_view)> is_module);
// The one module of search_path_candidates; none when the runs disagree.
std::optional<std::string> search_path_module(std::string_view written,
                                              const index::ModuleRecord& module,
                                              std::span<const std::string> folders,
                                              util::FunctionRef<bool(std::string_view)> is_module);

// The import and from-import statements of the module at any depth, in walk order.
std::vector<const python::Stmt*> import_statements(const python::Module& module);

// The binding of member `member` of module `module`.
Binding resolve_module_member(std::string_view module, std::string_view member,
                              const TextMap<std::string>& manim_exports,
                              const ModuleLookup& lookup);
// The binding of module `module` followed by the attribute chain `attributes`.
Binding resolve_module_path(std::string_view module, std::span<const std::string_view> attributes,
                            const TextMap<std::string>& manim_exports, const ModuleLookup& lookup);
// What `from manim import *` binds: every name of the Manim export table, as external code.
BindingTable manim_star_bindings(const TextMap<std::string>& manim_exports);
// Binds what `from module import *` brings in; `module` absent: the relative module did not
// resolve. `manim_star`: what manim_star_bindings gives, built once for every walk.
void bind_star_import(const std::optional<std::string>& module, const BindingTable& manim_star,
                      const ModuleLookup& lookup, ScopeStack& scopes);

}  // namespace vesk::frontend::names
