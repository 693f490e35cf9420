// The match statement and its patterns.
#include <fmt/format.h>

#include <vector>

#include "python/parser_internal.hpp"

namespace vesk::python::detail {

// Requires Newline and Indent after the header, so the cases can't share its line. Finished cases
// collect on the scratch stack above a mark, and nested lists use their own later marks, so an
// inner list is taken off before its owner is pushed.
Stmt* Parser::parse_match() {
  std::uint32_t start = current().start;
  advance();
  Expr* subject;
  {
    std::uint32_t subject_start = current().start;
    Expr* first = parse_star_named_expression();
    // A comma makes the subject a tuple even with one element: "match x,:" yields a Tuple holding
    // x. The break inside the loop is what lets the last comma stand without an element after it.
    if (current_kind() == TokenKind::Comma) {
      std::size_t list_start = scratch_mark();
      push_node(first);
      while (accept(TokenKind::Comma)) {
        if (!starts_star_expression(current_kind())) break;
        push_node(parse_star_named_expression());
      }
      auto* t = make<Sequence>(NodeKind::Tuple, subject_start, previous_end_);
      t->elts = take_nodes<Expr>(list_start);
      subject = t;
    } else {
      // A star is valid in the subject just as a tuple element, so "match *a:" fails here while
      // "match *a,:" took the branch above.
      if (first->kind == NodeKind::Starred)
        fail("cannot use starred expression here", first->start);
      subject = first;
    }
  }
  expect(TokenKind::Colon);
  expect(TokenKind::Newline);
  if (current_kind() != TokenKind::Indent) fail("expected an indented block", current().start);
  advance();
  std::size_t list_start = scratch_mark();
  while (current_kind() == TokenKind::Case) push_node(parse_case());
  // No growth since the mark means the block held no case, which is an error because a match needs
  // at least one.
  if (scratch_mark() == list_start) fail_unexpected();
  // The loop stops at the first token that isn't "case"; unless that token closes the block, an
  // ordinary statement sits among the cases.
  if (current_kind() != TokenKind::Dedent) fail_unexpected();
  advance();
  auto* s = make<Match>(NodeKind::Match, start, previous_end_);
  s->subject = subject;
  s->cases = take_nodes<MatchCase>(list_start);
  return s;
}

// The node is made after the body is parsed, so previous_end_ then marks the end of the whole
// case. The guard stays null when there is no "if".
MatchCase* Parser::parse_case() {
  std::uint32_t start = current().start;
  advance();
  Pattern* pattern = parse_patterns();
  Expr* guard = nullptr;
  if (accept(TokenKind::If)) guard = parse_named_expression();
  expect(TokenKind::Colon);
  NodeList<Stmt> body = parse_block();
  auto* c = make<MatchCase>(NodeKind::MatchCase, start, previous_end_);
  c->pattern = pattern;
  c->guard = guard;
  c->body = body;
  return c;
}

// Accepts a sequence without brackets, which is allowed at the top of a case. "case a:" returns
// the pattern itself, while "case a, b:" and "case a,:" return a MatchSequence of two and one
// patterns.
Pattern* Parser::parse_patterns() {
  std::uint32_t start = current().start;
  Pattern* p = parse_maybe_star_pattern();
  if (current_kind() != TokenKind::Comma) {
    if (p->kind == NodeKind::MatchStar) fail("can't use starred pattern here", p->start);
    return p;
  }
  std::size_t list_start = scratch_mark();
  push_node(p);
  while (accept(TokenKind::Comma)) {
    // A colon or "if" after a comma means the comma was a trailing one and the list is complete.
    if (current_kind() == TokenKind::Colon || current_kind() == TokenKind::If) break;
    push_node(parse_maybe_star_pattern());
  }
  auto* s = make<MatchSequence>(NodeKind::MatchSequence, start, previous_end_);
  s->patterns = take_nodes<Pattern>(list_start);
  return s;
}

// The star is accepted here and not in parse_pattern, so places that call parse_pattern directly,
// such as mapping values and class arguments, can't take one.
Pattern* Parser::parse_maybe_star_pattern() {
  if (current_kind() == TokenKind::Star) {
    std::uint32_t start = current().start;
    advance();
    Token name = expect_name();
    auto* s = make<MatchStar>(NodeKind::MatchStar, start, name.end);
    std::string_view id = token_source(name);
    // For "*_" the name stays unset, which tells it apart from a star that binds a variable.
    if (id != "_") s->name = identifier(name);
    return s;
  }
  return parse_pattern();
}

// "as" binds more loosely than "|", so "1 | 2 as x" becomes a MatchAs around a MatchOr of two.
// Bracketed patterns recurse through here, which is why the nesting guard sits in this method.
Pattern* Parser::parse_pattern() {
  NestingGuard guard(*this);
  std::uint32_t start = current().start;
  Pattern* p = parse_or_pattern();
  if (current_kind() == TokenKind::As) {
    advance();
    Token name = expect_name();
    if (token_source(name) == "_") fail("cannot use '_' as a target", name.start);
    // Catches targets such as "as a.b" or "as f()" early, giving a specific message instead of a
    // general one from the caller.
    if (current_kind() == TokenKind::Dot || current_kind() == TokenKind::Lpar ||
        current_kind() == TokenKind::Equal) {
      fail("invalid pattern target", name.start);
    }
    auto* a = make<MatchAs>(NodeKind::MatchAs, start, name.end);
    a->pattern = p;
    a->name = identifier(name);
    return a;
  }
  return p;
}

// A MatchOr is made just when a "|" follows; a lone alternative is returned unwrapped.
// Alternatives are closed patterns, so an "as" inside one needs parentheses.
Pattern* Parser::parse_or_pattern() {
  std::uint32_t start = current().start;
  Pattern* first = parse_closed_pattern();
  if (current_kind() != TokenKind::Vbar) return first;
  std::size_t list_start = scratch_mark();
  push_node(first);
  while (accept(TokenKind::Vbar)) push_node(parse_closed_pattern());
  auto* o = make<MatchOr>(NodeKind::MatchOr, start, previous_end_);
  o->patterns = take_nodes<Pattern>(list_start);
  return o;
}

// signed_number, or a complex literal "real +/- imaginary".
Expr* Parser::parse_number_pattern_value() {
  std::uint32_t start = current().start;
  bool negative = false;
  Token minus{};
  if (current_kind() == TokenKind::Minus) {
    minus = current();
    negative = true;
    advance();
  }
  if (current_kind() != TokenKind::Int && current_kind() != TokenKind::Float &&
      current_kind() != TokenKind::Complex)
    fail_unexpected();
  // Saved before parse_number moves past it, since its kind and start are needed if a sign
  // follows.
  Token num = current();
  Expr* value = parse_number();
  // The minus covers the first number alone: "-1+2j" becomes Add(USub(1), 2j), not a negated sum.
  if (negative) {
    auto* u = make<UnaryOp>(NodeKind::UnaryOp, start, previous_end_);
    u->op = UnaryOperator::USub;
    u->operand = value;
    value = u;
  }
  if (current_kind() == TokenKind::Plus || current_kind() == TokenKind::Minus) {
    // The order is fixed as real then imaginary: "1j+2" fails here, and "1+2" fails at the check
    // for an imaginary part below.
    if (num.kind == TokenKind::Complex) fail("real number required in complex literal", num.start);
    Operator op = current_kind() == TokenKind::Plus ? Operator::Add : Operator::Sub;
    advance();
    if (current_kind() != TokenKind::Int && current_kind() != TokenKind::Float &&
        current_kind() != TokenKind::Complex)
      fail_unexpected();
    if (current_kind() != TokenKind::Complex)
      fail("imaginary number required in complex literal", current().start);
    Expr* imag = parse_number();
    auto* b = make<BinOp>(NodeKind::BinOp, start, previous_end_);
    b->left = value;
    b->op = op;
    b->right = imag;
    value = b;
  }
  return value;
}

// name_or_attr: NAME ('.' NAME)*, as Name/Attribute expressions.
Expr* Parser::parse_name_or_attr() {
  Token first = expect_name();
  Expr* e = make_name(first);
  while (current_kind() == TokenKind::Dot) {
    advance();
    Token attr = expect_name();
    // Nests to the left, so "a.b.c" is an Attribute c on an Attribute b on the Name a, and each
    // level starts where "a" does.
    auto* a = make<Attribute>(NodeKind::Attribute, e->start, attr.end);
    a->value = e;
    a->attr = identifier(attr);
    a->ctx = ExprContext::Load;
    e = a;
  }
  return e;
}

Pattern* Parser::parse_closed_pattern() {
  std::uint32_t start = current().start;
  switch (current_kind()) {
    case TokenKind::Name: {
      bool wildcard = token_source(current()) == "_";
      // One token of lookahead separates a capture or wildcard from a dotted value or a class
      // pattern. A plain name binds, so "case x:" is a MatchAs without an inner pattern.
      if (kind_ahead(1) != TokenKind::Dot && kind_ahead(1) != TokenKind::Lpar &&
          kind_ahead(1) != TokenKind::Equal) {
        Token name = current();
        advance();
        auto* a = make<MatchAs>(NodeKind::MatchAs, name.start, name.end);
        // Both pattern and name stay unset for "_", which is how the wildcard is represented.
        if (!wildcard) a->name = identifier(name);
        return a;
      }
      Expr* cls = parse_name_or_attr();
      if (current_kind() == TokenKind::Lpar) return parse_class_pattern(cls);
      // A bare Name gets this far when "=" follows it, as in "case x=1:", which is valid just
      // inside a class pattern's parentheses.
      if (cls->kind == NodeKind::Name) fail_unexpected();
      auto* v = make<MatchValue>(NodeKind::MatchValue, cls->start, cls->end);
      v->value = cls;
      return v;
    }
    case TokenKind::Int:
    case TokenKind::Float:
    case TokenKind::Complex:
    case TokenKind::Minus: {
      Expr* value = parse_number_pattern_value();
      auto* v = make<MatchValue>(NodeKind::MatchValue, value->start, value->end);
      v->value = value;
      return v;
    }
    case TokenKind::String:
    case TokenKind::FStringStart: {
      Expr* value = parse_strings();
      auto* v = make<MatchValue>(NodeKind::MatchValue, value->start, value->end);
      v->value = value;
      return v;
    }
    case TokenKind::None:
    case TokenKind::True:
    case TokenKind::False: {
      // Made before advance(), because both the end offset and the value are read from the keyword
      // that is still current.
      auto* s = make<MatchSingleton>(NodeKind::MatchSingleton, start, current().end);
      s->value = current_kind() == TokenKind::None   ? ConstantKind::None
                 : current_kind() == TokenKind::True ? ConstantKind::True
                                                     : ConstantKind::False;
      advance();
      return s;
    }
    case TokenKind::Lpar: {
      advance();
      if (accept(TokenKind::Rpar)) {
        auto* s = make<MatchSequence>(NodeKind::MatchSequence, start, previous_end_);
        return s;
      }
      // Parentheses around one pattern merely group: "(p)" returns p itself, with no node for the
      // brackets, while "(p,)" is a sequence of one. A star needs the sequence form.
      Pattern* p = parse_maybe_star_pattern();
      if (accept(TokenKind::Rpar)) {
        if (p->kind == NodeKind::MatchStar) fail("can't use starred pattern here", p->start);
        return p;
      }
      std::size_t list_start = scratch_mark();
      push_node(p);
      expect(TokenKind::Comma);
      while (current_kind() != TokenKind::Rpar) {
        push_node(parse_maybe_star_pattern());
        if (!accept(TokenKind::Comma)) break;
      }
      expect(TokenKind::Rpar);
      auto* s = make<MatchSequence>(NodeKind::MatchSequence, start, previous_end_);
      s->patterns = take_nodes<Pattern>(list_start);
      return s;
    }
    case TokenKind::Lsqb: {
      advance();
      std::size_t list_start = scratch_mark();
      // Testing for the closer first accepts both "[]" and a trailing comma. Unlike parentheses,
      // square brackets give a sequence even around one pattern.
      while (current_kind() != TokenKind::Rsqb) {
        push_node(parse_maybe_star_pattern());
        if (!accept(TokenKind::Comma)) break;
      }
      expect(TokenKind::Rsqb);
      auto* s = make<MatchSequence>(NodeKind::MatchSequence, start, previous_end_);
      s->patterns = take_nodes<Pattern>(list_start);
      return s;
    }
    case TokenKind::Lbrace: return parse_mapping_pattern();
    default: fail_unexpected();
  }
}

// Keys and value patterns form parallel arrays: entry i of one belongs to entry i of the other.
Pattern* Parser::parse_mapping_pattern() {
  std::uint32_t start = current().start;
  advance();
  std::size_t keys_first = scratch_mark();
  // Keys and values arrive alternately, so they can't both be one contiguous run on the scratch
  // stack. Keys go there and values are held here.
  std::vector<Pattern*> patterns;
  Identifier rest;
  while (current_kind() != TokenKind::Rbrace) {
    if (current_kind() == TokenKind::DoubleStar) {
      advance();
      Token name = expect_name();
      if (token_source(name) == "_") fail_unexpected();
      rest = identifier(name);
      accept(TokenKind::Comma);
      // "**rest" must come last; one trailing comma is allowed, but a further entry fails.
      if (current_kind() != TokenKind::Rbrace) fail_unexpected();
      break;
    }
    // Left uninitialized because the cases below either assign it or fail, and the fail calls
    // don't return.
    Expr* key;
    switch (current_kind()) {
      case TokenKind::Int:
      case TokenKind::Float:
      case TokenKind::Complex:
      case TokenKind::Minus: key = parse_number_pattern_value(); break;
      case TokenKind::String:
      case TokenKind::FStringStart: key = parse_strings(); break;
      case TokenKind::None:
      case TokenKind::True:
      case TokenKind::False: key = parse_atom(); break;
      case TokenKind::Name: {
        key = parse_name_or_attr();
        // A key has to be a literal or a dotted name; "{x: 1}" is rejected, "{m.x: 1}" is
        // accepted.
        if (key->kind == NodeKind::Name) fail_unexpected();
        break;
      }
      default: fail_unexpected();
    }
    push_node(key);
    expect(TokenKind::Colon);
    patterns.push_back(parse_pattern());
    if (!accept(TokenKind::Comma)) break;
  }
  expect(TokenKind::Rbrace);
  auto* mp = make<MatchMapping>(NodeKind::MatchMapping, start, previous_end_);
  mp->keys = take_nodes<Expr>(keys_first);
  mp->patterns = copy_array(patterns);
  mp->rest = rest;
  return mp;
}

// Entered with "(" current and the class expression already read. Positional patterns go on the
// scratch stack, while keyword names and their patterns fill two vectors of equal length.
Pattern* Parser::parse_class_pattern(Expr* cls) {
  advance();  // (
  std::size_t list_start = scratch_mark();
  std::vector<Identifier> kwd_attrs;
  std::vector<Pattern*> kwd_patterns;
  while (current_kind() != TokenKind::Rpar) {
    if (current_kind() == TokenKind::Name && kind_ahead(1) == TokenKind::Equal) {
      Token name = current();
      advance();
      advance();
      kwd_attrs.push_back(identifier(name));
      kwd_patterns.push_back(parse_pattern());
    } else {
      std::uint32_t at = current().start;
      Pattern* p = parse_pattern();
      // Checked after the pattern has been read, so an error inside it is reported first. "P(x=0,
      // 1)" fails with the position of the 1, which was saved beforehand.
      if (!kwd_attrs.empty()) fail("positional patterns follow keyword patterns", at);
      push_node(p);
    }
    if (!accept(TokenKind::Comma)) break;
  }
  expect(TokenKind::Rpar);
  auto* c = make<MatchClass>(NodeKind::MatchClass, cls->start, previous_end_);
  c->cls = cls;
  c->patterns = take_nodes<Pattern>(list_start);
  c->kwd_attrs = copy_array(kwd_attrs);
  c->kwd_patterns = copy_array(kwd_patterns);
  return c;
}

}  // namespace vesk::python::detail
