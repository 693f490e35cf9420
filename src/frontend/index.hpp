#pragma once

// The project index: which file is which dotted module, what every module binds at its top level
// and exports to a star import, the project's classes with their bases, methods and ancestry
// outside the project, and the parameter lists of its functions. Built once per analysis from
// the parsed sources; read-only afterwards and shared by every later stage without locks.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::source {
struct SourceManager;
}
namespace vesk::python {
struct Arguments;
}
namespace vesk::knowledge {
struct ProfileNameIndex;
}

namespace vesk::frontend {

using FileId = std::size_t;  // the index of a source in its SourceManager

// Texts are ordered by their bytes and searchable by string_view.
using TextSet = std::set<std::string, std::less<>>;
template <typename V>
using TextMap = std::map<std::string, V, std::less<>>;

// A byte range [start, end) of a node in its file's decoded text.
struct ByteRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  auto operator<=>(const ByteRange&) const = default;
};

// What a name means at a point of a module.
enum class BindingKind : std::uint8_t {
  External,  // code outside the project; `text` is its dotted qualified name
  Module,    // a module, of the project or not; `text` is its dotted name
  Class,     // a project class; `text` is its qualified name
  Function,  // a project function or method; `text` is its qualified name
  Value,     // an ordinary value; `text` names the class it is an instance of, empty when unknown
  Unknown,   // nothing is known statically
};

struct Binding {
  BindingKind kind = BindingKind::Unknown;
  std::string text;

  static Binding external(std::string name) { return {BindingKind::External, std::move(name)}; }
  static Binding module(std::string name) { return {BindingKind::Module, std::move(name)}; }
  static Binding class_(std::string name) { return {BindingKind::Class, std::move(name)}; }
  static Binding function(std::string name) { return {BindingKind::Function, std::move(name)}; }
  static Binding value() { return {BindingKind::Value, {}}; }
  static Binding value_of(std::string instance_class) {
    return {BindingKind::Value, std::move(instance_class)};
  }
  static Binding unknown() { return {BindingKind::Unknown, {}}; }

  // The class a `Value` is known to be an instance of.
  std::optional<std::string_view> instance_class() const {
    if (kind != BindingKind::Value || text.empty()) return std::nullopt;
    return std::string_view(text);
  }
  bool operator==(const Binding&) const = default;
};

using Bindings = TextMap<Binding>;

// The module that one file defines.
struct ModuleRecord {
  std::string name;         // dotted module name
  bool is_package = false;  // the file is a package's `__init__`
  bool operator==(const ModuleRecord&) const = default;
};

// One base of a class statement.
struct BaseRef {
  enum class Kind : std::uint8_t { Resolved, Unresolved };
  Kind kind = Kind::Unresolved;
  // Resolved: the base's qualified name; Unresolved: the base expression's source text.
  std::string text;

  static BaseRef resolved(std::string name) { return {Kind::Resolved, std::move(name)}; }
  static BaseRef unresolved(std::string source_text) { return {Kind::Unresolved, std::move(source_text)}; }
  bool is_resolved() const { return kind == Kind::Resolved; }
  bool operator==(const BaseRef&) const = default;
};

enum class ClassKind : std::uint8_t { Scene, Mobject, Animation };

// One class of the project, kept under its qualified name.
struct ClassInfo {
  std::string qualified_name;
  std::string name;  // the class statement's own name
  std::vector<BaseRef> bases;
  std::vector<ByteRange> base_ranges;  // parallel to `bases`
  FileId file = 0;
  ByteRange range;                  // the class statement
  TextMap<ByteRange> methods;       // defs standing directly in the body; the last one of a name wins
  TextSet override_animate_targets;  // methods that `override_animate` decorators name
  std::set<ClassKind> kinds;
  // Resolved base names outside the project, reached through any chain of project bases.
  TextSet external_ancestors;
  // False when that search met an unresolved base or a cycle of project bases.
  bool ancestors_complete = false;

  // The qualified names of the resolved bases, in byte order.
  TextSet resolved_bases() const;
  bool operator==(const ClassInfo&) const = default;
};

enum class ParameterKind : std::uint8_t {
  PositionalOnly,
  PositionalOrKeyword,
  VarPositional,
  KeywordOnly,
  VarKeyword,
};

// One parameter of a def or lambda.
struct ParameterInfo {
  std::string name;
  bool has_default = false;  // a default value is written
  ParameterKind kind = ParameterKind::PositionalOrKeyword;
  bool operator==(const ParameterInfo&) const = default;
};

// One module of the project.
struct ModuleInfo {
  std::string name;
  TextSet exports;                  // what a star import of the module binds
  bool has_explicit_all = false;    // `exports` comes from a literal `__all__`
  bool exports_complete = false;    // `exports` holds every name a star import brings in
  FileId file = 0;                  // the file that defines the module
  Bindings bindings;                // top-level bindings after the module's walk
  bool is_package = false;
  bool unresolved_star_import = false;  // a star import whose names cannot be listed
  bool operator==(const ModuleInfo&) const = default;
};

struct ProjectIndex {
  TextMap<ModuleInfo> modules;                  // one entry per distinct module name
  std::map<FileId, ModuleRecord> module_paths;  // every parsed file, collisions included
  TextSet module_names;                         // every module name and each of its dotted prefixes
  TextMap<ClassInfo> classes;
  TextSet scene_classes;
  TextSet mobject_classes;
  TextSet animation_classes;
  // Parameter lists of the project's functions and methods whose definitions all agree.
  TextMap<std::vector<ParameterInfo>> functions;
  // Every def and class that the index walk met, by qualified name, with the binding its
  // statement gives the name (`Function` or `Class`); the last statement of a name wins. A
  // recorded binding of a name equal to the entry of `module + "." + name` means the name
  // denotes that definition.
  TextMap<Binding> definitions;

  // The qualified names that calling `method` on the class `class_name` (or on `self` inside
  // it) can reach: the first project class in breadth-first order over the class and its
  // project bases whose body defines it; otherwise the method on each external ancestor; and
  // for a class outside the project, the method on the class itself.
  TextSet find_method(std::string_view class_name, std::string_view method) const;

  bool operator==(const ProjectIndex&) const = default;
};

namespace index {

// The module that the file with this display path defines, under the configured source roots
// (in their configured order).
ModuleRecord module_relative_path(std::string_view display_path,
                                  std::span<const std::string> source_roots);

// {name + "." + member} for every name of the set.
TextSet qualify_members(const TextSet& names, std::string_view member);

// The parameters in the order positional-only, ordinary, *args, keyword-only, **kwargs.
std::vector<ParameterInfo> parameter_names(const python::Arguments& parameters);

// The index of every file of `sources` that parsed. With `parallel`, the module walks of each
// iteration run on the worker pool: the same result as on one thread. Never fails.
ProjectIndex build_project_index(const source::SourceManager& sources,
                                 std::span<const std::string> source_roots,
                                 const knowledge::ProfileNameIndex& profile_names, bool parallel = false);

// What the external-ancestor search computes for one class.
struct AncestorFacts {
  TextSet names;
  bool complete = true;
  bool operator==(const AncestorFacts&) const = default;
};

// The external ancestors of `class_name` and whether the search found every base, following
// project bases through `bases_by_class`. Results are memoized in `memo`; a class met again
// while `in_progress` gives an empty set and false and is not memoized. Iterative, so chains of
// any length are fine.
AncestorFacts external_ancestors(const std::string& class_name,
                                 const TextMap<std::vector<BaseRef>>& bases_by_class,
                                 TextMap<AncestorFacts>& memo, TextSet& in_progress);

}  // namespace index

}  // namespace vesk::frontend
