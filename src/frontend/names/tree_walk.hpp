/*
 * Visits the nodes of a Python syntax tree for callers that need no scopes or bindings. The
 * statement walker recurses through nested statement lists and never looks into the expressions
 * they hold. The expression walker is a thin template that hands a callable to one non-template
 * function through a plain function pointer and a context pointer.
 */
#pragma once

// Stand-ins for the shared syntax-tree walkers, same traversal order, until they are available.

#include <vector>

#include "python/ast.hpp"

namespace vesk::util {

// The visitor sees a statement before the statements nested in it. The recursion passes the same
// visitor object down by reference, so what it gathers covers the whole walk, function and class
// bodies included.
template <typename Visitor>
void walk_statements(const python::NodeList<python::Stmt>& statements, Visitor&& visit) {
  using python::NodeKind;
  using python::node_as;
  for (const auto* statement : statements) {
    visit(*statement);
    switch (statement->kind) {
      case NodeKind::FunctionDef:
      case NodeKind::AsyncFunctionDef:
        walk_statements(node_as<python::FunctionDef>(statement)->body, visit);
        break;
      case NodeKind::ClassDef:
        walk_statements(node_as<python::ClassDef>(statement)->body, visit);
        break;
      case NodeKind::For:
      case NodeKind::AsyncFor:
        walk_statements(node_as<python::For>(statement)->body, visit);
        walk_statements(node_as<python::For>(statement)->orelse, visit);
        break;
      case NodeKind::While:
        walk_statements(node_as<python::While>(statement)->body, visit);
        walk_statements(node_as<python::While>(statement)->orelse, visit);
        break;
      case NodeKind::If:
        walk_statements(node_as<python::If>(statement)->body, visit);
        walk_statements(node_as<python::If>(statement)->orelse, visit);
        break;
      case NodeKind::With:
      case NodeKind::AsyncWith:
        walk_statements(node_as<python::With>(statement)->body, visit);
        break;
      case NodeKind::Match:
        for (const auto* arm : node_as<python::Match>(statement)->cases) walk_statements(arm->body, visit);
        break;
      case NodeKind::Try:
      // Body, handlers, else and finally are taken in the order the source has them.
      case NodeKind::TryStar: {
        const auto& attempt = *node_as<python::Try>(statement);
        walk_statements(attempt.body, visit);
        for (const auto* handler : attempt.handlers) walk_statements(handler->body, visit);
        walk_statements(attempt.orelse, visit);
        walk_statements(attempt.finalbody, visit);
        break;
      }
      default:
        break;
    }
  }
}

std::vector<const python::Expr*> statement_expressions(const python::Stmt& statement);

void walk_expression_impl(const python::Expr& expression, void (*visit)(void*, const python::Expr&), void* context);

template <typename Visitor>
void walk_expression(const python::Expr& expression, Visitor&& visit) {
  using V = std::remove_reference_t<Visitor>;
  // A lambda without captures converts to the plain function pointer, and V keeps the visitor's
  // const, so the cast inside gives back the type that const_cast took away.
  walk_expression_impl(
      expression, [](void* context, const python::Expr& e) { (*static_cast<V*>(context))(e); },
      const_cast<void*>(static_cast<const void*>(&visit)));
}

}  // namespace vesk::util
