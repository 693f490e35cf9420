#pragma once

// Source texts of a request parsed on their own: one Python expression, or nothing.

#include <optional>
#include <string_view>

#include "python/ast.hpp"

namespace vesk::source_bridge {

// The expression a text denotes, with the tree that owns it.
struct ParsedExpression {
  python::SyntaxTree tree;
  const python::Expr* expression = nullptr;
};

// The text stands in "__vesk_bridge__ = ({})\n" and is parsed as a module after the front end's
// admission limits (size, tokens per logical line, nesting): nothing unless that gives exactly
// one plain assignment. The text may span lines; a text that closes the parenthesis and adds a
// statement gives nothing.
std::optional<ParsedExpression> parse_replacement(std::string_view text);

// A constant; + or - applied directly to a constant; a tuple, list or set of literals; a
// dictionary whose present keys and values are literals. Nothing else.
bool is_literal_expression(const python::Expr& expression);

// Whether the text, put in place of one argument of a call, is exactly one positional argument.
// The parenthesised parse alone reads "1, 2" and " " as tuples, which spliced into an argument
// list become two arguments or none.
bool is_single_argument(std::string_view text);

// Whether the text parses to one call expression.
bool is_clear_call(std::string_view text);

}  // namespace vesk::source_bridge
