/*
 * Reads the expressions out of a Python syntax tree in two steps. statement_expressions() gives
 * the expressions a statement holds directly, without entering the statements nested in it, and
 * walk_expression_impl() takes one expression and visits it and those below it, parents first.
 * Both follow the order in which the code names the fields, which is not always the order in which
 * Python evaluates them. Neither changes the tree or owns its nodes, so the pointers handed out
 * are good only as long as the tree is.
 */
#include "frontend/names/tree_walk.hpp"

namespace vesk::util {

using python::NodeKind;
using python::node_as;

std::vector<const python::Expr*> statement_expressions(const python::Stmt& statement) {
  std::vector<const python::Expr*> out;
  // Optional parts are null when the source leaves them out, as in a bare `return`; dropping them
  // here means callers never get a null pointer.
  const auto add = [&](const python::Expr* expression) {
    if (expression != nullptr) out.push_back(expression);
  };
  const auto defaults = [&](const python::Arguments& args) {
    for (const auto* value : args.defaults) add(value);
    // A keyword-only parameter without a default has a null here. For `def f(a=1, *, b, c=2)` the
    // result is 1 and 2, with nothing for b.
    for (const auto* value : args.kw_defaults) add(value);
  };
  switch (statement.kind) {
    case NodeKind::FunctionDef:
    case NodeKind::AsyncFunctionDef: {
      const auto& def = *node_as<python::FunctionDef>(&statement);
      for (const auto* decorator : def.decorator_list) add(decorator);
      // Annotations and the body are not listed; a caller that wants the body's expressions has to
      // go through its statements itself.
      defaults(*def.args);
      break;
    }
    case NodeKind::ClassDef: {
      const auto& def = *node_as<python::ClassDef>(&statement);
      for (const auto* decorator : def.decorator_list) add(decorator);
      for (const auto* base : def.bases) add(base);
      // For `class C(Base, metaclass=M)` this adds M after Base; the keyword's name is not an
      // expression.
      for (const auto* keyword : def.keywords) add(keyword->value);
      break;
    }
    case NodeKind::Return:
      add(node_as<python::Return>(&statement)->value);
      break;
    case NodeKind::Delete:
      for (const auto* target : node_as<python::Delete>(&statement)->targets) add(target);
      break;
    case NodeKind::Assign: {
      const auto& assign = *node_as<python::Assign>(&statement);
      // Targets come before the value, although Python evaluates the value first. `a = b = c`
      // gives a, b, c.
      for (const auto* target : assign.targets) add(target);
      add(assign.value);
      break;
    }
    case NodeKind::AugAssign:
      // The target is listed once, although `x += 1` both reads and writes it.
      add(node_as<python::AugAssign>(&statement)->target);
      add(node_as<python::AugAssign>(&statement)->value);
      break;
    case NodeKind::AnnAssign:
      // The annotation is left out, and `x: int` without a value gives only x.
      add(node_as<python::AnnAssign>(&statement)->target);
      add(node_as<python::AnnAssign>(&statement)->value);
      break;
    case NodeKind::For:
    case NodeKind::AsyncFor:
      // The async form is read through the same type as the plain one, as with functions and
      // `with`. The loop's body is not included.
      add(node_as<python::For>(&statement)->target);
      add(node_as<python::For>(&statement)->iter);
      break;
    case NodeKind::While:
      add(node_as<python::While>(&statement)->test);
      break;
    case NodeKind::If:
      add(node_as<python::If>(&statement)->test);
      break;
    case NodeKind::With:
    case NodeKind::AsyncWith:
      // `with open(p) as f, lock:` gives open(p), f and lock; the second item has no target, so
      // its null is dropped.
      for (const auto* item : node_as<python::With>(&statement)->items) {
        add(item->context_expr);
        add(item->optional_vars);
      }
      break;
    case NodeKind::Match: {
      const auto& match = *node_as<python::Match>(&statement);
      add(match.subject);
      // Only guards are taken from the arms. Expressions inside the patterns, such as a dotted
      // name to compare with, are not listed.
      for (const auto* arm : match.cases) add(arm->guard);
      break;
    }
    case NodeKind::Raise:
      add(node_as<python::Raise>(&statement)->exc);
      add(node_as<python::Raise>(&statement)->cause);
      break;
    case NodeKind::Assert:
      add(node_as<python::Assert>(&statement)->test);
      add(node_as<python::Assert>(&statement)->msg);
      break;
    case NodeKind::Expr:
      add(node_as<python::ExprStmt>(&statement)->value);
      break;
    // A kind without a case gives an empty list, not an error, so a new statement kind that holds
    // expressions needs a case here.
    default:
      break;
  }
  return out;
}

void walk_expression_impl(const python::Expr& expression, void (*visit)(void*, const python::Expr&),
                          void* context) {
  // The node is visited before its children, and the callback returns nothing, so it cannot stop
  // the walk or skip a subtree. `context` is passed on untouched for the callback's own state.
  visit(context, expression);
  const auto walk = [&](const python::Expr* child) {
    // The null check covers optional parts for every case below. The recursion goes as deep as the
    // expression is nested.
    if (child != nullptr) walk_expression_impl(*child, visit, context);
  };
  const auto clauses = [&](const python::NodeList<python::Comprehension>& generators) {
    for (const auto* clause : generators) {
      // For `[x for x in xs if x]` the visits are the comprehension, the element x, the target x,
      // xs and the condition x, although Python evaluates xs first.
      walk(clause->target);
      walk(clause->iter);
      for (const auto* condition : clause->ifs) walk(condition);
    }
  };
  switch (expression.kind) {
    case NodeKind::BoolOp:
      for (const auto* value : node_as<python::BoolOp>(&expression)->values) walk(value);
      break;
    case NodeKind::NamedExpr:
      walk(node_as<python::NamedExpr>(&expression)->target);
      walk(node_as<python::NamedExpr>(&expression)->value);
      break;
    case NodeKind::BinOp:
      walk(node_as<python::BinOp>(&expression)->left);
      walk(node_as<python::BinOp>(&expression)->right);
      break;
    case NodeKind::UnaryOp:
      walk(node_as<python::UnaryOp>(&expression)->operand);
      break;
    case NodeKind::Await:
    case NodeKind::Yield:
    case NodeKind::YieldFrom:
      // All three kinds are read through Await, so their operand must stay reachable as its
      // `value`. A bare `yield` has none.
      walk(node_as<python::Await>(&expression)->value);
      break;
    case NodeKind::Starred:
      walk(node_as<python::Starred>(&expression)->value);
      break;
    case NodeKind::Lambda: {
      const auto& lambda = *node_as<python::Lambda>(&expression);
      for (const auto* value : lambda.args->defaults) walk(value);
      for (const auto* value : lambda.args->kw_defaults) walk(value);
      // The body is walked like any other child, although it runs only when the lambda is called.
      // Parameter names are not visited.
      walk(lambda.body);
      break;
    }
    case NodeKind::IfExp:
      // `a if c else b` is visited as c, a, b, not in source order.
      walk(node_as<python::IfExp>(&expression)->test);
      walk(node_as<python::IfExp>(&expression)->body);
      walk(node_as<python::IfExp>(&expression)->orelse);
      break;
    case NodeKind::Dict:
      // All keys come before all values, so a callback cannot pair them by order. A `**other`
      // entry has a null key, and only its value is visited.
      for (const auto* key : node_as<python::Dict>(&expression)->keys) walk(key);
      for (const auto* value : node_as<python::Dict>(&expression)->values) walk(value);
      break;
    case NodeKind::Set:
      for (const auto* element : node_as<python::Set>(&expression)->elts) walk(element);
      break;
    case NodeKind::List:
    case NodeKind::Tuple:
      for (const auto* element : node_as<python::Sequence>(&expression)->elts) walk(element);
      break;
    case NodeKind::ListComp:
    case NodeKind::SetComp:
    case NodeKind::GeneratorExp:
      walk(node_as<python::Comp>(&expression)->elt);
      clauses(node_as<python::Comp>(&expression)->generators);
      break;
    case NodeKind::DictComp:
      walk(node_as<python::DictComp>(&expression)->key);
      walk(node_as<python::DictComp>(&expression)->value);
      clauses(node_as<python::DictComp>(&expression)->generators);
      break;
    case NodeKind::Compare:
      walk(node_as<python::Compare>(&expression)->left);
      // `a < b < c` is one node with a on the left and b and c as comparators.
      for (const auto* value : node_as<python::Compare>(&expression)->comparators) walk(value);
      break;
    case NodeKind::Call: {
      const auto& call = *node_as<python::Call>(&expression);
      // `f(a, k=b)` visits the call, then f, a and b, so an outer call is seen before the calls in
      // its arguments.
      walk(call.func);
      for (const auto* argument : call.args) walk(argument);
      for (const auto* keyword : call.keywords) walk(keyword->value);
      break;
    }
    case NodeKind::FormattedValue:
      walk(node_as<python::FormattedValue>(&expression)->value);
      // A format spec can hold expressions of its own: in `f"{x:>{w}}"` w is reached only through
      // it.
      walk(node_as<python::FormattedValue>(&expression)->format_spec);
      break;
    case NodeKind::JoinedStr:
      for (const auto* value : node_as<python::JoinedStr>(&expression)->values) walk(value);
      break;
    case NodeKind::Attribute:
      walk(node_as<python::Attribute>(&expression)->value);
      break;
    case NodeKind::Subscript:
      walk(node_as<python::Subscript>(&expression)->value);
      walk(node_as<python::Subscript>(&expression)->slice);
      break;
    case NodeKind::Slice:
      // In `a[1:]` only the lower bound is present; the other two are null.
      walk(node_as<python::Slice>(&expression)->lower);
      walk(node_as<python::Slice>(&expression)->upper);
      walk(node_as<python::Slice>(&expression)->step);
      break;
    // Names, constants and other kinds without a case end the walk here, after they have been
    // visited.
    default:
      break;
  }
}

}  // namespace vesk::util
