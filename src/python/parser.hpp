#pragma once

#include <string_view>

#include "python/ast.hpp"
#include "python/token.hpp"
#include "util/result.hpp"

// The Python 3.12 parser: text in, syntax tree or the first syntax error out.
namespace vesk::python {

// How deep the tree (and the parser's own recursion) may nest before the input is refused as
// too complex; far beyond hand-written code, well within what a thread's stack survives.
inline constexpr unsigned kMaxNestingDepth = 1000;

// A whole module (the grammar's file mode).
Result<SyntaxTree, SyntaxError> parse_module(std::string_view text);

// As parse_module, but the tree's identifiers and strings point into `text` itself rather than
// into a copy: the bytes `text` views must stay where they are, unchanged, for the tree's life.
Result<SyntaxTree, SyntaxError> parse_module_borrowing(std::string_view text);

// One expression list (the grammar's eval mode: expressions, then only line breaks); the tree's
// `expression()` is the expression, a Tuple when the text holds several.
Result<SyntaxTree, SyntaxError> parse_expression(std::string_view text);

}  // namespace vesk::python
