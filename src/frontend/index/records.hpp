#pragma once

// The small records of the project index: which module a file defines, one class of the project
// with its bases, and one parameter of a def or lambda.

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/common.hpp"
#include "source/file_id.hpp"

namespace vesk::python {
struct Arguments;
}

namespace vesk::frontend::index {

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
  static BaseRef unresolved(std::string source_text) {
    return {Kind::Unresolved, std::move(source_text)};
  }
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
  source::FileId file = 0;
  ByteRange range;             // the class statement
  TextMap<ByteRange> methods;  // defs standing directly in the body; the last one of a name wins
  TextSet override_animate_targets;  // methods that `override_animate` decorators name
  std::set<ClassKind> kinds;
  // Resolved base names outside the project, reached through any chain of project bases.
  TextSet external_ancestors;
  // False when that search met an unresolved base or a cycle of project bases.
  bool ancestors_complete = false;
  // Every external ancestor is a mobject class of the profile, and the search was complete:
  // no `__new__` of theirs runs, since Manim's one instance `__new__` is Animation's.
  bool mobject_ancestry = false;
  // The class's own `__new__` (the last def of the name) only gives `super().__new__(cls)` and
  // needs no argument but the class: what it gives is what the next `__new__` makes.
  bool new_passes_on = false;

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

// The module that the file with this display path defines, under the configured source roots
// (in their configured order).
ModuleRecord module_relative_path(std::string_view display_path,
                                  std::span<const std::string> source_roots);

// {name + "." + member} for every name of the set.
TextSet qualify_members(const TextSet& names, std::string_view member);

// The parameters in the order positional-only, ordinary, *args, keyword-only, **kwargs.
std::vector<ParameterInfo> parameter_names(const python::Arguments& parameters);

}  // namespace vesk::frontend::index
