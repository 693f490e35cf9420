// Expressions, from conditional expressions and lambdas down to atoms and displays.
#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "python/parser_internal.hpp"

namespace vesk::python::detail {

namespace {

// Python's default limit on decimal digits when text becomes an int. parse_number applies it to
// base 10 only and doesn't count underscores.
constexpr std::size_t kMaxIntDigits = 4300;

// How tightly a binary operator binds, for parse_binary: a higher precedence binds tighter. With
// precedence 0, `op` means nothing.
struct BinaryInfo {
  int precedence;  // 0 when the token is no binary operator
  Operator op;
};

// "**" gets 0 here: it groups to the right and binds tighter than a sign before it, so parse_power
// reads it.
BinaryInfo binary_info(TokenKind kind) {
  switch (kind) {
    case TokenKind::Vbar: return {1, Operator::BitOr};
    case TokenKind::CircumFlex: return {2, Operator::BitXor};
    case TokenKind::Amper: return {3, Operator::BitAnd};
    case TokenKind::LeftShift: return {4, Operator::LShift};
    case TokenKind::RightShift: return {4, Operator::RShift};
    case TokenKind::Plus: return {5, Operator::Add};
    case TokenKind::Minus: return {5, Operator::Sub};
    case TokenKind::Star: return {6, Operator::Mult};
    case TokenKind::Slash: return {6, Operator::Div};
    case TokenKind::DoubleSlash: return {6, Operator::FloorDiv};
    case TokenKind::Percent: return {6, Operator::Mod};
    case TokenKind::At: return {6, Operator::MatMult};
    default: return {0, Operator::Add};
  }
}

}  // namespace

// expressions (eval mode): expression (',' expression)* [',']
Expr* Parser::parse_expressions() {
  std::uint32_t start = current().start;
  Expr* first = parse_expression();
  if (current_kind() != TokenKind::Comma) return first;
  // Items gather in scratch_ above this mark until take_nodes collects them. Lists nested inside
  // an item use the same storage, so each has to collect its own nodes before returning.
  std::size_t list_start = scratch_mark();
  push_node(first);
  while (accept(TokenKind::Comma)) {
    // A comma with no expression after it ends the list, so "a," is a tuple of one, and the
    // tuple's end takes in that comma.
    if (!starts_expression(current_kind())) break;
    push_node(parse_expression());
  }
  auto* t = make<Sequence>(NodeKind::Tuple, start, previous_end_);
  t->elts = take_nodes<Expr>(list_start);
  return t;
}

// Like parse_expressions, but each item may be starred. One item without a comma comes back as it
// is, even a lone Starred, which the caller has to accept or refuse.
Expr* Parser::parse_star_expressions() {
  std::uint32_t start = current().start;
  Expr* first = parse_star_expression();
  if (current_kind() != TokenKind::Comma) return first;
  std::size_t list_start = scratch_mark();
  push_node(first);
  while (accept(TokenKind::Comma)) {
    if (!starts_star_expression(current_kind())) break;
    push_node(parse_star_expression());
  }
  auto* t = make<Sequence>(NodeKind::Tuple, start, previous_end_);
  t->elts = take_nodes<Expr>(list_start);
  return t;
}

Expr* Parser::parse_star_expression() {
  if (current_kind() == TokenKind::Star) {
    std::uint32_t start = current().start;
    advance();
    // The operand stops short of comparisons and boolean operators: "*a | b" stars a | b, while in
    // "*a or b" the "or" is left unread.
    Expr* v = parse_bitor();
    auto* s = make<Starred>(NodeKind::Starred, start, previous_end_);
    s->value = v;
    return s;
  }
  return parse_expression();
}

// For places where an item may be starred or a "name := value". The two don't combine, as
// parse_bitor reads the starred operand.
Expr* Parser::parse_star_named_expression() {
  if (current_kind() == TokenKind::Star) {
    std::uint32_t start = current().start;
    advance();
    Expr* v = parse_bitor();
    auto* s = make<Starred>(NodeKind::Starred, start, previous_end_);
    s->value = v;
    return s;
  }
  return parse_named_expression();
}

Expr* Parser::parse_named_expression() {
  if (at_walrus()) {
    // A copy, because the lexer's token references last only until its next call and `name` is
    // used after the value is parsed.
    Token name = current();
    advance();
    advance();
    Expr* value = parse_expression();
    auto* n = make<NamedExpr>(NodeKind::NamedExpr, name.start, previous_end_);
    n->target = make_name(name, ExprContext::Store);
    n->value = value;
    return n;
  }
  // at_walrus was false, so a ":=" found after this expression has something other than a bare
  // name before it, as in "(a.b := 1)".
  Expr* e = parse_expression();
  if (current_kind() == TokenKind::ColonEqual) {
    fail(fmt::format("cannot use assignment expressions with {}", expression_description(e)),
         e->start);
  }
  return e;
}

Expr* Parser::parse_expression() {
  NestingGuard guard(*this);
  if (current_kind() == TokenKind::Lambda) {
    Expr* lambda = parse_lambda();
    // Records that an expression ended just before the current token. fail_unexpected compares
    // this with the failing token to recognise two expressions side by side, as in "f(a b", so
    // each return from this method has to set it.
    expression_end_ = token_index_;
    return lambda;
  }
  std::uint32_t start = current().start;
  Expr* body = parse_disjunction();
  if (current_kind() != TokenKind::If) {
    expression_end_ = token_index_;
    return body;
  }
  advance();
  // The condition is a disjunction, so it can't be a bare conditional or lambda. The "else" part
  // can, which makes "a if b else c if d else e" nest to the right.
  Expr* test = parse_disjunction();
  // CPython names the missing "else" at the expression's start, unless a ":" follows.
  if (current_kind() == TokenKind::Colon) fail_unexpected();
  if (current_kind() != TokenKind::Else) fail("expected 'else' after 'if' expression", start);
  advance();
  Expr* orelse = parse_expression();
  auto* e = make<IfExp>(NodeKind::IfExp, start, previous_end_);
  e->test = test;
  e->body = body;
  e->orelse = orelse;
  expression_end_ = token_index_;
  return e;
}

Expr* Parser::parse_lambda() {
  std::uint32_t start = current().start;
  advance();
  Arguments* args = parse_parameters(true);
  expect(TokenKind::Colon);
  // The body stops at a comma: "lambda: a, b" is a lambda followed by b.
  Expr* body = parse_expression();
  auto* l = make<Lambda>(NodeKind::Lambda, start, previous_end_);
  l->args = args;
  l->body = body;
  return l;
}

// A run of "or" becomes one flat BoolOp. "a or b and c or d" has three values, a, "b and c" and d,
// since parse_conjunction reads each operand.
Expr* Parser::parse_disjunction() {
  std::uint32_t start = current().start;
  Expr* first = parse_conjunction();
  if (current_kind() != TokenKind::Or) return first;
  std::size_t list_start = scratch_mark();
  push_node(first);
  while (accept(TokenKind::Or)) push_node(parse_conjunction());
  auto* b = make<BoolOp>(NodeKind::BoolOp, start, previous_end_);
  b->op = BoolOperator::Or;
  b->values = take_nodes<Expr>(list_start);
  return b;
}

Expr* Parser::parse_conjunction() {
  std::uint32_t start = current().start;
  Expr* first = parse_inversion();
  if (current_kind() != TokenKind::And) return first;
  std::size_t list_start = scratch_mark();
  push_node(first);
  while (accept(TokenKind::And)) push_node(parse_inversion());
  auto* b = make<BoolOp>(NodeKind::BoolOp, start, previous_end_);
  b->op = BoolOperator::And;
  b->values = take_nodes<Expr>(list_start);
  return b;
}

// "not" binds looser than comparisons: "not a == b" negates a == b. Without a "not", the method
// adds no nesting level.
Expr* Parser::parse_inversion() {
  if (current_kind() != TokenKind::Not) return parse_comparison();
  NestingGuard guard(*this);
  std::uint32_t start = current().start;
  advance();
  Expr* operand = parse_inversion();
  auto* u = make<UnaryOp>(NodeKind::UnaryOp, start, previous_end_);
  u->op = UnaryOperator::Not;
  u->operand = operand;
  return u;
}

// Consumes tokens only when it returns an operator. "not" needs a look at the next token: "a not
// in b" has one operator, whereas in "a not b" the "not" has to stay unread.
std::optional<CmpOperator> Parser::comparison_operator() {
  switch (current_kind()) {
    case TokenKind::EqEqual: advance(); return CmpOperator::Eq;
    case TokenKind::NotEqual: advance(); return CmpOperator::NotEq;
    case TokenKind::Less: advance(); return CmpOperator::Lt;
    case TokenKind::LessEqual: advance(); return CmpOperator::LtE;
    case TokenKind::Greater: advance(); return CmpOperator::Gt;
    case TokenKind::GreaterEqual: advance(); return CmpOperator::GtE;
    case TokenKind::In: advance(); return CmpOperator::In;
    case TokenKind::Is:
      advance();
      // Tried before plain "is", because parse_bitor, which reads the right side, can't start at a
      // "not".
      if (accept(TokenKind::Not)) return CmpOperator::IsNot;
      return CmpOperator::Is;
    case TokenKind::Not:
      if (kind_ahead(1) == TokenKind::In) {
        advance();
        advance();
        return CmpOperator::NotIn;
      }
      return std::nullopt;
    default: return std::nullopt;
  }
}

// Chains stay flat: "a < b < c" has left a, ops [Lt, Lt] and comparators [b, c], so ops and
// comparators have the same length.
Expr* Parser::parse_comparison() {
  std::uint32_t start = current().start;
  Expr* left = parse_bitor();
  std::optional<CmpOperator> op = comparison_operator();
  if (!op) return left;
  std::vector<CmpOperator> ops;
  std::size_t list_start = scratch_mark();
  do {
    ops.push_back(*op);
    push_node(parse_bitor());
    op = comparison_operator();
  } while (op);
  auto* c = make<Compare>(NodeKind::Compare, start, previous_end_);
  c->left = left;
  c->ops = copy_array(ops);
  c->comparators = take_nodes<Expr>(list_start);
  return c;
}

// Precedence climbing: reads operators that bind at least as tightly as `min_precedence` and
// leaves looser ones to the caller. For "a - b * c - d" from 1, the first "-" reads its right side
// with minimum 6, which takes "b * c" and stops at the second "-"; the loop then makes a - b * c
// the left side of that one. Asking for one more than the operator's own precedence is what groups
// equal operators to the left.
Expr* Parser::parse_binary(int min_precedence) {
  // Taken from the token, not from `left`, because parse_paren returns "(a)" as plain a: "(a) + b"
  // has to start at the bracket.
  std::uint32_t start = current().start;
  Expr* left = parse_factor();
  for (unsigned links = 0;; ++links) {
    BinaryInfo info = binary_info(current_kind());
    if (info.precedence == 0 || info.precedence < min_precedence) break;
    // A left-grouped chain makes the tree one level deeper each turn without recursion, so it is
    // counted here; check_tree_depth would refuse the finished tree anyway.
    if (links >= kMaxNestingDepth) fail_too_deep();
    advance();
    // No operator in binary_info binds tighter than 6, so a right side at that level is a single
    // factor, the same as parse_binary(7) would give.
    Expr* right = info.precedence < 6 ? parse_binary(info.precedence + 1) : parse_factor();
    auto* b = make<BinOp>(NodeKind::BinOp, start, previous_end_);
    b->left = left;
    b->op = info.op;
    b->right = right;
    left = b;
  }
  return left;
}

// A sign binds looser than "**" but tighter than the other binary operators: "-a ** b" is -(a **
// b), and "-a * b" is (-a) * b.
Expr* Parser::parse_factor() {
  UnaryOperator op;
  switch (current_kind()) {
    case TokenKind::Plus: op = UnaryOperator::UAdd; break;
    case TokenKind::Minus: op = UnaryOperator::USub; break;
    case TokenKind::Tilde: op = UnaryOperator::Invert; break;
    default: return parse_power();
  }
  NestingGuard guard(*this);
  std::uint32_t start = current().start;
  advance();
  Expr* operand = parse_factor();
  auto* u = make<UnaryOp>(NodeKind::UnaryOp, start, previous_end_);
  u->op = op;
  u->operand = operand;
  return u;
}

Expr* Parser::parse_power() {
  std::uint32_t start = current().start;
  Expr* base;
  if (current_kind() == TokenKind::Await) {
    advance();
    // "await" takes a primary only, so "await a ** b" raises the awaited value to b.
    Expr* v = parse_primary();
    auto* a = make<Await>(NodeKind::Await, start, previous_end_);
    a->value = v;
    base = a;
  } else {
    base = parse_primary();
  }
  if (current_kind() != TokenKind::DoubleStar) return base;
  NestingGuard guard(*this);  // "**" nests to the right, by recursion
  advance();
  // The exponent is a factor, which allows "a ** -b" and, as parse_factor comes back to this
  // method, groups "a ** b ** c" as a ** (b ** c).
  Expr* exponent = parse_factor();
  auto* b = make<BinOp>(NodeKind::BinOp, start, previous_end_);
  b->left = base;
  b->op = Operator::Pow;
  b->right = exponent;
  return b;
}

// Each turn wraps the node built so far: "a.b(c)[d]" is a Subscript of a Call of an Attribute.
// `start` stays at the atom, so all three begin at the same offset.
Expr* Parser::parse_primary() {
  std::uint32_t start = current().start;
  Expr* e = parse_atom();
  for (unsigned links = 0;; ++links) {
    // Dots, calls and subscripts deepen the tree without recursion, so their number is limited
    // here, as in parse_binary.
    if (links > kMaxNestingDepth) fail_too_deep();
    switch (current_kind()) {
      case TokenKind::Dot: {
        advance();
        Token name = expect_name();
        auto* a = make<Attribute>(NodeKind::Attribute, start, name.end);
        a->value = e;
        a->attr = identifier(name);
        a->ctx = ExprContext::Load;
        e = a;
        break;
      }
      case TokenKind::Lpar: {
        advance();
        NodeList<Expr> args;
        NodeList<Keyword> keywords;
        parse_arguments(args, keywords, true);
        // parse_arguments stops after an argument that no comma follows, so the missing comma in
        // "f(a b)" is caught here.
        expect(TokenKind::Rpar);
        auto* c = make<Call>(NodeKind::Call, start, previous_end_);
        c->func = e;
        c->args = args;
        c->keywords = keywords;
        e = c;
        break;
      }
      case TokenKind::Lsqb: {
        advance();
        Expr* slice = parse_slices();
        expect(TokenKind::Rsqb);
        auto* s = make<Subscript>(NodeKind::Subscript, start, previous_end_);
        s->value = e;
        s->slice = slice;
        s->ctx = ExprContext::Load;
        e = s;
        break;
      }
      default: return e;
    }
  }
}

// Call arguments after "(" up to (not including) ")".
// A lone generator expression argument ("f(x for x in y)") is a call's, not a class's.
void Parser::parse_arguments(NodeList<Expr>& args_out, NodeList<Keyword>& keywords_out,
                             bool allow_genexp) {
  // Has to be saved before an argument moves previous_end_. A lone generator covers the call's
  // brackets: in "f(x for x in y)" it runs from 1 to 15.
  std::uint32_t lpar_start = previous_end_ - 1;  // the "(" just read
  std::vector<Expr*> args;
  std::vector<Keyword*> keywords;
  bool seen_keyword = false;
  bool seen_double_star = false;
  while (current_kind() != TokenKind::Rpar) {
    std::uint32_t start = current().start;
    if (current_kind() == TokenKind::Star) {
      advance();
      Expr* v = parse_expression();
      // A star may follow "name=value" but not "**". The value is parsed first, so an error inside
      // it is the one reported.
      if (seen_double_star)
        fail("iterable argument unpacking follows keyword argument unpacking", start);
      auto* s = make<Starred>(NodeKind::Starred, start, previous_end_);
      s->value = v;
      args.push_back(s);
    } else if (current_kind() == TokenKind::DoubleStar) {
      advance();
      Expr* v = parse_expression();
      auto* kw = make<Keyword>(NodeKind::Keyword, start, previous_end_);
      kw->value = v;
      keywords.push_back(kw);
      seen_double_star = true;
    } else if (current_kind() == TokenKind::Name && kind_ahead(1) == TokenKind::Equal) {
      Token name = current();
      advance();
      advance();
      Expr* v = parse_expression();
      auto* kw = make<Keyword>(NodeKind::Keyword, start, previous_end_);
      kw->arg = identifier(name);
      kw->value = v;
      // Entries from "**" are in this list too, but have no name to match. For "f(a=1, a=2)" the
      // error points at the second a.
      for (const Keyword* other : keywords) {
        if (other->arg == kw->arg && !kw->arg.empty()) {
          fail(fmt::format("keyword argument repeated: {}", kw->arg), start);
        }
      }
      keywords.push_back(kw);
      seen_keyword = true;
    } else {
      Expr* e = parse_named_expression();
      if (allow_genexp &&
          (current_kind() == TokenKind::For ||
           (current_kind() == TokenKind::Async && kind_ahead(1) == TokenKind::For))) {
        NodeList<Comprehension> gens = parse_comprehension_clauses();
        // A generator without its own brackets must be the only argument, without even a trailing
        // comma: "f(x for x in y, 1)" stops at the comma and is refused.
        bool alone = args.empty() && keywords.empty() && current_kind() == TokenKind::Rpar;
        if (!alone) fail("Generator expression must be parenthesized", start);
        auto* g = make<Comp>(NodeKind::GeneratorExp, lpar_start, current().end);
        g->elt = e;
        g->generators = gens;
        args.push_back(g);
        // The ")" is left for the caller to read, which is why the node's end came from current()
        // and not from previous_end_.
        break;
      }
      // A bare name before "=" was taken as a keyword above, so this is something like "f(a.b=1)".
      if (current_kind() == TokenKind::Equal) {
        fail("expression cannot contain assignment, perhaps you meant \"==\"?", e->start);
      }
      if (seen_double_star)
        fail("positional argument follows keyword argument unpacking", e->start);
      if (seen_keyword) fail("positional argument follows keyword argument", e->start);
      args.push_back(e);
    }
    // After a trailing comma, the loop condition sees the ")" and ends the list.
    if (!accept(TokenKind::Comma)) break;
  }
  // The vectors end with this call, so the lists handed out are copies.
  args_out = copy_array(args);
  keywords_out = copy_array(keywords);
}

Expr* Parser::parse_slices() {
  std::uint32_t start = current().start;
  Expr* first = parse_slice();
  if (current_kind() != TokenKind::Comma) {
    // A star makes a tuple even without a comma: "x[*a]" has a tuple of one as its index, while
    // "x[a]" has plain a.
    if (first->kind == NodeKind::Starred) {
      auto* t = make<Sequence>(NodeKind::Tuple, start, previous_end_);
      t->elts = single_node<Expr>(first);
      return t;
    }
    return first;
  }
  std::size_t list_start = scratch_mark();
  push_node(first);
  while (accept(TokenKind::Comma)) {
    if (current_kind() == TokenKind::Rsqb) break;
    push_node(parse_slice());
  }
  auto* t = make<Sequence>(NodeKind::Tuple, start, previous_end_);
  t->elts = take_nodes<Expr>(list_start);
  return t;
}

Expr* Parser::parse_slice() {
  std::uint32_t start = current().start;
  if (current_kind() == TokenKind::Star) {
    advance();
    Expr* v = parse_expression();
    auto* s = make<Starred>(NodeKind::Starred, start, previous_end_);
    s->value = v;
    return s;
  }
  Expr* lower = nullptr;
  if (current_kind() != TokenKind::Colon) {
    // Noted before the tokens are read, for the test below: "x[a := 1]" is an index, but "x[a :=
    // 1:2]" is refused at the colon.
    bool walrus = at_walrus();
    lower = parse_named_expression();
    if (current_kind() != TokenKind::Colon) return lower;
    if (walrus) fail_unexpected();
  }
  advance();  // ':'
  Expr* upper = nullptr;
  Expr* step = nullptr;
  // Absent bounds stay null: "x[:b]" has only `upper`, and "x[::]" has none of the three. A token
  // that can't begin an expression, such as "," or "]", is left to the caller.
  if (starts_expression(current_kind())) upper = parse_expression();
  if (accept(TokenKind::Colon)) {
    if (starts_expression(current_kind())) step = parse_expression();
  }
  auto* s = make<Slice>(NodeKind::Slice, start, previous_end_);
  s->lower = lower;
  s->upper = upper;
  s->step = step;
  return s;
}

NodeList<Comprehension> Parser::parse_comprehension_clauses() {
  std::size_t list_start = scratch_mark();
  while (current_kind() == TokenKind::For ||
         (current_kind() == TokenKind::Async && kind_ahead(1) == TokenKind::For)) {
    std::uint32_t start = current().start;
    bool is_async = accept(TokenKind::Async);
    expect(TokenKind::For);
    Expr* target = parse_star_targets();
    expect(TokenKind::In);
    // A disjunction, not a full expression, so that the "if" in "[x for x in y if z]" starts a
    // filter instead of a conditional expression.
    Expr* iter = parse_disjunction();
    // The filters lie above the earlier clauses in scratch_, so they must be taken before this
    // clause is pushed, or the two lists would mix.
    std::size_t ifs_first = scratch_mark();
    while (accept(TokenKind::If)) push_node(parse_disjunction());
    auto* c = make<Comprehension>(NodeKind::Comprehension, start, previous_end_);
    c->ifs = take_nodes<Expr>(ifs_first);
    c->target = target;
    c->iter = iter;
    c->is_async = is_async;
    push_node(c);
  }
  return take_nodes<Comprehension>(list_start);
}

Expr* Parser::parse_yield_expr() {
  std::uint32_t start = current().start;
  advance();
  // "yield from" takes one expression; plain "yield" takes a list that may hold stars, or nothing,
  // and then `value` is null. Both use the Await node type, and the node's kind tells them apart.
  if (accept(TokenKind::From)) {
    Expr* v = parse_expression();
    auto* y = make<Await>(NodeKind::YieldFrom, start, previous_end_);
    y->value = v;
    return y;
  }
  Expr* v = starts_star_expression(current_kind()) ? parse_star_expressions() : nullptr;
  auto* y = make<Await>(NodeKind::Yield, start, previous_end_);
  y->value = v;
  return y;
}

Expr* Parser::parse_atom() {
  const Token t = current();
  switch (t.kind) {
    case TokenKind::Name: advance(); return make_name(t);
    case TokenKind::True:
    case TokenKind::False:
    case TokenKind::None:
    case TokenKind::Ellipsis: {
      advance();
      auto* c = make<Constant>(NodeKind::Constant, t.start, t.end);
      c->value_kind = t.kind == TokenKind::True    ? ConstantKind::True
                      : t.kind == TokenKind::False ? ConstantKind::False
                      : t.kind == TokenKind::None  ? ConstantKind::None
                                                   : ConstantKind::Ellipsis;
      return c;
    }
    case TokenKind::Int:
    case TokenKind::Float:
    case TokenKind::Complex: return parse_number();
    case TokenKind::String:
    case TokenKind::FStringStart: return parse_strings();
    // A bracket is a level of recursion, even where no expression starts inside it ("[*[*x]]").
    case TokenKind::Lpar: {
      NestingGuard guard(*this);
      return parse_paren();
    }
    case TokenKind::Lsqb: {
      NestingGuard guard(*this);
      return parse_list();
    }
    case TokenKind::Lbrace: {
      NestingGuard guard(*this);
      return parse_brace();
    }
    // Throws, so control can't run off the end of the method.
    default: fail_unexpected();
  }
}

Expr* Parser::parse_number() {
  const Token t = current();
  advance();
  auto* c = make<Constant>(NodeKind::Constant, t.start, t.end);
  std::string_view lit = token_source(t);
  if (t.kind == TokenKind::Float) {
    c->value_kind = ConstantKind::Float;
    c->float_value = float_literal_value(lit);
    return c;
  }
  if (t.kind == TokenKind::Complex) {
    c->value_kind = ConstantKind::Complex;
    // Holds the imaginary part: a literal such as 2j has no real part.
    c->float_value = float_literal_value(lit);
    return c;
  }
  c->value_kind = ConstantKind::Int;
  int base = 10;
  std::size_t i = 0;
  // Only a letter after the leading 0 is a base prefix; "00" and "0_0" stay decimal.
  if (lit.size() >= 2 && lit[0] == '0' && lit[1] != '_' && (lit[1] < '0' || lit[1] > '9')) {
    char p = lit[1];
    base = (p == 'x' || p == 'X') ? 16 : (p == 'o' || p == 'O') ? 8 : 2;
    i = 2;
  }
  std::uint64_t value = 0;
  bool overflow = false;
  std::size_t digits = 0;
  for (; i < lit.size(); ++i) {
    char ch = lit[i];
    if (ch == '_') continue;
    // Setting bit 0x20 lowers an ASCII letter: "F" becomes "f" and gives 15.
    int d = ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10;
    // Goes on after an overflow, since the limit below and its message need the full count.
    ++digits;
    if (!overflow) {
      // Asks whether value * base + d would pass the maximum, without computing it. At
      // 1844674407370955161 in base 10, a 5 gives exactly 18446744073709551615 and fits, while a 6
      // overflows.
      if (value > (UINT64_MAX - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) {
        overflow = true;
      } else {
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
      }
    }
  }
  if (base == 10 && digits > kMaxIntDigits) {
    fail(
        fmt::format(
            "Exceeds the limit ({} digits) for integer string conversion: value has {} digits; use "
            "sys.set_int_max_str_digits() to increase the limit - Consider hexadecimal for huge "
            "integer literals to avoid decimal conversion limits.",
            kMaxIntDigits, digits),
        t.start);
  }
  // Too large for 64 bits: the literal is kept as written, with its prefix and underscores, and
  // int_value isn't set.
  if (overflow) {
    c->big_int = true;
    c->text = lit;
  } else {
    c->int_value = value;
  }
  return c;
}

// Once "()" and "yield" are ruled out, the token after the first item decides what the brackets
// mean: "for" makes a generator, ")" is plain grouping and a comma makes a tuple.
Expr* Parser::parse_paren() {
  std::uint32_t start = current().start;
  advance();
  if (current_kind() == TokenKind::Rpar) {
    advance();
    return make<Sequence>(NodeKind::Tuple, start, previous_end_);
  }
  if (current_kind() == TokenKind::Yield) {
    Expr* y = parse_yield_expr();
    expect(TokenKind::Rpar);
    return y;
  }
  Expr* first = parse_star_named_expression();
  if (current_kind() == TokenKind::For ||
      (current_kind() == TokenKind::Async && kind_ahead(1) == TokenKind::For)) {
    if (first->kind == NodeKind::Starred)
      fail("iterable unpacking cannot be used in comprehension", first->start);
    NodeList<Comprehension> gens = parse_comprehension_clauses();
    expect(TokenKind::Rpar);
    auto* g = make<Comp>(NodeKind::GeneratorExp, start, previous_end_);
    g->elt = first;
    g->generators = gens;
    return g;
  }
  if (current_kind() == TokenKind::Rpar) {
    // "(*a)" is refused, though "(*a,)" is a tuple. Grouping leaves no node of its own: the inner
    // expression is returned with its own offsets.
    if (first->kind == NodeKind::Starred) fail("cannot use starred expression here", first->start);
    advance();
    return first;
  }
  std::size_t list_start = scratch_mark();
  push_node(first);
  expect(TokenKind::Comma);
  while (current_kind() != TokenKind::Rpar) {
    push_node(parse_star_named_expression());
    if (!accept(TokenKind::Comma)) break;
  }
  expect(TokenKind::Rpar);
  auto* t = make<Sequence>(NodeKind::Tuple, start, previous_end_);
  t->elts = take_nodes<Expr>(list_start);
  return t;
}

Expr* Parser::parse_list() {
  std::uint32_t start = current().start;
  advance();
  if (current_kind() == TokenKind::Rsqb) {
    advance();
    return make<Sequence>(NodeKind::List, start, previous_end_);
  }
  // The item is read before it is known whether a list or a comprehension follows, so a star
  // before "for" can be refused only afterwards.
  Expr* first = parse_star_named_expression();
  if (current_kind() == TokenKind::For ||
      (current_kind() == TokenKind::Async && kind_ahead(1) == TokenKind::For)) {
    if (first->kind == NodeKind::Starred)
      fail("iterable unpacking cannot be used in comprehension", first->start);
    NodeList<Comprehension> gens = parse_comprehension_clauses();
    expect(TokenKind::Rsqb);
    auto* c = make<Comp>(NodeKind::ListComp, start, previous_end_);
    c->elt = first;
    c->generators = gens;
    return c;
  }
  std::size_t list_start = scratch_mark();
  push_node(first);
  while (accept(TokenKind::Comma)) {
    if (current_kind() == TokenKind::Rsqb) break;
    push_node(parse_star_named_expression());
  }
  expect(TokenKind::Rsqb);
  auto* l = make<Sequence>(NodeKind::List, start, previous_end_);
  l->elts = take_nodes<Expr>(list_start);
  return l;
}

// What follows the first item decides: a ":" means a dict, anything else a set. "{}" and a leading
// "**" are settled as dicts before that.
Expr* Parser::parse_brace() {
  std::uint32_t start = current().start;
  advance();
  if (current_kind() == TokenKind::Rbrace) {
    advance();
    return make<Dict>(NodeKind::Dict, start, previous_end_);
  }
  // Keys, or a set's elements, gather in scratch_ and values in a vector beside it. Each dict item
  // must add one to both, since the finished Dict pairs them by position.
  std::size_t keys_mark = scratch_mark();
  std::vector<Expr*> values;
  if (current_kind() == TokenKind::DoubleStar) {
    advance();
    // A null key marks an unpacked mapping: "{**a, b: c}" has keys [null, b] and values [a, c].
    scratch_.push_back(nullptr);
    values.push_back(parse_bitor());
  } else {
    // Noted now because the tokens are consumed by the next call: "{a := 1}" is a set, but "{a :=
    // 1: 2}" is refused at the second colon.
    bool walrus = at_walrus();
    Expr* first = parse_star_named_expression();
    if (current_kind() != TokenKind::Colon) {
      // A set.
      if (current_kind() == TokenKind::For ||
          (current_kind() == TokenKind::Async && kind_ahead(1) == TokenKind::For)) {
        if (first->kind == NodeKind::Starred)
          fail("iterable unpacking cannot be used in comprehension", first->start);
        NodeList<Comprehension> gens = parse_comprehension_clauses();
        expect(TokenKind::Rbrace);
        auto* c = make<Comp>(NodeKind::SetComp, start, previous_end_);
        c->elt = first;
        c->generators = gens;
        return c;
      }
      push_node(first);
      while (accept(TokenKind::Comma)) {
        if (current_kind() == TokenKind::Rbrace) break;
        push_node(parse_star_named_expression());
      }
      expect(TokenKind::Rbrace);
      auto* s = make<Set>(NodeKind::Set, start, previous_end_);
      s->elts = take_nodes<Expr>(keys_mark);
      return s;
    }
    if (first->kind == NodeKind::Starred || walrus) fail_unexpected();
    advance();  // ':'
    Expr* value = parse_expression();
    if (current_kind() == TokenKind::For ||
        (current_kind() == TokenKind::Async && kind_ahead(1) == TokenKind::For)) {
      // Looked for after the first item only; a "for" after a later item fails where the closing
      // brace is expected.
      NodeList<Comprehension> gens = parse_comprehension_clauses();
      expect(TokenKind::Rbrace);
      auto* c = make<DictComp>(NodeKind::DictComp, start, previous_end_);
      c->key = first;
      c->value = value;
      c->generators = gens;
      return c;
    }
    push_node(first);
    values.push_back(value);
  }
  while (accept(TokenKind::Comma)) {
    if (current_kind() == TokenKind::Rbrace) break;
    if (accept(TokenKind::DoubleStar)) {
      scratch_.push_back(nullptr);
      values.push_back(parse_bitor());
      continue;
    }
    // The display is known to be a dict by now, so a key is a plain expression and needs a colon:
    // "{1: 2, 3}" fails at the "}".
    Expr* key = parse_expression();
    expect(TokenKind::Colon);
    // Pushed before its value is parsed; lists inside the value use scratch_ above it and are
    // taken off again, so the key keeps its place.
    push_node(key);
    values.push_back(parse_expression());
  }
  expect(TokenKind::Rbrace);
  auto* d = make<Dict>(NodeKind::Dict, start, previous_end_);
  d->keys = take_nodes<Expr>(keys_mark);
  d->values = copy_array(values);
  return d;
}

}  // namespace vesk::python::detail
