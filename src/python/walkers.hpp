#pragma once

#include <cstdint>
#include <vector>

#include "python/ast.hpp"
#include "util/function_ref.hpp"

// The shared traversals of the syntax tree. Every consumer that searches statements or
// expressions goes through these, so all of them see nodes in the same order. Visitors are
// called in pre-order (a node before anything inside it); no walk stops early. The walks keep
// their own stack, so neither long `elif` chains nor long operator chains reach the call stack's
// limit.
namespace vesk::util {

using StatementVisitor = FunctionRef<void(const python::Stmt&)>;
using DepthStatementVisitor = FunctionRef<void(const python::Stmt&, std::uint32_t)>;
using ExpressionVisitor = FunctionRef<void(const python::Expr&)>;

// Every statement of the list and of the nested statement lists, in pre-order. Nested lists in
// order: the body of a def or class; the body then the else list of for, while and if (an elif
// is an `if` in the else list); the body of a with; each case body of a match; the body, each
// handler's body, the else list and the finally list of a try. No expression is visited.
void walk_statements(const python::NodeList<python::Stmt>& statements, StatementVisitor visitor);

// The statement lists directly inside a compound statement, in the order walk_statements takes
// them; the body of a def or a class is not among them (it is a scope of its own).
using StatementListVisitor = FunctionRef<void(const python::NodeList<python::Stmt>&)>;
void for_each_nested_list(const python::Stmt& statement, StatementListVisitor visitor);

// Like walk_statements, each statement with a depth that counts function bodies: a def's body is
// walked at depth + 1, every other nested list at the same depth, and a class body not at all
// (the class statement itself is visited).
void walk_statements_with_function_depth(const python::NodeList<python::Stmt>& statements,
                                         std::uint32_t depth, DepthStatementVisitor visitor);

// The expressions that stand in the statement itself, never those of its nested statements:
//   def            decorators; defaults of positional-only, ordinary, keyword-only parameters
//   class          decorators, bases, keyword values
//   return         value           del       targets
//   assignment     targets, value  aug. assignment   target, value
//   ann. assign.   target, value (never the annotation)
//   for            target, iterable        while, if   test
//   with           per item: context expression, target
//   match          subject, each guard     raise       exception, cause
//   assert         test, message           expression statement   the expression
//   type alias, try, import, from, global, nonlocal, pass, break, continue: none
std::vector<const python::Expr*> statement_expressions(const python::Stmt& statement);

// The expression and every expression inside it, in pre-order. Children in order: operands
// left to right; a named expression's target then value; a lambda's defaults (positional-only,
// ordinary, keyword-only) then body; a conditional's test, true value, false value; a dict's
// present keys, then its values; a comprehension's element (a dict comprehension's key and
// value) then per clause its target, iterable and conditions; a call's callee, positional
// arguments, keyword values; a formatted value's value and format part; an
// attribute's object; a subscript's object and index; a slice's bounds and step.
void walk_expression(const python::Expr& expression, ExpressionVisitor visitor);

// Like walk_expression, but only into what is evaluated whenever the expression itself is, in
// its own scope: only the first operand of `and`/`or`, only the test of a conditional, nothing
// inside a lambda or a comprehension.
void walk_expression_same_scope(const python::Expr& expression, ExpressionVisitor visitor);

// Whether a `yield` or `yield from` stands in the body's own scope, not in a def inside it:
// calling the def whose body it is makes a generator.
bool yields(const python::NodeList<python::Stmt>& body);

}  // namespace vesk::util
