#pragma once

#include <string_view>

#include "python/ast.hpp"
#include "python/token.hpp"
#include "util/result.hpp"

// The Python 3.12 parser: text in, syntax tree or the first syntax error out.
namespace vesk::python {

// Nesting limits. The parser accepts everything CPython 3.12 parses and refuses deeper input
// with a syntax error, never by running out of stack. CPython's own limits, measured:
//   - a syntax tree about 3,000 levels deep ("maximum recursion depth exceeded during ast
//     construction"): an `if` with 2,991 `elif` branches, 2,992 operands of `a + a + ...`,
//     2,991 links of `a.b.b...`, `a()()...` or `a[0][0]...`, 1,495 of `a.b().b()...`, 2,991
//     nested `not` or unary minus, 2,991 chained conditional expressions;
//   - its parser's stack: 2,984 chained `**` or `lambda:`;
//   - 200 nested brackets ("too many nested parentheses"), 100 levels of indentation ("too
//     many levels of indentation"), 150 nested f-strings: the tokenizer's, ours alike
//     (python/lexer.cpp).
// Loading a file for analysis applies tighter limits first (source/limits.hpp: 96 brackets,
// 96 blocks, 64 prefix operators in a run, 8,192 tokens in a logical line).
//
// A tree may nest kMaxNestingDepth levels, the module counting as one: chains of `elif`
// branches, operators, attributes, calls and subscripts are built without recursion, and the
// finished tree's depth is measured. The parser's recursion is bounded by kMaxParseRecursion
// levels (a bracket, and the expression inside it, are levels without a node of their own) and
// by the stack left on the thread it runs on, so a small stack ends in a clean error too.
inline constexpr unsigned kMaxNestingDepth = 3000;
inline constexpr unsigned kMaxParseRecursion = kMaxNestingDepth + 512;

// A whole module (the grammar's file mode).
Result<SyntaxTree, SyntaxError> parse_module(std::string_view text);

// As parse_module, but the tree's identifiers and strings point into `text` itself rather than
// into a copy: the bytes `text` views must stay where they are, unchanged, for the tree's life.
Result<SyntaxTree, SyntaxError> parse_module_borrowing(std::string_view text);

// One expression list (the grammar's eval mode: expressions, then only line breaks); the tree's
// `expression()` is the expression, a Tuple when the text holds several.
Result<SyntaxTree, SyntaxError> parse_expression(std::string_view text);

}  // namespace vesk::python
