#pragma once

// The pure name walkers over the syntax tree: the parts of a dotted name, and the names that an
// assignment target, a match pattern, a parameter list, the clauses of a comprehension and a
// statement list bind. Each adds to an ordered set of texts, or appends views into the syntax
// tree to a list (where a name may come more than once).

#include <optional>
#include <string_view>
#include <vector>

#include "frontend/common.hpp"
#include "frontend/index/records.hpp"

namespace vesk::python {
struct Expr;
struct Pattern;
struct Stmt;
struct Arguments;
struct Comprehension;
template <typename T>
class Array;
}  // namespace vesk::python
namespace vesk::source {
struct SourceFile;
}

namespace vesk::frontend::names {

// The root name and the attribute names of a name or attribute chain on a name.
struct DottedName {
  std::string_view root;
  std::vector<std::string_view> attributes;
};
std::optional<DottedName> dotted_name_parts(const python::Expr& expression);
// The same into a reused buffer: the root, then the attributes; false (and empty) when the
// expression is not a name or an attribute chain on a name.
bool dotted_path(const python::Expr& expression, std::vector<std::string_view>& out);

void collect_target_names(const python::Expr& target, TextSet& out);
void collect_target_names(const python::Expr& target, std::vector<std::string_view>& out);
void collect_pattern_names(const python::Pattern& pattern, TextSet& out);
void collect_pattern_names(const python::Pattern& pattern, std::vector<std::string_view>& out);
void collect_parameter_names(const python::Arguments& parameters, TextSet& out);
void collect_parameter_names(const python::Arguments& parameters,
                             std::vector<std::string_view>& out);
// The target names of every clause, in clause order.
void collect_comprehension_targets(const python::Array<python::Comprehension*>& clauses,
                                   std::vector<std::string_view>& out);
// The names a statement list binds, without entering nested def and class bodies.
void collect_bound_names(const python::Array<python::Stmt*>& statements, TextSet& out);

// The expression's source text, as an unresolved base.
index::BaseRef base_text(const source::SourceFile& source, const python::Expr& expression);

}  // namespace vesk::frontend::names
