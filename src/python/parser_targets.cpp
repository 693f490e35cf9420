// Assignment, deletion and loop targets.
#include <fmt/format.h>

#include "python/parser_internal.hpp"

namespace vesk::python::detail {

Expr* Parser::parse_star_targets() {
  std::uint32_t start = current().start;
  Expr* first = parse_star_target();
  // Only a comma makes a tuple: x stays a plain target, while x, becomes a tuple of one.
  if (current_kind() != TokenKind::Comma) return first;
  std::size_t list_start = scratch_mark();
  push_node(first);
  while (accept(TokenKind::Comma)) {
    // A trailing comma is allowed. In "for x, in y" the word after the comma starts no expression,
    // so the loop ends with one element.
    if (current_kind() != TokenKind::Star && !starts_expression(current_kind())) break;
    push_node(parse_star_target());
  }
  // The range runs to the last token consumed, which takes in a trailing comma.
  auto* t = make<Sequence>(NodeKind::Tuple, start, previous_end_);
  t->elts = take_nodes<Expr>(list_start);
  t->ctx = ExprContext::Store;
  return t;
}

Expr* Parser::parse_star_target() {
  NestingGuard guard(*this);
  if (current_kind() == TokenKind::Star) {
    std::uint32_t start = current().start;
    advance();
    // Refuses a second star, as in "* *x", before the recursive call below could accept it.
    if (current_kind() == TokenKind::Star) fail_unexpected();
    Expr* inner = parse_star_target();
    auto* s = make<Starred>(NodeKind::Starred, start, previous_end_);
    s->value = inner;
    s->ctx = ExprContext::Store;
    return s;
  }
  // Only a primary is read, so the "in" of a for loop is left for the caller instead of being
  // taken as a comparison.
  Expr* e = parse_primary();
  to_target(e, ExprContext::Store);
  return e;
}

// Turns an expression into an assignment (or deletion) target, or fails.
void Parser::to_target(Expr* e, ExprContext ctx) {
  // Nodes are changed in place, and for an attribute or subscript only the outermost one: in a.b =
  // 1 the node for a keeps its context.
  switch (e->kind) {
    case NodeKind::Name: static_cast<Name*>(e)->ctx = ctx; return;
    case NodeKind::Attribute: static_cast<Attribute*>(e)->ctx = ctx; return;
    case NodeKind::Subscript: static_cast<Subscript*>(e)->ctx = ctx; return;
    case NodeKind::Starred:
      if (ctx == ExprContext::Del) fail("cannot delete starred", e->start);
      static_cast<Starred*>(e)->ctx = ctx;
      to_target(static_cast<Starred*>(e)->value, ctx);
      return;
    case NodeKind::List:
    case NodeKind::Tuple: {
      auto* s = static_cast<Sequence*>(e);
      s->ctx = ctx;
      // Each element is checked in turn, so the error points at the inner culprit: (a, 1) = x
      // fails at the 1 with "cannot assign to literal".
      for (Expr* elt : s->elts) to_target(elt, ctx);
      return;
    }
    default:
      if (ctx == ExprContext::Del) {
        fail(fmt::format("cannot delete {}", expression_description(e)), e->start);
      }
      fail(fmt::format("cannot assign to {}", expression_description(e)), e->start);
  }
}

// The phrases complete messages such as "cannot assign to function call", so they carry no article
// and no capital of their own except in Python's keywords.
std::string_view expression_description(const Expr* e) {
  switch (e->kind) {
    case NodeKind::Attribute: return "attribute";
    case NodeKind::Subscript: return "subscript";
    case NodeKind::Starred: return "starred";
    case NodeKind::Name: return "name";
    case NodeKind::List: return "list";
    case NodeKind::Tuple: return "tuple";
    case NodeKind::Lambda: return "lambda";
    case NodeKind::Call: return "function call";
    case NodeKind::BoolOp:
    case NodeKind::BinOp:
    case NodeKind::UnaryOp: return "expression";
    case NodeKind::GeneratorExp: return "generator expression";
    case NodeKind::Yield:
    case NodeKind::YieldFrom: return "yield expression";
    case NodeKind::Await: return "await expression";
    case NodeKind::ListComp: return "list comprehension";
    case NodeKind::SetComp: return "set comprehension";
    case NodeKind::DictComp: return "dict comprehension";
    case NodeKind::Dict: return "dict literal";
    case NodeKind::Set: return "set display";
    case NodeKind::JoinedStr:
    case NodeKind::FormattedValue: return "f-string expression";
    case NodeKind::Constant: {
      auto* c = static_cast<const Constant*>(e);
      // Constants that are keywords are named as such; Str and Bytes values fall to the default
      // and are called "literal".
      switch (c->value_kind) {
        case ConstantKind::None: return "None";
        case ConstantKind::True: return "True";
        case ConstantKind::False: return "False";
        case ConstantKind::Ellipsis: return "ellipsis";
        default: return "literal";
      }
    }
    case NodeKind::Compare: return "comparison";
    case NodeKind::IfExp: return "conditional expression";
    case NodeKind::NamedExpr: return "named expression";
    default: return "expression";
  }
}

}  // namespace vesk::python::detail
