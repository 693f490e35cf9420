// The pure name walkers over the syntax tree.

#include "frontend/names/name_walkers.hpp"

#include <algorithm>

#include "frontend/names/imports.hpp"
#include "python/ast.hpp"
#include "source/source_file.hpp"

namespace vesk::frontend::names {

using index::BaseRef;
using python::node_as;
using python::NodeKind;

// Splits the path from `dotted_path` into its root and the rest: `a.b.c` gives `a` and {`b`, `c`},
// a lone `a` gives an empty rest. Taking `front()` needs no check, because a successful walk
// leaves at least the root in `parts`.
std::optional<DottedName> dotted_name_parts(const python::Expr& expression) {
  std::vector<std::string_view> parts;
  if (!dotted_path(expression, parts)) return std::nullopt;
  return DottedName{parts.front(), {parts.begin() + 1, parts.end()}};
}

// Replaces whatever `out` held. The result is false, with `out` empty, unless the chain ends in a
// plain name.
bool dotted_path(const python::Expr& expression, std::vector<std::string_view>& out) {
  // Attribute chains are walked down to their root first, then read back in source order.
  out.clear();
  const python::Expr* node = &expression;
  // For `a.b.c` this pushes `c`, then `b`, and stops with `node` at `a`.
  while (const auto* attribute = node_as<python::Attribute>(node)) {
    out.push_back(attribute->attr);
    node = attribute->value;
  }
  const auto* root = node_as<python::Name>(node);
  if (root == nullptr) {
    // `f().x` has already pushed `x` by now; clearing keeps a partial path from reaching the
    // caller.
    out.clear();
    return false;
  }
  out.push_back(root->id);
  std::reverse(out.begin(), out.end());
  return true;
}

namespace {

// The walkers write into either an ordered set of texts or a plain list of views into the tree.
void add(TextSet& out, std::string_view name) {
  if (!out.contains(name)) out.emplace(name);
}
// Unlike the set overload this keeps repeats and the order of the walk, so `a, a = v` yields `a`
// twice.
void add(std::vector<std::string_view>& out, std::string_view name) { out.push_back(name); }

// Recurses through starred and sequence targets down to plain names. Attribute and subscript
// targets bind no name and add nothing: `a, (*b, c.d) = v` yields `a` and `b`.
template <typename Out>
void target_names(const python::Expr& target, Out& out) {
  if (const auto* name = node_as<python::Name>(&target)) {
    add(out, name->id);
  } else if (const auto* starred = node_as<python::Starred>(&target)) {
    target_names(*starred->value, out);
  } else if (const auto* sequence = node_as<python::Sequence>(&target)) {
    for (const auto* element : sequence->elts) target_names(*element, out);
  }
}

// Walks a pattern depth first and adds the names it captures, inner ones before the name of an
// enclosing `as`: `[x, *rest] as whole` yields `x`, `rest`, `whole`.
template <typename Out>
void pattern_names(const python::Pattern& pattern, Out& out) {
  switch (pattern.kind) {
    case NodeKind::MatchSequence:
      for (const auto* inner : node_as<python::MatchSequence>(&pattern)->patterns)
        pattern_names(*inner, out);
      break;
    case NodeKind::MatchMapping: {
      const auto& mapping = *node_as<python::MatchMapping>(&pattern);
      for (const auto* inner : mapping.patterns) pattern_names(*inner, out);
      // An empty text stands for an absent `**rest` and must not be entered as a name.
      if (!mapping.rest.empty()) add(out, mapping.rest);
      break;
    }
    case NodeKind::MatchClass: {
      const auto& cls = *node_as<python::MatchClass>(&pattern);
      // Captures come from the sub-patterns alone: `Point(x, y=z)` yields `x` and `z`, while the
      // keyword `y` binds nothing.
      for (const auto* inner : cls.patterns) pattern_names(*inner, out);
      for (const auto* inner : cls.kwd_patterns) pattern_names(*inner, out);
      break;
    }
    case NodeKind::MatchStar: {
      const auto& star = *node_as<python::MatchStar>(&pattern);
      if (!star.name.empty()) add(out, star.name);
      break;
    }
    case NodeKind::MatchAs: {
      const auto& as = *node_as<python::MatchAs>(&pattern);
      // The two parts are tested separately because either can be absent: a bare capture `x` has a
      // name but no inner pattern, and the wildcard `_` has neither.
      if (as.pattern != nullptr) pattern_names(*as.pattern, out);
      if (!as.name.empty()) add(out, as.name);
      break;
    }
    // Python requires the alternatives to bind the same names, so a list receives `x` twice from
    // `[1, x] | [2, x]`, a set once.
    case NodeKind::MatchOr:
      for (const auto* inner : node_as<python::MatchOr>(&pattern)->patterns)
        pattern_names(*inner, out);
      break;
    default:  // value and singleton patterns
      break;
  }
}

// The order is by parameter kind, not by position in the source: `def f(a, *args, b, **kw)` yields
// `a`, `b`, `args`, `kw`.
template <typename Out>
void parameter_names_of(const python::Arguments& parameters, Out& out) {
  for (const auto* arg : parameters.posonlyargs) add(out, arg->arg);
  for (const auto* arg : parameters.args) add(out, arg->arg);
  for (const auto* arg : parameters.kwonlyargs) add(out, arg->arg);
  if (parameters.vararg != nullptr) add(out, parameters.vararg->arg);
  if (parameters.kwarg != nullptr) add(out, parameters.kwarg->arg);
}

}  // namespace

void collect_target_names(const python::Expr& target, TextSet& out) { target_names(target, out); }
void collect_target_names(const python::Expr& target, std::vector<std::string_view>& out) {
  target_names(target, out);
}
void collect_pattern_names(const python::Pattern& pattern, TextSet& out) {
  pattern_names(pattern, out);
}
void collect_pattern_names(const python::Pattern& pattern, std::vector<std::string_view>& out) {
  pattern_names(pattern, out);
}
void collect_parameter_names(const python::Arguments& parameters, TextSet& out) {
  parameter_names_of(parameters, out);
}
void collect_parameter_names(const python::Arguments& parameters,
                             std::vector<std::string_view>& out) {
  parameter_names_of(parameters, out);
}

// Covers the `for` targets only. A `:=` inside a condition, or a comprehension nested in an
// iterable, is not visited.
void collect_comprehension_targets(const python::Array<python::Comprehension*>& clauses,
                                   std::vector<std::string_view>& out) {
  for (const auto* clause : clauses) target_names(*clause->target, out);
}

// Adds to `out` without clearing it, which lets the recursion into nested blocks share one set.
// Function and class bodies are not entered, since their names belong to another scope.
// Expressions are not searched either, so `:=` targets are missing from the result.
void collect_bound_names(const python::Array<python::Stmt*>& statements, TextSet& out) {
  for (const auto* statement : statements) {
    switch (statement->kind) {
      case NodeKind::FunctionDef:
      case NodeKind::AsyncFunctionDef:
        // The async kind is read through the same node type and the result is dereferenced
        // unchecked, so `node_as` must accept both kinds. The `For`, `With` and `Try` cases below
        // rely on the same pairing.
        out.emplace(node_as<python::FunctionDef>(statement)->name);
        break;
      case NodeKind::ClassDef: out.emplace(node_as<python::ClassDef>(statement)->name); break;
      case NodeKind::Assign:
        for (const auto* target : node_as<python::Assign>(statement)->targets)
          collect_target_names(*target, out);
        break;
      case NodeKind::AugAssign:
        // `x += 1` counts as binding `x`; `a.b += 1` adds nothing.
        collect_target_names(*node_as<python::AugAssign>(statement)->target, out);
        break;
      case NodeKind::AnnAssign: {
        const auto& ann = *node_as<python::AnnAssign>(statement);
        // A bare `x: int` assigns nothing and is left out; `x: int = 0` enters `x`.
        if (ann.value != nullptr) collect_target_names(*ann.target, out);
        break;
      }
      case NodeKind::For:
      case NodeKind::AsyncFor: {
        const auto& loop = *node_as<python::For>(statement);
        collect_target_names(*loop.target, out);
        collect_bound_names(loop.body, out);
        collect_bound_names(loop.orelse, out);
        break;
      }
      case NodeKind::While: {
        const auto& loop = *node_as<python::While>(statement);
        collect_bound_names(loop.body, out);
        collect_bound_names(loop.orelse, out);
        break;
      }
      case NodeKind::If: {
        const auto& branch = *node_as<python::If>(statement);
        // Both branches are gathered whatever the condition, so the set holds names that may be
        // bound, not names sure to be.
        collect_bound_names(branch.body, out);
        collect_bound_names(branch.orelse, out);
        break;
      }
      case NodeKind::With:
      case NodeKind::AsyncWith: {
        const auto& with = *node_as<python::With>(statement);
        for (const auto* item : with.items) {
          // Null when the item has no `as` part.
          if (item->optional_vars != nullptr) collect_target_names(*item->optional_vars, out);
        }
        collect_bound_names(with.body, out);
        break;
      }
      case NodeKind::Match:
        for (const auto* arm : node_as<python::Match>(statement)->cases) {
          collect_pattern_names(*arm->pattern, out);
          collect_bound_names(arm->body, out);
        }
        break;
      case NodeKind::Try:
      case NodeKind::TryStar: {
        const auto& attempt = *node_as<python::Try>(statement);
        collect_bound_names(attempt.body, out);
        collect_bound_names(attempt.orelse, out);
        collect_bound_names(attempt.finalbody, out);
        for (const auto* handler : attempt.handlers) {
          // Python unbinds this name when the handler ends, but it still counts as bound here. It
          // is empty for a handler without `as`.
          if (!handler->name.empty()) out.emplace(handler->name);
          collect_bound_names(handler->body, out);
        }
        break;
      }
      case NodeKind::Import:
        // In Python `import a.b` binds `a`, not the dotted text, so the name goes through
        // `import_local_name`.
        for (const auto* alias : node_as<python::Import>(statement)->names)
          out.emplace(import_local_name(*alias));
        break;
      case NodeKind::ImportFrom:
        // Relative and absolute imports are treated alike; the level is not consulted.
        for (const auto* alias : node_as<python::ImportFrom>(statement)->names) {
          // A star import doesn't list what it binds, so such names can't be entered and the set
          // may be incomplete.
          if (alias->name == "*") continue;
          out.emplace(alias->asname.empty() ? alias->name : alias->asname);
        }
        break;
      default: break;
    }
  }
}

// Resolves nothing: the base is carried as its exact spelling, copied from between the
// expression's offsets. Those offsets index into `source`, so the expression must have been parsed
// from that same file.
BaseRef base_text(const source::SourceFile& source, const python::Expr& expression) {
  return BaseRef::unresolved(std::string(source.slice(expression.start, expression.end)));
}

}  // namespace vesk::frontend::names
