// Statements: simple and compound, blocks, definitions and imports.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "python/parser_internal.hpp"

namespace vesk::python::detail {

namespace {

// Doubles as the test for an augmented assignment: nullopt tells parse_expression_statement that
// the token is not such an operator.
std::optional<Operator> augassign_operator(TokenKind kind) {
  switch (kind) {
    case TokenKind::PlusEqual: return Operator::Add;
    case TokenKind::MinusEqual: return Operator::Sub;
    case TokenKind::StarEqual: return Operator::Mult;
    case TokenKind::AtEqual: return Operator::MatMult;
    case TokenKind::SlashEqual: return Operator::Div;
    case TokenKind::PercentEqual: return Operator::Mod;
    case TokenKind::AmperEqual: return Operator::BitAnd;
    case TokenKind::VbarEqual: return Operator::BitOr;
    case TokenKind::CircumflexEqual: return Operator::BitXor;
    case TokenKind::LeftShiftEqual: return Operator::LShift;
    case TokenKind::RightShiftEqual: return Operator::RShift;
    case TokenKind::DoubleStarEqual: return Operator::Pow;
    case TokenKind::DoubleSlashEqual: return Operator::FloorDiv;
    default: return std::nullopt;
  }
}

}  // namespace

// Pushes its result on the scratch stack instead of returning it, because one logical line such as
// "a; b" yields several statements. The caller sets the mark beforehand and collects them.
void Parser::parse_statement() {
  switch (current_kind()) {
    case TokenKind::Def:
    case TokenKind::Class:
    case TokenKind::At:
    case TokenKind::If:
    case TokenKind::While:
    case TokenKind::For:
    case TokenKind::With:
    case TokenKind::Try:
    case TokenKind::Match: push_node(parse_compound()); return;
    case TokenKind::Async:
      // "async" opens a statement just before def, for or with. Otherwise it is skipped first, so
      // that the failure is raised with the following token as the current one.
      if (kind_ahead(1) == TokenKind::Def || kind_ahead(1) == TokenKind::For ||
          kind_ahead(1) == TokenKind::With) {
        push_node(parse_compound());
        return;
      }
      advance();
      fail_unexpected();
    case TokenKind::Indent: fail_unexpected_indent();
    default: parse_simple_statements();
  }
}

void Parser::parse_simple_statements() {
  push_node(parse_simple_statement());
  while (current_kind() == TokenKind::Semi) {
    advance();
    // A semicolon may end the line: "a; b;" gives two statements, not an error about a missing
    // third.
    if (current_kind() == TokenKind::Newline) break;
    push_node(parse_simple_statement());
  }
  expect(TokenKind::Newline);
}

// Reads either an indented block or simple statements on the header's own line, as in "if x: a;
// b". Compound statements are reached through the indented form alone, so "if x: while y: ..." is
// refused. The guard bounds the recursion of blocks within blocks.
NodeList<Stmt> Parser::parse_block() {
  NestingGuard guard(*this);
  std::size_t list_start = scratch_mark();
  if (current_kind() == TokenKind::Newline) {
    advance();
    if (current_kind() != TokenKind::Indent) fail("expected an indented block", current().start);
    advance();
    while (current_kind() != TokenKind::Dedent) {
      // Without this test, input ending before the Dedent would be handed on to parse_statement.
      if (current_kind() == TokenKind::EndOfFile) fail_unexpected();
      parse_statement();
    }
    advance();
  } else {
    parse_simple_statements();
  }
  return take_nodes<Stmt>(list_start);
}

// The start offset is taken before "async" is consumed and passed down, so an async statement's
// node includes that keyword.
Stmt* Parser::parse_compound() {
  std::uint32_t start = current().start;
  switch (current_kind()) {
    case TokenKind::At: return parse_decorated();
    case TokenKind::Def: return parse_function_def(start, false, {});
    case TokenKind::Class: return parse_class_def(start, {});
    case TokenKind::If: return parse_if();
    case TokenKind::While: return parse_while();
    case TokenKind::For: return parse_for(start, false);
    case TokenKind::With: return parse_with(start, false);
    case TokenKind::Try: return parse_try();
    case TokenKind::Match: return parse_match();
    case TokenKind::Async:
      advance();
      if (current_kind() == TokenKind::Def) return parse_function_def(start, true, {});
      if (current_kind() == TokenKind::For) return parse_for(start, true);
      if (current_kind() == TokenKind::With) return parse_with(start, true);
      fail_unexpected();
    default: fail_unexpected();
  }
}

// Decorators are collected before it is known what they apply to, then handed to the def or class
// parser, which stores them in its node.
Stmt* Parser::parse_decorated() {
  std::size_t list_start = scratch_mark();
  while (current_kind() == TokenKind::At) {
    advance();
    push_node(parse_named_expression());
    expect(TokenKind::Newline);
  }
  NodeList<Expr> decorators = take_nodes<Expr>(list_start);
  // Taken after the decorators, so the node starts at "def", "class" or "async" and not at the
  // first "@".
  std::uint32_t start = current().start;
  if (current_kind() == TokenKind::Def) return parse_function_def(start, false, decorators);
  if (current_kind() == TokenKind::Class) return parse_class_def(start, decorators);
  if (current_kind() == TokenKind::Async && kind_ahead(1) == TokenKind::Def) {
    advance();
    return parse_function_def(start, true, decorators);
  }
  fail_unexpected();
}

// Entered with "def" current; for an async function the caller has already consumed "async" and
// passes its offset as start. The node is made last, once previous_end_ marks the end of the body.
Stmt* Parser::parse_function_def(std::uint32_t start, bool is_async, NodeList<Expr> decorators) {
  expect(TokenKind::Def);
  Token name = expect_name();
  NodeList<TypeParam> type_params;
  if (current_kind() == TokenKind::Lsqb) type_params = parse_type_params();
  expect(TokenKind::Lpar);
  Arguments* args = parse_parameters(false);
  expect(TokenKind::Rpar);
  Expr* returns = nullptr;
  // The return annotation stays null without an arrow.
  if (accept(TokenKind::Rarrow)) returns = parse_expression();
  expect(TokenKind::Colon);
  NodeList<Stmt> body = parse_block();
  auto* f = make<FunctionDef>(is_async ? NodeKind::AsyncFunctionDef : NodeKind::FunctionDef, start,
                              previous_end_);
  f->name = identifier(name);
  f->args = args;
  f->body = body;
  f->decorator_list = decorators;
  f->returns = returns;
  f->type_params = type_params;
  return f;
}

Stmt* Parser::parse_class_def(std::uint32_t start, NodeList<Expr> decorators) {
  expect(TokenKind::Class);
  Token name = expect_name();
  NodeList<TypeParam> type_params;
  if (current_kind() == TokenKind::Lsqb) type_params = parse_type_params();
  NodeList<Expr> bases;
  NodeList<Keyword> keywords;
  // "class A:" and "class A():" are both accepted; without parentheses, bases and keywords remain
  // empty.
  if (current_kind() == TokenKind::Lpar) {
    advance();
    parse_arguments(bases, keywords, false);
    expect(TokenKind::Rpar);
  }
  expect(TokenKind::Colon);
  NodeList<Stmt> body = parse_block();
  auto* c = make<ClassDef>(NodeKind::ClassDef, start, previous_end_);
  c->name = identifier(name);
  c->bases = bases;
  c->keywords = keywords;
  c->body = body;
  c->decorator_list = decorators;
  c->type_params = type_params;
  return c;
}

// Reads the bracketed list shared by def, class and type alias. For "[T: int, *Ts, **P]" it gives
// a TypeVar with a bound, a TypeVarTuple and a ParamSpec, in source order. The two starred kinds
// take no bound, and a colon after one is reported by its own message.
NodeList<TypeParam> Parser::parse_type_params() {
  expect(TokenKind::Lsqb);
  std::size_t list_start = scratch_mark();
  if (current_kind() == TokenKind::Rsqb)
    fail("Type parameter list cannot be empty", current().start);
  for (;;) {
    std::uint32_t start = current().start;
    if (accept(TokenKind::Star)) {
      Token name = expect_name();
      if (current_kind() == TokenKind::Colon)
        fail("cannot use constraints with TypeVarTuple", current().start);
      auto* p = make<TypeParam>(NodeKind::TypeVarTuple, start, name.end);
      p->name = identifier(name);
      push_node(p);
    } else if (accept(TokenKind::DoubleStar)) {
      Token name = expect_name();
      if (current_kind() == TokenKind::Colon)
        fail("cannot use constraints with ParamSpec", current().start);
      auto* p = make<TypeParam>(NodeKind::ParamSpec, start, name.end);
      p->name = identifier(name);
      push_node(p);
    } else {
      Token name = expect_name();
      Expr* bound = nullptr;
      if (accept(TokenKind::Colon)) bound = parse_expression();
      auto* p = make<TypeParam>(NodeKind::TypeVar, start, previous_end_);
      p->name = identifier(name);
      p->bound = bound;
      push_node(p);
    }
    if (!accept(TokenKind::Comma)) break;
    // Lets a trailing comma through, as in "[T,]".
    if (current_kind() == TokenKind::Rsqb) break;
  }
  expect(TokenKind::Rsqb);
  return take_nodes<TypeParam>(list_start);
}

// Parameters of a def (up to ")") or a lambda (up to ":").
Arguments* Parser::parse_parameters(bool is_lambda) {
  // A lambda's list ends at the colon, which is also why parse_param must not read an annotation
  // there.
  TokenKind closer = is_lambda ? TokenKind::Colon : TokenKind::Rpar;
  std::uint32_t start = current().start;
  // Parameters start out in plain and move to posonly if a "/" turns up later, since nothing marks
  // them as positional-only when they are read. Separate vectors are used because the groups grow
  // in turn and end up as separate arrays.
  std::vector<Arg*> plain;
  std::vector<Arg*> posonly;
  std::vector<Expr*> defaults;
  std::vector<Arg*> kwonly;
  std::vector<Expr*> kw_defaults;
  Arg* vararg = nullptr;
  Arg* kwarg = nullptr;
  bool seen_slash = false;
  bool seen_star = false;
  bool seen_default = false;
  std::vector<std::string_view> names;

  // Compares against the names seen so far across all the parameter groups, including the starred
  // ones, so "def f(a, *a)" is refused at the second one.
  auto check_duplicate = [&](const Arg* a) {
    for (std::string_view n : names) {
      if (n == a->arg)
        fail(fmt::format("duplicate argument '{}' in function definition", n), a->start);
    }
    names.push_back(a->arg);
  };

  while (current_kind() != closer) {
    if (current_kind() == TokenKind::Slash) {
      // The slash is allowed once, before any star, and after at least one parameter.
      if (seen_slash) fail("/ may appear only once", current().start);
      if (seen_star) fail("/ must be ahead of *", current().start);
      if (plain.empty()) fail("at least one argument must precede /", current().start);
      advance();
      seen_slash = true;
      // Everything read so far becomes positional-only. The defaults stay where they are, because
      // both groups share one list: "a, b=1, /, c=2" gives posonly [a, b], plain [c] and defaults
      // [1, 2]. The entries belong to the last parameters of the two groups taken together.
      posonly = std::move(plain);
      // A moved-from vector has unspecified contents, so it is cleared before it is filled again.
      plain.clear();
    } else if (current_kind() == TokenKind::Star) {
      std::uint32_t star_at = current().start;
      if (seen_star) fail("* argument may appear only once", star_at);
      if (kwarg) fail("arguments cannot follow var-keyword argument", star_at);
      advance();
      seen_star = true;
      if (current_kind() == TokenKind::Comma || current_kind() == closer) {
        // With a comma current, kind_ahead(1) is the token after it. "(*)", "(*,)" and "(*, **k)"
        // all fail, since a bare star has to introduce a keyword-only parameter; "(*, a)" passes.
        if (current_kind() == closer || kind_ahead(1) == closer ||
            kind_ahead(1) == TokenKind::DoubleStar) {
          fail("named arguments must follow bare *", star_at);
        }
      } else {
        vararg = parse_param(is_lambda, true);
        check_duplicate(vararg);
        if (current_kind() == TokenKind::Equal)
          fail("var-positional argument cannot have default value", current().start);
      }
    } else if (current_kind() == TokenKind::DoubleStar) {
      advance();
      kwarg = parse_param(is_lambda, false);
      check_duplicate(kwarg);
      if (current_kind() == TokenKind::Equal)
        fail("var-keyword argument cannot have default value", current().start);
      // One trailing comma may follow "**k", but no further parameter, so the loop ends here.
      accept(TokenKind::Comma);
      if (current_kind() != closer)
        fail("arguments cannot follow var-keyword argument", current().start);
      break;
    } else {
      if (current_kind() != TokenKind::Name) fail_unexpected();
      Arg* a = parse_param(is_lambda, false);
      check_duplicate(a);
      Expr* def = nullptr;
      if (accept(TokenKind::Equal)) def = parse_expression();
      // Before a star, a default forces one on all later parameters, and seen_default survives a
      // "/": "a=1, /, b" fails at b. Past a star the order is free.
      if (!seen_star) {
        if (def != nullptr) {
          defaults.push_back(def);
          seen_default = true;
        } else if (seen_default) {
          fail("non-default argument follows default argument", a->start);
        }
        plain.push_back(a);
      } else {
        kwonly.push_back(a);
        // A null is stored when there is no default, to keep this list as long as kwonly. "*, a,
        // b=1" gives [null, 1], whereas the positional list has no such gaps.
        kw_defaults.push_back(def);
      }
    }
    if (!accept(TokenKind::Comma)) break;
  }
  auto* args =
      make<Arguments>(NodeKind::Arguments, start, previous_end_ < start ? start : previous_end_);
  args->posonlyargs = copy_array(posonly);
  args->args = copy_array(plain);
  args->vararg = vararg;
  args->kwonlyargs = copy_array(kwonly);
  args->kw_defaults = copy_array(kw_defaults);
  args->kwarg = kwarg;
  args->defaults = copy_array(defaults);
  return args;
}

// Used for plain and starred parameters; the caller consumes the star and any default. The node
// therefore runs from the name to the end of the annotation, or of the name if there is none.
Arg* Parser::parse_param(bool is_lambda, bool star_annotation) {
  Token name = expect_name();
  Expr* annotation = nullptr;
  if (!is_lambda && accept(TokenKind::Colon)) {
    // A "*args" annotation may itself be starred, as in "*args: *Ts"; other parameters take an
    // ordinary expression.
    annotation = star_annotation ? parse_star_expression() : parse_expression();
  }
  auto* a = make<Arg>(NodeKind::Arg, name.start, previous_end_);
  a->arg = identifier(name);
  a->annotation = annotation;
  return a;
}

// Each elif becomes an If that is the sole statement in the orelse of the one before. For "if a /
// elif b / else" the chain is [a, b], a's orelse holds b, and b's orelse holds the else body.
// Building this in a loop avoids recursing once for each elif.
Stmt* Parser::parse_if() {
  std::uint32_t start = current().start;
  advance();
  Expr* test = parse_named_expression();
  expect(TokenKind::Colon);
  NodeList<Stmt> body = parse_block();
  // The end offset isn't known until the last branch is read, so 0 holds its place until the final
  // loop sets it.
  auto* first = make<If>(NodeKind::If, start, 0);
  first->test = test;
  first->body = body;
  std::vector<If*> chain{first};
  while (current_kind() == TokenKind::Elif) {
    // The loop doesn't recurse, yet the tree it builds gets one level deeper with each elif. This
    // limit caps that depth, counting the first If as well.
    if (chain.size() >= kMaxNestingDepth) fail_too_deep();
    std::uint32_t s = current().start;
    advance();
    Expr* t = parse_named_expression();
    expect(TokenKind::Colon);
    NodeList<Stmt> b = parse_block();
    auto* e = make<If>(NodeKind::If, s, 0);
    e->test = t;
    e->body = b;
    chain.back()->orelse = single_node<Stmt>(e);
    chain.push_back(e);
  }
  if (current_kind() == TokenKind::Else) {
    advance();
    expect(TokenKind::Colon);
    chain.back()->orelse = parse_block();
  }
  // An outer If contains the later branches, so all links of the chain share the end of the last
  // one.
  for (If* i : chain) i->end = previous_end_;
  return first;
}

// The optional else belongs to the loop itself and is stored in orelse, which stays empty when
// there is none.
Stmt* Parser::parse_while() {
  std::uint32_t start = current().start;
  advance();
  Expr* test = parse_named_expression();
  expect(TokenKind::Colon);
  NodeList<Stmt> body = parse_block();
  NodeList<Stmt> orelse;
  if (accept(TokenKind::Else)) {
    expect(TokenKind::Colon);
    orelse = parse_block();
  }
  auto* w = make<While>(NodeKind::While, start, previous_end_);
  w->test = test;
  w->body = body;
  w->orelse = orelse;
  return w;
}

// Entered with "for" current, after any "async". The target is read by the target parser, not as a
// general expression, so that "in" is left for the separator instead of being taken as a
// comparison.
Stmt* Parser::parse_for(std::uint32_t start, bool is_async) {
  expect(TokenKind::For);
  Expr* target = parse_star_targets();
  expect(TokenKind::In);
  Expr* iter = parse_star_expressions();
  expect(TokenKind::Colon);
  NodeList<Stmt> body = parse_block();
  NodeList<Stmt> orelse;
  if (accept(TokenKind::Else)) {
    expect(TokenKind::Colon);
    orelse = parse_block();
  }
  auto* f = make<For>(is_async ? NodeKind::AsyncFor : NodeKind::For, start, previous_end_);
  f->target = target;
  f->iter = iter;
  f->body = body;
  f->orelse = orelse;
  return f;
}

// Index of the bracket closing the one at `open`, or npos.
std::size_t Parser::matching_bracket(std::size_t open) {
  // Scans the tokens by index without moving the parser. The opening bracket raises depth to 1, so
  // "(a[0])" runs 1, 2, 1, 0 and stops at the last one. All bracket kinds count alike; whether
  // they pair up is left to the real parse.
  int depth = 0;
  for (std::size_t i = open;; ++i) {
    switch (lexer_.at(i).kind) {
      case TokenKind::Lpar:
      case TokenKind::Lsqb:
      case TokenKind::Lbrace: ++depth; break;
      case TokenKind::Rpar:
      case TokenKind::Rsqb:
      case TokenKind::Rbrace:
        if (--depth == 0) return i;
        break;
      case TokenKind::Newline:
      case TokenKind::EndOfFile: return std::string::npos;
      default: break;
    }
  }
}

// An opening parenthesis is ambiguous: it may enclose the whole item list, as in "with (a as x,
// b):", or just begin an expression, as in "with (a).b:". The enclosed list is tried first where
// it could fit, and otherwise the items are read as ordinary expressions.
Stmt* Parser::parse_with(std::uint32_t start, bool is_async) {
  expect(TokenKind::With);
  NodeList<WithItem> items;
  bool done = false;
  if (current_kind() == TokenKind::Lpar) {
    std::size_t close = matching_bracket(token_index_);
    // The list form is possible just when the matching ")" is directly followed by the colon, so
    // "with (a) as b:" goes straight to the plain reading.
    if (close != std::string::npos && lexer_.at(close + 1).kind == TokenKind::Colon) {
      // The attempt can fail on valid input: in "with (x for x in y):" the item x is followed by
      // "for", not by a comma or ")". The saved state lets the parser go back to the "(" and read
      // a generator expression instead. When both readings fail, the error of the second is the
      // one that gets out.
      State s = save();
      try {
        advance();
        std::size_t list_start = scratch_mark();
        for (;;) {
          push_node(parse_with_item());
          if (!accept(TokenKind::Comma)) break;
          // A trailing comma is accepted inside the parentheses; the loop without them below goes
          // on to read an item after a comma.
          if (current_kind() == TokenKind::Rpar) break;
        }
        expect(TokenKind::Rpar);
        if (current_kind() != TokenKind::Colon) fail_unexpected();
        items = take_nodes<WithItem>(list_start);
        // Set last, after the list has been taken, so a failure at an earlier step still leads to
        // the second reading.
        done = true;
      } catch (const Failure&) {
        restore(s);
      }
    }
  }
  if (!done) {
    std::size_t list_start = scratch_mark();
    for (;;) {
      push_node(parse_with_item());
      if (!accept(TokenKind::Comma)) break;
    }
    items = take_nodes<WithItem>(list_start);
  }
  expect(TokenKind::Colon);
  NodeList<Stmt> body = parse_block();
  auto* w = make<With>(is_async ? NodeKind::AsyncWith : NodeKind::With, start, previous_end_);
  w->items = items;
  w->body = body;
  return w;
}

WithItem* Parser::parse_with_item() {
  std::uint32_t start = current().start;
  Expr* e = parse_expression();
  Expr* target = nullptr;
  if (accept(TokenKind::As)) {
    target = parse_star_target();
    // Stops a target from being followed by more expression, as in "with a as b + c:". Rpar is
    // allowed because the item may stand inside the parenthesized list.
    if (current_kind() != TokenKind::Comma && current_kind() != TokenKind::Rpar &&
        current_kind() != TokenKind::Colon)
      fail_unexpected();
  }
  auto* item = make<WithItem>(NodeKind::WithItem, start, previous_end_);
  item->context_expr = e;
  item->optional_vars = target;
  return item;
}

// Needs at least one handler or a finally block. Handlers are pushed after their bodies have been
// taken off the scratch stack, so the range above the mark holds handlers alone.
Stmt* Parser::parse_try() {
  std::uint32_t start = current().start;
  advance();
  expect(TokenKind::Colon);
  NodeList<Stmt> body = parse_block();
  std::size_t list_start = scratch_mark();
  bool star = false;
  bool plain = false;
  while (current_kind() == TokenKind::Except) {
    std::uint32_t s = current().start;
    advance();
    bool is_star = false;
    if (current_kind() == TokenKind::Star) {
      advance();
      is_star = true;
    }
    // star and plain record which forms earlier handlers used. Mixing is refused in either order,
    // which leaves at most one of them set and lets star alone choose the node kind at the end.
    if ((is_star && plain) || (!is_star && star)) {
      fail("cannot have both 'except' and 'except*' on the same 'try'", s);
    }
    star = star || is_star;
    plain = plain || !is_star;
    Expr* type = nullptr;
    Identifier name;
    if (current_kind() != TokenKind::Colon) {
      type = parse_expression();
      // "except A, B:" is refused here; the types have to be written as a tuple, "except (A, B):".
      if (current_kind() == TokenKind::Comma)
        fail("multiple exception types must be parenthesized", type->start);
      if (accept(TokenKind::As)) name = identifier(expect_name());
    } else if (is_star) {
      fail("expected one or more exception types", current().start);
    }
    expect(TokenKind::Colon);
    NodeList<Stmt> hbody = parse_block();
    auto* h = make<ExceptHandler>(NodeKind::ExceptHandler, s, previous_end_);
    h->type = type;
    h->name = name;
    h->body = hbody;
    push_node(h);
  }
  NodeList<ExceptHandler> handlers = take_nodes<ExceptHandler>(list_start);
  NodeList<Stmt> orelse;
  NodeList<Stmt> finalbody;
  // An else counts just after a handler. In "try: ... else: ..." it is left unread, and the
  // missing-handler error below is raised instead.
  if (!handlers.empty() && accept(TokenKind::Else)) {
    expect(TokenKind::Colon);
    orelse = parse_block();
  }
  if (accept(TokenKind::Finally)) {
    expect(TokenKind::Colon);
    finalbody = parse_block();
  } else if (handlers.empty()) {
    fail("expected 'except' or 'finally' block", current().start);
  }
  auto* t = make<Try>(star ? NodeKind::TryStar : NodeKind::Try, start, previous_end_);
  t->body = body;
  t->handlers = handlers;
  t->orelse = orelse;
  t->finalbody = finalbody;
  return t;
}

// Consumes one statement without its terminator; the semicolon or Newline is left to
// parse_simple_statements. Nodes are made after their parts are read, so that previous_end_ is the
// statement's end.
Stmt* Parser::parse_simple_statement() {
  std::uint32_t start = current().start;
  switch (current_kind()) {
    case TokenKind::Pass: advance(); return make<SimpleStmt>(NodeKind::Pass, start, previous_end_);
    case TokenKind::Break:
      advance();
      return make<SimpleStmt>(NodeKind::Break, start, previous_end_);
    case TokenKind::Continue:
      advance();
      return make<SimpleStmt>(NodeKind::Continue, start, previous_end_);
    case TokenKind::Return: {
      advance();
      // The next token alone decides whether there is a value, so a bare "return" leaves it null.
      Expr* value = starts_star_expression(current_kind()) ? parse_star_expressions() : nullptr;
      auto* r = make<Return>(NodeKind::Return, start, previous_end_);
      r->value = value;
      return r;
    }
    case TokenKind::Raise: {
      advance();
      Expr* exc = nullptr;
      Expr* cause = nullptr;
      // A bare "raise" leaves both fields null. "from" is looked for just after an exception, so
      // "raise from e" is not accepted.
      if (starts_expression(current_kind())) {
        exc = parse_expression();
        if (accept(TokenKind::From)) cause = parse_expression();
      }
      auto* r = make<Raise>(NodeKind::Raise, start, previous_end_);
      r->exc = exc;
      r->cause = cause;
      return r;
    }
    case TokenKind::Global:
    case TokenKind::Nonlocal: {
      // Both statements share the Global node type and differ in kind alone, which is read before
      // advance() moves off the keyword.
      NodeKind kind = current_kind() == TokenKind::Global ? NodeKind::Global : NodeKind::Nonlocal;
      advance();
      std::vector<Identifier> names;
      names.push_back(identifier(expect_name()));
      while (accept(TokenKind::Comma)) names.push_back(identifier(expect_name()));
      auto* g = make<Global>(kind, start, previous_end_);
      g->names = copy_array(names);
      return g;
    }
    case TokenKind::Del: {
      advance();
      std::size_t list_start = scratch_mark();
      for (;;) {
        // Reading a primary stops before any operator, so "del a + b" leaves "+" current and fails
        // at the check after the loop. "del a, b" gives two targets rather than one tuple.
        Expr* t = parse_primary();
        to_target(t, ExprContext::Del);
        push_node(t);
        if (!accept(TokenKind::Comma)) break;
        // Allows a trailing comma, as in "del a,".
        if (current_kind() == TokenKind::Semi || current_kind() == TokenKind::Newline) break;
      }
      if (current_kind() != TokenKind::Semi && current_kind() != TokenKind::Newline)
        fail_unexpected();
      auto* d = make<Delete>(NodeKind::Delete, start, previous_end_);
      d->targets = take_nodes<Expr>(list_start);
      return d;
    }
    case TokenKind::Assert: {
      advance();
      Expr* test = parse_expression();
      Expr* msg = nullptr;
      // The test is a single expression, so the comma is free to introduce the message: "assert a,
      // b" has test a and message b.
      if (accept(TokenKind::Comma)) msg = parse_expression();
      auto* a = make<Assert>(NodeKind::Assert, start, previous_end_);
      a->test = test;
      a->msg = msg;
      return a;
    }
    case TokenKind::Import: return parse_import();
    case TokenKind::From: return parse_from_import();
    case TokenKind::Type: return parse_type_alias();
    default: return parse_expression_statement();
  }
}

// Unlike a def or class, whose name is a plain identifier, the alias name is stored as a Name
// expression in Store context.
Stmt* Parser::parse_type_alias() {
  std::uint32_t start = current().start;
  advance();
  Token name = expect_name();
  NodeList<TypeParam> type_params;
  if (current_kind() == TokenKind::Lsqb) type_params = parse_type_params();
  expect(TokenKind::Equal);
  Expr* value = parse_expression();
  auto* t = make<TypeAlias>(NodeKind::TypeAlias, start, previous_end_);
  t->name = make_name(name, ExprContext::Store);
  t->type_params = type_params;
  t->value = value;
  return t;
}

// A dotted module name as one identifier ("a.b.c").
Identifier Parser::parse_dotted_name() {
  Token first = expect_name();
  // A name without dots needs no joining, so the temporary string and the arena copy are skipped.
  if (current_kind() != TokenKind::Dot) return identifier(first);
  std::string joined(identifier(first));
  while (accept(TokenKind::Dot)) {
    // Joined from tokens and not cut from the source, so spaces around a dot drop out: "a . b"
    // gives "a.b".
    joined.push_back('.');
    joined += identifier(expect_name());
  }
  // joined is destroyed on return, so the identifier has to refer to a copy in the arena.
  return arena_.copy(joined);
}

// Each alias runs from its module name to the end of its "as" name, if there is one. A comma must
// be followed by another module, so a trailing one fails.
Stmt* Parser::parse_import() {
  std::uint32_t start = current().start;
  advance();
  std::size_t list_start = scratch_mark();
  for (;;) {
    std::uint32_t s = current().start;
    Identifier name = parse_dotted_name();
    Identifier asname;
    if (accept(TokenKind::As)) asname = identifier(expect_name());
    auto* a = make<Alias>(NodeKind::Alias, s, previous_end_);
    a->name = name;
    a->asname = asname;
    push_node(a);
    if (!accept(TokenKind::Comma)) break;
  }
  auto* i = make<Import>(NodeKind::Import, start, previous_end_);
  i->names = take_nodes<Alias>(list_start);
  return i;
}

Stmt* Parser::parse_from_import() {
  std::uint32_t start = current().start;
  advance();
  // Counts the leading dots. Three in a row may arrive as a single Ellipsis token, so "from ....m"
  // read as an Ellipsis and a Dot gives 3 + 1 = 4.
  std::uint32_t level = 0;
  for (;;) {
    if (accept(TokenKind::Dot)) {
      ++level;
    } else if (accept(TokenKind::Ellipsis)) {
      level += 3;
    } else {
      break;
    }
  }
  Identifier module;
  // The module may be left out just in a relative import: "from . import a" leaves it unset, while
  // "from import a" goes on to parse_dotted_name and fails there.
  if (level == 0 || current_kind() != TokenKind::Import) module = parse_dotted_name();
  expect(TokenKind::Import);
  std::size_t list_start = scratch_mark();
  // A star import is stored as a single alias whose name is the star token's own text, and it
  // can't be combined with other names.
  if (current_kind() == TokenKind::Star) {
    Token star = current();
    advance();
    auto* a = make<Alias>(NodeKind::Alias, star.start, star.end);
    a->name = token_source(star);
    push_node(a);
  } else {
    bool parens = accept(TokenKind::Lpar);
    for (;;) {
      Token name = expect_name();
      Identifier asname;
      if (accept(TokenKind::As)) asname = identifier(expect_name());
      auto* a = make<Alias>(NodeKind::Alias, name.start, previous_end_);
      a->name = identifier(name);
      a->asname = asname;
      push_node(a);
      if (!accept(TokenKind::Comma)) break;
      // A trailing comma is fine inside parentheses, where the ")" shows that the list is
      // complete; without them "from m import a," is refused by the next check.
      if (parens && current_kind() == TokenKind::Rpar) break;
      if (!parens && current_kind() != TokenKind::Name) {
        fail("trailing comma not allowed without surrounding parentheses", current().start);
      }
    }
    if (parens) expect(TokenKind::Rpar);
  }
  auto* f = make<ImportFrom>(NodeKind::ImportFrom, start, previous_end_);
  f->module = module;
  f->names = take_nodes<Alias>(list_start);
  f->level = level;
  return f;
}

// Reads an expression first and lets the next token decide what it was: "=" an assignment, ":" an
// annotation, an augmented operator an update, anything else a plain expression. What was read as
// a value is turned into a target afterwards by to_target.
Stmt* Parser::parse_expression_statement() {
  // Copied because the annotation branch needs the first token's kind long after the parser has
  // moved on.
  const Token first = current();
  std::uint32_t start = first.start;
  Expr* e = current_kind() == TokenKind::Yield ? parse_yield_expr() : parse_star_expressions();

  if (current_kind() == TokenKind::Equal) {
    std::size_t list_start = scratch_mark();
    Expr* value = e;
    // The last expression read is the value, and those before it become targets. For "a = b = c",
    // a and then b are converted and pushed, and c remains. Conversion happens as soon as an "="
    // shows the expression to be a target.
    while (accept(TokenKind::Equal)) {
      to_target(value, ExprContext::Store);
      push_node(value);
      value = current_kind() == TokenKind::Yield ? parse_yield_expr() : parse_star_expressions();
    }
    auto* a = make<Assign>(NodeKind::Assign, start, previous_end_);
    a->targets = take_nodes<Expr>(list_start);
    a->value = value;
    return a;
  }
  if (current_kind() == TokenKind::Colon) {
    // Annotations take a single name, attribute or subscript. Tuples and lists get their own
    // messages, although they are possible targets of a plain assignment.
    switch (e->kind) {
      case NodeKind::Name:
      case NodeKind::Attribute:
      case NodeKind::Subscript: break;
      case NodeKind::Tuple: fail("only single target (not tuple) can be annotated", e->start);
      case NodeKind::List: fail("only single target (not list) can be annotated", e->start);
      default: fail("illegal target for annotation", e->start);
    }
    to_target(e, ExprContext::Store);
    advance();
    Expr* annotation = parse_expression();
    Expr* value = nullptr;
    // "x: int" without "=" is complete, and its value stays null.
    if (accept(TokenKind::Equal)) {
      value = current_kind() == TokenKind::Yield ? parse_yield_expr() : parse_star_expressions();
    }
    auto* a = make<AnnAssign>(NodeKind::AnnAssign, start, previous_end_);
    a->target = e;
    a->annotation = annotation;
    a->value = value;
    // True for "x: int" and false for "(x): int" or "a.b: int". Parentheses leave no trace in the
    // Name node, so the statement's first token has to be checked.
    a->simple = e->kind == NodeKind::Name && first.kind != TokenKind::Lpar;
    return a;
  }
  // The operator is looked up while its token is still current, since advance() below moves past
  // it.
  if (auto op = augassign_operator(current_kind())) {
    // An update needs one place to read and write, so "a, b += 1" is refused, with the message
    // naming the kind of expression found.
    if (e->kind != NodeKind::Name && e->kind != NodeKind::Attribute &&
        e->kind != NodeKind::Subscript) {
      fail(fmt::format("'{}' is an illegal expression for augmented assignment",
                       expression_description(e)),
           e->start);
    }
    to_target(e, ExprContext::Store);
    advance();
    Expr* value =
        current_kind() == TokenKind::Yield ? parse_yield_expr() : parse_star_expressions();
    auto* a = make<AugAssign>(NodeKind::AugAssign, start, previous_end_);
    a->target = e;
    a->op = *op;
    a->value = value;
    return a;
  }
  auto* s = make<ExprStmt>(NodeKind::Expr, start, previous_end_);
  s->value = e;
  return s;
}

}  // namespace vesk::python::detail
