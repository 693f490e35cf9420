#include "python/parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "python/arena.hpp"
#include "python/lexer.hpp"
#include "python/literals.hpp"

namespace vesk::python {

namespace {


// Unwinds the parser to its entry point; the message is kept in the parser.
struct Failure {};

constexpr std::size_t kMaxIntDigits = 4300;

bool is_structural(TokenKind k) {
  return k == TokenKind::Newline || k == TokenKind::Indent || k == TokenKind::Dedent ||
         k == TokenKind::EndOfFile;
}

bool starts_expression(TokenKind k) {
  switch (k) {
    case TokenKind::Name: case TokenKind::Int: case TokenKind::Float: case TokenKind::Complex:
    case TokenKind::String: case TokenKind::FStringStart: case TokenKind::Lpar:
    case TokenKind::Lsqb: case TokenKind::Lbrace: case TokenKind::Minus: case TokenKind::Plus:
    case TokenKind::Tilde: case TokenKind::Not: case TokenKind::Lambda: case TokenKind::Await:
    case TokenKind::Ellipsis: case TokenKind::None: case TokenKind::True: case TokenKind::False:
      return true;
    default:
      return false;
  }
}

bool starts_star_expression(TokenKind k) { return k == TokenKind::Star || starts_expression(k); }

struct BinaryInfo {
  int precedence;  // 0 when the token is no binary operator
  Operator op;
};

BinaryInfo binary_info(TokenKind k) {
  switch (k) {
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

std::optional<Operator> augassign_operator(TokenKind k) {
  switch (k) {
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

// What an assignment to the expression would be called in an error message.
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
    case NodeKind::BoolOp: case NodeKind::BinOp: case NodeKind::UnaryOp: return "expression";
    case NodeKind::GeneratorExp: return "generator expression";
    case NodeKind::Yield: case NodeKind::YieldFrom: return "yield expression";
    case NodeKind::Await: return "await expression";
    case NodeKind::ListComp: return "list comprehension";
    case NodeKind::SetComp: return "set comprehension";
    case NodeKind::DictComp: return "dict comprehension";
    case NodeKind::Dict: return "dict literal";
    case NodeKind::Set: return "set display";
    case NodeKind::JoinedStr: case NodeKind::FormattedValue: return "f-string expression";
    case NodeKind::Constant: {
      auto* c = static_cast<const Constant*>(e);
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

class Parser {
 public:
  Parser(std::string_view text, Arena& arena) : text_(text), arena_(arena), lex_(text) { scratch_.reserve(256); }

  Node* parse_file() {
    std::size_t m = mark();
    while (k() != TokenKind::EndOfFile) parse_statement();
    Module* mod = make<Module>(NodeKind::Module, 0, static_cast<std::uint32_t>(text_.size()));
    mod->body = take<Stmt>(m);
    return mod;
  }

  Node* parse_eval() {
    std::uint32_t start = cur().start;
    Expr* e = parse_expressions();
    while (k() == TokenKind::Newline) advance();
    if (k() != TokenKind::EndOfFile) {
      fail(fmt::format("Got extraneous token: {}", token_debug_text(text_, cur())), cur().start);
    }
    Expression* root = make<Expression>(NodeKind::Expression, start, prev_end_);
    root->body = e;
    return root;
  }

  // The error to report once parsing has failed. As in CPython, a lexical error anywhere in
  // the text wins over a generic syntax error.
  SyntaxError error() {
    if (generic_) lex_.finish();
    const std::optional<SyntaxError>& lexical = lex_.error();
    if (lexical && (generic_ || error_.offset >= lexical->offset)) return *lexical;
    return error_;
  }
  // After a successful parse: the lexical error that cut the stream short, if any.
  const std::optional<SyntaxError>& lex_error() {
    lex_.finish();
    return lex_.error();
  }

 private:
  // ---------------------------------------------------------------- tokens

  const Token& cur() { return lex_.at(pos_); }
  TokenKind k() { return lex_.at(pos_).kind; }
  TokenKind k(std::size_t ahead) { return lex_.at(pos_ + ahead).kind; }
  void advance() {
    const Token& t = lex_.at(pos_);
    if (t.kind == TokenKind::EndOfFile) return;
    if (!is_structural(t.kind)) prev_end_ = t.end;
    ++pos_;
  }
  bool accept(TokenKind kind) {
    if (k() != kind) return false;
    advance();
    return true;
  }
  Token expect(TokenKind kind) {
    if (k() != kind) unexpected();
    Token t = cur();
    advance();
    return t;
  }
  std::string_view token_source(const Token& t) const { return text_.substr(t.start, t.end - t.start); }

  // ---------------------------------------------------------------- errors

  [[noreturn]] void fail(std::string message, std::uint32_t offset) {
    error_ = SyntaxError{std::move(message), offset};
    generic_ = false;
    throw Failure{};
  }

  std::string token_display(const Token& t) const {
    switch (t.kind) {
      case TokenKind::Newline: return "Newline";
      case TokenKind::Indent: return "Indent";
      case TokenKind::Dedent: return "Dedent";
      case TokenKind::EndOfFile: return "EOF";
      case TokenKind::String: return std::string(token_source(t));
      case TokenKind::FStringStart: case TokenKind::FStringMiddle: case TokenKind::FStringEnd:
        return fmt::format("'{}'", token_source(t));
      default: return fmt::format("'{}'", token_source(t));
    }
  }

  [[noreturn]] void unexpected() {
    const Token& t = cur();
    if (t.kind == TokenKind::Indent) fail("unexpected indent", t.start);
    if (t.kind == TokenKind::EndOfFile) {
      error_ = SyntaxError{"Got unexpected EOF", t.start};
    } else {
      error_ = SyntaxError{fmt::format("invalid syntax. Got unexpected token {}", token_display(t)), t.start};
    }
    generic_ = true;
    throw Failure{};
  }

  struct DepthGuard {
    explicit DepthGuard(Parser& p) : parser(p) {
      if (++parser.depth_ > kMaxNestingDepth) parser.fail_too_deep();
    }
    ~DepthGuard() { --parser.depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    Parser& parser;
  };

  [[noreturn]] void fail_too_deep() {
    fail(fmt::format("too many nested expressions or blocks (more than {} levels)", kMaxNestingDepth),
         cur().start);
  }

  // ---------------------------------------------------------------- nodes and lists

  template <typename T>
  T* make(NodeKind kind, std::uint32_t start, std::uint32_t end) {
    T* n = arena_.make<T>();
    n->kind = kind;
    n->start = start;
    n->end = end;
    return n;
  }

  std::size_t mark() const { return scratch_.size(); }
  void push(Node* n) { scratch_.push_back(n); }

  template <typename T>
  NodeList<T> take(std::size_t from) {
    std::size_t n = scratch_.size() - from;
    T** data = arena_.make_array<T*>(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<T*>(scratch_[from + i]);
    scratch_.resize(from);
    return NodeList<T>(data, static_cast<std::uint32_t>(n));
  }

  template <typename T>
  NodeList<T> single(T* node) {
    T** data = arena_.make_array<T*>(1);
    data[0] = node;
    return NodeList<T>(data, 1);
  }

  template <typename T>
  Array<T> copy_array(const std::vector<T>& values) {
    T* data = arena_.make_array<T>(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) data[i] = values[i];
    return Array<T>(data, static_cast<std::uint32_t>(values.size()));
  }

  Identifier identifier(const Token& t) {
    std::string_view raw = token_source(t);
    if (t.flags & kTokenNonAscii) return arena_.copy(detail::nfkc(raw));
    return raw;
  }

  Token expect_name() {
    if (k() != TokenKind::Name) unexpected();
    Token t = cur();
    advance();
    return t;
  }

  Name* make_name(const Token& t, ExprContext ctx = ExprContext::Load) {
    Name* n = make<Name>(NodeKind::Name, t.start, t.end);
    n->id = identifier(t);
    n->ctx = ctx;
    return n;
  }

  // ---------------------------------------------------------------- statements

  void parse_statement() {
    switch (k()) {
      case TokenKind::Def:
      case TokenKind::Class:
      case TokenKind::At:
      case TokenKind::If:
      case TokenKind::While:
      case TokenKind::For:
      case TokenKind::With:
      case TokenKind::Try:
      case TokenKind::Match:
        push(parse_compound());
        return;
      case TokenKind::Async:
        if (k(1) == TokenKind::Def || k(1) == TokenKind::For || k(1) == TokenKind::With) {
          push(parse_compound());
          return;
        }
        advance();
        unexpected();
      case TokenKind::Indent:
        fail("unexpected indent", cur().start);
      default:
        parse_simple_statements();
    }
  }

  void parse_simple_statements() {
    push(parse_simple_statement());
    while (k() == TokenKind::Semi) {
      advance();
      if (k() == TokenKind::Newline) break;
      push(parse_simple_statement());
    }
    expect(TokenKind::Newline);
  }

  NodeList<Stmt> parse_block() {
    DepthGuard guard(*this);
    std::size_t m = mark();
    if (k() == TokenKind::Newline) {
      advance();
      if (k() != TokenKind::Indent) fail("expected an indented block", cur().start);
      advance();
      while (k() != TokenKind::Dedent) {
        if (k() == TokenKind::EndOfFile) unexpected();
        parse_statement();
      }
      advance();
    } else {
      parse_simple_statements();
    }
    return take<Stmt>(m);
  }

  Stmt* parse_compound() {
    std::uint32_t start = cur().start;
    switch (k()) {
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
        if (k() == TokenKind::Def) return parse_function_def(start, true, {});
        if (k() == TokenKind::For) return parse_for(start, true);
        if (k() == TokenKind::With) return parse_with(start, true);
        unexpected();
      default:
        unexpected();
    }
  }

  Stmt* parse_decorated() {
    std::size_t m = mark();
    while (k() == TokenKind::At) {
      advance();
      push(parse_named_expression());
      expect(TokenKind::Newline);
    }
    NodeList<Expr> decorators = take<Expr>(m);
    std::uint32_t start = cur().start;
    if (k() == TokenKind::Def) return parse_function_def(start, false, decorators);
    if (k() == TokenKind::Class) return parse_class_def(start, decorators);
    if (k() == TokenKind::Async && k(1) == TokenKind::Def) {
      advance();
      return parse_function_def(start, true, decorators);
    }
    unexpected();
  }

  Stmt* parse_function_def(std::uint32_t start, bool is_async, NodeList<Expr> decorators) {
    expect(TokenKind::Def);
    Token name = expect_name();
    NodeList<TypeParam> type_params;
    if (k() == TokenKind::Lsqb) type_params = parse_type_params();
    expect(TokenKind::Lpar);
    Arguments* args = parse_parameters(false);
    expect(TokenKind::Rpar);
    Expr* returns = nullptr;
    if (accept(TokenKind::Rarrow)) returns = parse_expression();
    expect(TokenKind::Colon);
    NodeList<Stmt> body = parse_block();
    auto* f = make<FunctionDef>(is_async ? NodeKind::AsyncFunctionDef : NodeKind::FunctionDef, start, prev_end_);
    f->name = identifier(name);
    f->args = args;
    f->body = body;
    f->decorator_list = decorators;
    f->returns = returns;
    f->type_params = type_params;
    return f;
  }

  Stmt* parse_class_def(std::uint32_t start, NodeList<Expr> decorators) {
    expect(TokenKind::Class);
    Token name = expect_name();
    NodeList<TypeParam> type_params;
    if (k() == TokenKind::Lsqb) type_params = parse_type_params();
    NodeList<Expr> bases;
    NodeList<Keyword> keywords;
    if (k() == TokenKind::Lpar) {
      advance();
      parse_arguments(bases, keywords, false);
      expect(TokenKind::Rpar);
    }
    expect(TokenKind::Colon);
    NodeList<Stmt> body = parse_block();
    auto* c = make<ClassDef>(NodeKind::ClassDef, start, prev_end_);
    c->name = identifier(name);
    c->bases = bases;
    c->keywords = keywords;
    c->body = body;
    c->decorator_list = decorators;
    c->type_params = type_params;
    return c;
  }

  NodeList<TypeParam> parse_type_params() {
    expect(TokenKind::Lsqb);
    std::size_t m = mark();
    if (k() == TokenKind::Rsqb) fail("Type parameter list cannot be empty", cur().start);
    for (;;) {
      std::uint32_t start = cur().start;
      if (accept(TokenKind::Star)) {
        Token name = expect_name();
        if (k() == TokenKind::Colon) fail("cannot use constraints with TypeVarTuple", cur().start);
        auto* p = make<TypeParam>(NodeKind::TypeVarTuple, start, name.end);
        p->name = identifier(name);
        push(p);
      } else if (accept(TokenKind::DoubleStar)) {
        Token name = expect_name();
        if (k() == TokenKind::Colon) fail("cannot use constraints with ParamSpec", cur().start);
        auto* p = make<TypeParam>(NodeKind::ParamSpec, start, name.end);
        p->name = identifier(name);
        push(p);
      } else {
        Token name = expect_name();
        Expr* bound = nullptr;
        if (accept(TokenKind::Colon)) bound = parse_expression();
        auto* p = make<TypeParam>(NodeKind::TypeVar, start, prev_end_);
        p->name = identifier(name);
        p->bound = bound;
        push(p);
      }
      if (!accept(TokenKind::Comma)) break;
      if (k() == TokenKind::Rsqb) break;
    }
    expect(TokenKind::Rsqb);
    return take<TypeParam>(m);
  }

  // Parameters of a def (up to ")") or a lambda (up to ":").
  Arguments* parse_parameters(bool is_lambda) {
    TokenKind closer = is_lambda ? TokenKind::Colon : TokenKind::Rpar;
    std::uint32_t start = cur().start;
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

    auto check_duplicate = [&](const Arg* a) {
      for (std::string_view n : names) {
        if (n == a->arg) fail(fmt::format("duplicate argument '{}' in function definition", n), a->start);
      }
      names.push_back(a->arg);
    };

    while (k() != closer) {
      if (k() == TokenKind::Slash) {
        if (seen_slash) fail("/ may appear only once", cur().start);
        if (seen_star) fail("/ must be ahead of *", cur().start);
        if (plain.empty()) fail("at least one argument must precede /", cur().start);
        advance();
        seen_slash = true;
        posonly = std::move(plain);
        plain.clear();
      } else if (k() == TokenKind::Star) {
        std::uint32_t star_at = cur().start;
        if (seen_star) fail("* argument may appear only once", star_at);
        if (kwarg) fail("arguments cannot follow var-keyword argument", star_at);
        advance();
        seen_star = true;
        if (k() == TokenKind::Comma || k() == closer) {
          if (k() == closer || k(1) == closer || k(1) == TokenKind::DoubleStar) {
            fail("named arguments must follow bare *", star_at);
          }
        } else {
          vararg = parse_param(is_lambda, true);
          check_duplicate(vararg);
          if (k() == TokenKind::Equal) fail("var-positional argument cannot have default value", cur().start);
        }
      } else if (k() == TokenKind::DoubleStar) {
        advance();
        kwarg = parse_param(is_lambda, false);
        check_duplicate(kwarg);
        if (k() == TokenKind::Equal) fail("var-keyword argument cannot have default value", cur().start);
        accept(TokenKind::Comma);
        if (k() != closer) fail("arguments cannot follow var-keyword argument", cur().start);
        break;
      } else {
        if (k() != TokenKind::Name) unexpected();
        Arg* a = parse_param(is_lambda, false);
        check_duplicate(a);
        Expr* def = nullptr;
        if (accept(TokenKind::Equal)) def = parse_expression();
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
          kw_defaults.push_back(def);
        }
      }
      if (!accept(TokenKind::Comma)) break;
    }
    auto* args = make<Arguments>(NodeKind::Arguments, start, prev_end_ < start ? start : prev_end_);
    args->posonlyargs = copy_array(posonly);
    args->args = copy_array(plain);
    args->vararg = vararg;
    args->kwonlyargs = copy_array(kwonly);
    args->kw_defaults = copy_array(kw_defaults);
    args->kwarg = kwarg;
    args->defaults = copy_array(defaults);
    return args;
  }

  Arg* parse_param(bool is_lambda, bool star_annotation) {
    Token name = expect_name();
    Expr* annotation = nullptr;
    if (!is_lambda && accept(TokenKind::Colon)) {
      annotation = star_annotation ? parse_star_expression() : parse_expression();
    }
    auto* a = make<Arg>(NodeKind::Arg, name.start, prev_end_);
    a->arg = identifier(name);
    a->annotation = annotation;
    return a;
  }

  Stmt* parse_if() {
    std::uint32_t start = cur().start;
    advance();
    Expr* test = parse_named_expression();
    expect(TokenKind::Colon);
    NodeList<Stmt> body = parse_block();
    auto* first = make<If>(NodeKind::If, start, 0);
    first->test = test;
    first->body = body;
    std::vector<If*> chain{first};
    while (k() == TokenKind::Elif) {
      if (chain.size() >= kMaxNestingDepth) fail_too_deep();
      std::uint32_t s = cur().start;
      advance();
      Expr* t = parse_named_expression();
      expect(TokenKind::Colon);
      NodeList<Stmt> b = parse_block();
      auto* e = make<If>(NodeKind::If, s, 0);
      e->test = t;
      e->body = b;
      chain.back()->orelse = single<Stmt>(e);
      chain.push_back(e);
    }
    if (k() == TokenKind::Else) {
      advance();
      expect(TokenKind::Colon);
      chain.back()->orelse = parse_block();
    }
    for (If* i : chain) i->end = prev_end_;
    return first;
  }

  Stmt* parse_while() {
    std::uint32_t start = cur().start;
    advance();
    Expr* test = parse_named_expression();
    expect(TokenKind::Colon);
    NodeList<Stmt> body = parse_block();
    NodeList<Stmt> orelse;
    if (accept(TokenKind::Else)) {
      expect(TokenKind::Colon);
      orelse = parse_block();
    }
    auto* w = make<While>(NodeKind::While, start, prev_end_);
    w->test = test;
    w->body = body;
    w->orelse = orelse;
    return w;
  }

  Stmt* parse_for(std::uint32_t start, bool is_async) {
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
    auto* f = make<For>(is_async ? NodeKind::AsyncFor : NodeKind::For, start, prev_end_);
    f->target = target;
    f->iter = iter;
    f->body = body;
    f->orelse = orelse;
    return f;
  }

  // Index of the bracket closing the one at `open`, or npos.
  std::size_t matching_bracket(std::size_t open) {
    int depth = 0;
    for (std::size_t i = open;; ++i) {
      switch (lex_.at(i).kind) {
        case TokenKind::Lpar: case TokenKind::Lsqb: case TokenKind::Lbrace: ++depth; break;
        case TokenKind::Rpar: case TokenKind::Rsqb: case TokenKind::Rbrace:
          if (--depth == 0) return i;
          break;
        case TokenKind::Newline: case TokenKind::EndOfFile: return std::string::npos;
        default: break;
      }
    }
  }

  struct State {
    std::size_t pos;
    std::uint32_t prev_end;
    std::size_t scratch;
    unsigned depth;
  };
  State save() const { return State{pos_, prev_end_, scratch_.size(), depth_}; }
  void restore(const State& s) {
    pos_ = s.pos;
    prev_end_ = s.prev_end;
    scratch_.resize(s.scratch);
    depth_ = s.depth;
  }

  Stmt* parse_with(std::uint32_t start, bool is_async) {
    expect(TokenKind::With);
    NodeList<WithItem> items;
    bool done = false;
    if (k() == TokenKind::Lpar) {
      std::size_t close = matching_bracket(pos_);
      if (close != std::string::npos && lex_.at(close + 1).kind == TokenKind::Colon) {
        State s = save();
        try {
          advance();
          std::size_t m = mark();
          for (;;) {
            push(parse_with_item());
            if (!accept(TokenKind::Comma)) break;
            if (k() == TokenKind::Rpar) break;
          }
          expect(TokenKind::Rpar);
          if (k() != TokenKind::Colon) unexpected();
          items = take<WithItem>(m);
          done = true;
        } catch (const Failure&) {
          restore(s);
        }
      }
    }
    if (!done) {
      std::size_t m = mark();
      for (;;) {
        push(parse_with_item());
        if (!accept(TokenKind::Comma)) break;
      }
      items = take<WithItem>(m);
    }
    expect(TokenKind::Colon);
    NodeList<Stmt> body = parse_block();
    auto* w = make<With>(is_async ? NodeKind::AsyncWith : NodeKind::With, start, prev_end_);
    w->items = items;
    w->body = body;
    return w;
  }

  WithItem* parse_with_item() {
    std::uint32_t start = cur().start;
    Expr* e = parse_expression();
    Expr* target = nullptr;
    if (accept(TokenKind::As)) {
      target = parse_star_target();
      if (k() != TokenKind::Comma && k() != TokenKind::Rpar && k() != TokenKind::Colon) unexpected();
    }
    auto* item = make<WithItem>(NodeKind::WithItem, start, prev_end_);
    item->context_expr = e;
    item->optional_vars = target;
    return item;
  }

  Stmt* parse_try() {
    std::uint32_t start = cur().start;
    advance();
    expect(TokenKind::Colon);
    NodeList<Stmt> body = parse_block();
    std::size_t m = mark();
    bool star = false;
    bool plain = false;
    while (k() == TokenKind::Except) {
      std::uint32_t s = cur().start;
      advance();
      bool is_star = false;
      if (k() == TokenKind::Star) {
        advance();
        is_star = true;
      }
      if ((is_star && plain) || (!is_star && star)) {
        fail("cannot have both 'except' and 'except*' on the same 'try'", s);
      }
      star = star || is_star;
      plain = plain || !is_star;
      Expr* type = nullptr;
      Identifier name;
      if (k() != TokenKind::Colon) {
        type = parse_expression();
        if (k() == TokenKind::Comma) fail("multiple exception types must be parenthesized", type->start);
        if (accept(TokenKind::As)) name = identifier(expect_name());
      } else if (is_star) {
        fail("expected one or more exception types", cur().start);
      }
      expect(TokenKind::Colon);
      NodeList<Stmt> hbody = parse_block();
      auto* h = make<ExceptHandler>(NodeKind::ExceptHandler, s, prev_end_);
      h->type = type;
      h->name = name;
      h->body = hbody;
      push(h);
    }
    NodeList<ExceptHandler> handlers = take<ExceptHandler>(m);
    NodeList<Stmt> orelse;
    NodeList<Stmt> finalbody;
    if (!handlers.empty() && accept(TokenKind::Else)) {
      expect(TokenKind::Colon);
      orelse = parse_block();
    }
    if (accept(TokenKind::Finally)) {
      expect(TokenKind::Colon);
      finalbody = parse_block();
    } else if (handlers.empty()) {
      fail("expected 'except' or 'finally' block", cur().start);
    }
    auto* t = make<Try>(star ? NodeKind::TryStar : NodeKind::Try, start, prev_end_);
    t->body = body;
    t->handlers = handlers;
    t->orelse = orelse;
    t->finalbody = finalbody;
    return t;
  }

  Stmt* parse_simple_statement() {
    std::uint32_t start = cur().start;
    switch (k()) {
      case TokenKind::Pass:
        advance();
        return make<SimpleStmt>(NodeKind::Pass, start, prev_end_);
      case TokenKind::Break:
        advance();
        return make<SimpleStmt>(NodeKind::Break, start, prev_end_);
      case TokenKind::Continue:
        advance();
        return make<SimpleStmt>(NodeKind::Continue, start, prev_end_);
      case TokenKind::Return: {
        advance();
        Expr* value = starts_star_expression(k()) ? parse_star_expressions() : nullptr;
        auto* r = make<Return>(NodeKind::Return, start, prev_end_);
        r->value = value;
        return r;
      }
      case TokenKind::Raise: {
        advance();
        Expr* exc = nullptr;
        Expr* cause = nullptr;
        if (starts_expression(k())) {
          exc = parse_expression();
          if (accept(TokenKind::From)) cause = parse_expression();
        }
        auto* r = make<Raise>(NodeKind::Raise, start, prev_end_);
        r->exc = exc;
        r->cause = cause;
        return r;
      }
      case TokenKind::Global:
      case TokenKind::Nonlocal: {
        NodeKind kind = k() == TokenKind::Global ? NodeKind::Global : NodeKind::Nonlocal;
        advance();
        std::vector<Identifier> names;
        names.push_back(identifier(expect_name()));
        while (accept(TokenKind::Comma)) names.push_back(identifier(expect_name()));
        auto* g = make<Global>(kind, start, prev_end_);
        g->names = copy_array(names);
        return g;
      }
      case TokenKind::Del: {
        advance();
        std::size_t m = mark();
        for (;;) {
          Expr* t = parse_primary();
          to_target(t, ExprContext::Del);
          push(t);
          if (!accept(TokenKind::Comma)) break;
          if (k() == TokenKind::Semi || k() == TokenKind::Newline) break;
        }
        if (k() != TokenKind::Semi && k() != TokenKind::Newline) unexpected();
        auto* d = make<Delete>(NodeKind::Delete, start, prev_end_);
        d->targets = take<Expr>(m);
        return d;
      }
      case TokenKind::Assert: {
        advance();
        Expr* test = parse_expression();
        Expr* msg = nullptr;
        if (accept(TokenKind::Comma)) msg = parse_expression();
        auto* a = make<Assert>(NodeKind::Assert, start, prev_end_);
        a->test = test;
        a->msg = msg;
        return a;
      }
      case TokenKind::Import:
        return parse_import();
      case TokenKind::From:
        return parse_from_import();
      case TokenKind::Type:
        return parse_type_alias();
      default:
        return parse_expression_statement();
    }
  }

  Stmt* parse_type_alias() {
    std::uint32_t start = cur().start;
    advance();
    Token name = expect_name();
    NodeList<TypeParam> type_params;
    if (k() == TokenKind::Lsqb) type_params = parse_type_params();
    expect(TokenKind::Equal);
    Expr* value = parse_expression();
    auto* t = make<TypeAlias>(NodeKind::TypeAlias, start, prev_end_);
    t->name = make_name(name, ExprContext::Store);
    t->type_params = type_params;
    t->value = value;
    return t;
  }

  // A dotted module name as one identifier ("a.b.c").
  Identifier parse_dotted_name() {
    Token first = expect_name();
    if (k() != TokenKind::Dot) return identifier(first);
    std::string joined(identifier(first));
    while (accept(TokenKind::Dot)) {
      joined.push_back('.');
      joined += identifier(expect_name());
    }
    return arena_.copy(joined);
  }

  Stmt* parse_import() {
    std::uint32_t start = cur().start;
    advance();
    std::size_t m = mark();
    for (;;) {
      std::uint32_t s = cur().start;
      Identifier name = parse_dotted_name();
      Identifier asname;
      if (accept(TokenKind::As)) asname = identifier(expect_name());
      auto* a = make<Alias>(NodeKind::Alias, s, prev_end_);
      a->name = name;
      a->asname = asname;
      push(a);
      if (!accept(TokenKind::Comma)) break;
    }
    auto* i = make<Import>(NodeKind::Import, start, prev_end_);
    i->names = take<Alias>(m);
    return i;
  }

  Stmt* parse_from_import() {
    std::uint32_t start = cur().start;
    advance();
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
    if (level == 0 || k() != TokenKind::Import) module = parse_dotted_name();
    expect(TokenKind::Import);
    std::size_t m = mark();
    if (k() == TokenKind::Star) {
      Token star = cur();
      advance();
      auto* a = make<Alias>(NodeKind::Alias, star.start, star.end);
      a->name = token_source(star);
      push(a);
    } else {
      bool parens = accept(TokenKind::Lpar);
      for (;;) {
        Token name = expect_name();
        Identifier asname;
        if (accept(TokenKind::As)) asname = identifier(expect_name());
        auto* a = make<Alias>(NodeKind::Alias, name.start, prev_end_);
        a->name = identifier(name);
        a->asname = asname;
        push(a);
        if (!accept(TokenKind::Comma)) break;
        if (parens && k() == TokenKind::Rpar) break;
        if (!parens && k() != TokenKind::Name) {
          fail("trailing comma not allowed without surrounding parentheses", cur().start);
        }
      }
      if (parens) expect(TokenKind::Rpar);
    }
    auto* f = make<ImportFrom>(NodeKind::ImportFrom, start, prev_end_);
    f->module = module;
    f->names = take<Alias>(m);
    f->level = level;
    return f;
  }

  Stmt* parse_expression_statement() {
    const Token first = cur();
    std::uint32_t start = first.start;
    Expr* e = k() == TokenKind::Yield ? parse_yield_expr() : parse_star_expressions();

    if (k() == TokenKind::Equal) {
      std::size_t m = mark();
      Expr* value = e;
      while (accept(TokenKind::Equal)) {
        to_target(value, ExprContext::Store);
        push(value);
        value = k() == TokenKind::Yield ? parse_yield_expr() : parse_star_expressions();
      }
      auto* a = make<Assign>(NodeKind::Assign, start, prev_end_);
      a->targets = take<Expr>(m);
      a->value = value;
      return a;
    }
    if (k() == TokenKind::Colon) {
      switch (e->kind) {
        case NodeKind::Name:
        case NodeKind::Attribute:
        case NodeKind::Subscript:
          break;
        case NodeKind::Tuple:
          fail("only single target (not tuple) can be annotated", e->start);
        case NodeKind::List:
          fail("only single target (not list) can be annotated", e->start);
        default:
          fail("illegal target for annotation", e->start);
      }
      to_target(e, ExprContext::Store);
      advance();
      Expr* annotation = parse_expression();
      Expr* value = nullptr;
      if (accept(TokenKind::Equal)) {
        value = k() == TokenKind::Yield ? parse_yield_expr() : parse_star_expressions();
      }
      auto* a = make<AnnAssign>(NodeKind::AnnAssign, start, prev_end_);
      a->target = e;
      a->annotation = annotation;
      a->value = value;
      a->simple = e->kind == NodeKind::Name && first.kind != TokenKind::Lpar;
      return a;
    }
    if (auto op = augassign_operator(k())) {
      if (e->kind != NodeKind::Name && e->kind != NodeKind::Attribute && e->kind != NodeKind::Subscript) {
        fail(fmt::format("'{}' is an illegal expression for augmented assignment", expression_description(e)),
             e->start);
      }
      to_target(e, ExprContext::Store);
      advance();
      Expr* value = k() == TokenKind::Yield ? parse_yield_expr() : parse_star_expressions();
      auto* a = make<AugAssign>(NodeKind::AugAssign, start, prev_end_);
      a->target = e;
      a->op = *op;
      a->value = value;
      return a;
    }
    auto* s = make<ExprStmt>(NodeKind::Expr, start, prev_end_);
    s->value = e;
    return s;
  }

  // Turns an expression into an assignment (or deletion) target, or fails.
  void to_target(Expr* e, ExprContext ctx) {
    switch (e->kind) {
      case NodeKind::Name:
        static_cast<Name*>(e)->ctx = ctx;
        return;
      case NodeKind::Attribute:
        static_cast<Attribute*>(e)->ctx = ctx;
        return;
      case NodeKind::Subscript:
        static_cast<Subscript*>(e)->ctx = ctx;
        return;
      case NodeKind::Starred:
        if (ctx == ExprContext::Del) fail("cannot delete starred", e->start);
        static_cast<Starred*>(e)->ctx = ctx;
        to_target(static_cast<Starred*>(e)->value, ctx);
        return;
      case NodeKind::List:
      case NodeKind::Tuple: {
        auto* s = static_cast<Sequence*>(e);
        s->ctx = ctx;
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

  // ---------------------------------------------------------------- match statement

  Stmt* parse_match() {
    std::uint32_t start = cur().start;
    advance();
    Expr* subject;
    {
      std::uint32_t subject_start = cur().start;
      Expr* first = parse_star_named_expression();
      if (k() == TokenKind::Comma) {
        std::size_t m = mark();
        push(first);
        while (accept(TokenKind::Comma)) {
          if (!starts_star_expression(k())) break;
          push(parse_star_named_expression());
        }
        auto* t = make<Sequence>(NodeKind::Tuple, subject_start, prev_end_);
        t->elts = take<Expr>(m);
        subject = t;
      } else {
        if (first->kind == NodeKind::Starred) fail("cannot use starred expression here", first->start);
        subject = first;
      }
    }
    expect(TokenKind::Colon);
    expect(TokenKind::Newline);
    if (k() != TokenKind::Indent) fail("expected an indented block", cur().start);
    advance();
    std::size_t m = mark();
    while (k() == TokenKind::Case) push(parse_case());
    if (mark() == m) unexpected();
    if (k() != TokenKind::Dedent) unexpected();
    advance();
    auto* s = make<Match>(NodeKind::Match, start, prev_end_);
    s->subject = subject;
    s->cases = take<MatchCase>(m);
    return s;
  }

  MatchCase* parse_case() {
    std::uint32_t start = cur().start;
    advance();
    Pattern* pattern = parse_patterns();
    Expr* guard = nullptr;
    if (accept(TokenKind::If)) guard = parse_named_expression();
    expect(TokenKind::Colon);
    NodeList<Stmt> body = parse_block();
    auto* c = make<MatchCase>(NodeKind::MatchCase, start, prev_end_);
    c->pattern = pattern;
    c->guard = guard;
    c->body = body;
    return c;
  }

  Pattern* parse_patterns() {
    std::uint32_t start = cur().start;
    Pattern* p = parse_maybe_star_pattern();
    if (k() != TokenKind::Comma) {
      if (p->kind == NodeKind::MatchStar) fail("can't use starred pattern here", p->start);
      return p;
    }
    std::size_t m = mark();
    push(p);
    while (accept(TokenKind::Comma)) {
      if (k() == TokenKind::Colon || k() == TokenKind::If) break;
      push(parse_maybe_star_pattern());
    }
    auto* s = make<MatchSequence>(NodeKind::MatchSequence, start, prev_end_);
    s->patterns = take<Pattern>(m);
    return s;
  }

  Pattern* parse_maybe_star_pattern() {
    if (k() == TokenKind::Star) {
      std::uint32_t start = cur().start;
      advance();
      Token name = expect_name();
      auto* s = make<MatchStar>(NodeKind::MatchStar, start, name.end);
      std::string_view id = token_source(name);
      if (id != "_") s->name = identifier(name);
      return s;
    }
    return parse_pattern();
  }

  Pattern* parse_pattern() {
    DepthGuard guard(*this);
    std::uint32_t start = cur().start;
    Pattern* p = parse_or_pattern();
    if (k() == TokenKind::As) {
      advance();
      Token name = expect_name();
      if (token_source(name) == "_") fail("cannot use '_' as a target", name.start);
      if (k() == TokenKind::Dot || k() == TokenKind::Lpar || k() == TokenKind::Equal) {
        fail("invalid pattern target", name.start);
      }
      auto* a = make<MatchAs>(NodeKind::MatchAs, start, name.end);
      a->pattern = p;
      a->name = identifier(name);
      return a;
    }
    return p;
  }

  Pattern* parse_or_pattern() {
    std::uint32_t start = cur().start;
    Pattern* first = parse_closed_pattern();
    if (k() != TokenKind::Vbar) return first;
    std::size_t m = mark();
    push(first);
    while (accept(TokenKind::Vbar)) push(parse_closed_pattern());
    auto* o = make<MatchOr>(NodeKind::MatchOr, start, prev_end_);
    o->patterns = take<Pattern>(m);
    return o;
  }

  // signed_number, or a complex literal "real +/- imaginary".
  Expr* parse_number_pattern_value() {
    std::uint32_t start = cur().start;
    bool negative = false;
    Token minus{};
    if (k() == TokenKind::Minus) {
      minus = cur();
      negative = true;
      advance();
    }
    if (k() != TokenKind::Int && k() != TokenKind::Float && k() != TokenKind::Complex) unexpected();
    Token num = cur();
    Expr* value = parse_number();
    if (negative) {
      auto* u = make<UnaryOp>(NodeKind::UnaryOp, start, prev_end_);
      u->op = UnaryOperator::USub;
      u->operand = value;
      value = u;
    }
    if (k() == TokenKind::Plus || k() == TokenKind::Minus) {
      if (num.kind == TokenKind::Complex) fail("real number required in complex literal", num.start);
      Operator op = k() == TokenKind::Plus ? Operator::Add : Operator::Sub;
      advance();
      if (k() != TokenKind::Int && k() != TokenKind::Float && k() != TokenKind::Complex) unexpected();
      if (k() != TokenKind::Complex) fail("imaginary number required in complex literal", cur().start);
      Expr* imag = parse_number();
      auto* b = make<BinOp>(NodeKind::BinOp, start, prev_end_);
      b->left = value;
      b->op = op;
      b->right = imag;
      value = b;
    }
    return value;
  }

  // name_or_attr: NAME ('.' NAME)*, as Name/Attribute expressions.
  Expr* parse_name_or_attr() {
    Token first = expect_name();
    Expr* e = make_name(first);
    while (k() == TokenKind::Dot) {
      advance();
      Token attr = expect_name();
      auto* a = make<Attribute>(NodeKind::Attribute, e->start, attr.end);
      a->value = e;
      a->attr = identifier(attr);
      a->ctx = ExprContext::Load;
      e = a;
    }
    return e;
  }

  Pattern* parse_closed_pattern() {
    std::uint32_t start = cur().start;
    switch (k()) {
      case TokenKind::Name: {
        bool wildcard = token_source(cur()) == "_";
        if (k(1) != TokenKind::Dot && k(1) != TokenKind::Lpar && k(1) != TokenKind::Equal) {
          Token name = cur();
          advance();
          auto* a = make<MatchAs>(NodeKind::MatchAs, name.start, name.end);
          if (!wildcard) a->name = identifier(name);
          return a;
        }
        Expr* cls = parse_name_or_attr();
        if (k() == TokenKind::Lpar) return parse_class_pattern(cls);
        if (cls->kind == NodeKind::Name) unexpected();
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
        auto* s = make<MatchSingleton>(NodeKind::MatchSingleton, start, cur().end);
        s->value = k() == TokenKind::None ? ConstantKind::None
                   : k() == TokenKind::True ? ConstantKind::True : ConstantKind::False;
        advance();
        return s;
      }
      case TokenKind::Lpar: {
        advance();
        if (accept(TokenKind::Rpar)) {
          auto* s = make<MatchSequence>(NodeKind::MatchSequence, start, prev_end_);
          return s;
        }
        Pattern* p = parse_maybe_star_pattern();
        if (accept(TokenKind::Rpar)) {
          if (p->kind == NodeKind::MatchStar) fail("can't use starred pattern here", p->start);
          return p;
        }
        std::size_t m = mark();
        push(p);
        expect(TokenKind::Comma);
        while (k() != TokenKind::Rpar) {
          push(parse_maybe_star_pattern());
          if (!accept(TokenKind::Comma)) break;
        }
        expect(TokenKind::Rpar);
        auto* s = make<MatchSequence>(NodeKind::MatchSequence, start, prev_end_);
        s->patterns = take<Pattern>(m);
        return s;
      }
      case TokenKind::Lsqb: {
        advance();
        std::size_t m = mark();
        while (k() != TokenKind::Rsqb) {
          push(parse_maybe_star_pattern());
          if (!accept(TokenKind::Comma)) break;
        }
        expect(TokenKind::Rsqb);
        auto* s = make<MatchSequence>(NodeKind::MatchSequence, start, prev_end_);
        s->patterns = take<Pattern>(m);
        return s;
      }
      case TokenKind::Lbrace:
        return parse_mapping_pattern();
      default:
        unexpected();
    }
  }

  Pattern* parse_mapping_pattern() {
    std::uint32_t start = cur().start;
    advance();
    std::size_t mk = mark();
    std::vector<Pattern*> patterns;
    Identifier rest;
    while (k() != TokenKind::Rbrace) {
      if (k() == TokenKind::DoubleStar) {
        advance();
        Token name = expect_name();
        if (token_source(name) == "_") unexpected();
        rest = identifier(name);
        accept(TokenKind::Comma);
        if (k() != TokenKind::Rbrace) unexpected();
        break;
      }
      Expr* key;
      switch (k()) {
        case TokenKind::Int: case TokenKind::Float: case TokenKind::Complex: case TokenKind::Minus:
          key = parse_number_pattern_value();
          break;
        case TokenKind::String: case TokenKind::FStringStart:
          key = parse_strings();
          break;
        case TokenKind::None: case TokenKind::True: case TokenKind::False:
          key = parse_atom();
          break;
        case TokenKind::Name: {
          key = parse_name_or_attr();
          if (key->kind == NodeKind::Name) unexpected();
          break;
        }
        default:
          unexpected();
      }
      push(key);
      expect(TokenKind::Colon);
      patterns.push_back(parse_pattern());
      if (!accept(TokenKind::Comma)) break;
    }
    expect(TokenKind::Rbrace);
    auto* mp = make<MatchMapping>(NodeKind::MatchMapping, start, prev_end_);
    mp->keys = take<Expr>(mk);
    mp->patterns = copy_array(patterns);
    mp->rest = rest;
    return mp;
  }

  Pattern* parse_class_pattern(Expr* cls) {
    advance();  // (
    std::size_t m = mark();
    std::vector<Identifier> kwd_attrs;
    std::vector<Pattern*> kwd_patterns;
    while (k() != TokenKind::Rpar) {
      if (k() == TokenKind::Name && k(1) == TokenKind::Equal) {
        Token name = cur();
        advance();
        advance();
        kwd_attrs.push_back(identifier(name));
        kwd_patterns.push_back(parse_pattern());
      } else {
        std::uint32_t at = cur().start;
        Pattern* p = parse_pattern();
        if (!kwd_attrs.empty()) fail("positional patterns follow keyword patterns", at);
        push(p);
      }
      if (!accept(TokenKind::Comma)) break;
    }
    expect(TokenKind::Rpar);
    auto* c = make<MatchClass>(NodeKind::MatchClass, cls->start, prev_end_);
    c->cls = cls;
    c->patterns = take<Pattern>(m);
    c->kwd_attrs = copy_array(kwd_attrs);
    c->kwd_patterns = copy_array(kwd_patterns);
    return c;
  }

  // ---------------------------------------------------------------- targets

  Expr* parse_star_targets() {
    std::uint32_t start = cur().start;
    Expr* first = parse_star_target();
    if (k() != TokenKind::Comma) return first;
    std::size_t m = mark();
    push(first);
    while (accept(TokenKind::Comma)) {
      if (k() != TokenKind::Star && !starts_expression(k())) break;
      push(parse_star_target());
    }
    auto* t = make<Sequence>(NodeKind::Tuple, start, prev_end_);
    t->elts = take<Expr>(m);
    t->ctx = ExprContext::Store;
    return t;
  }

  Expr* parse_star_target() {
    DepthGuard guard(*this);
    if (k() == TokenKind::Star) {
      std::uint32_t start = cur().start;
      advance();
      if (k() == TokenKind::Star) unexpected();
      Expr* inner = parse_star_target();
      auto* s = make<Starred>(NodeKind::Starred, start, prev_end_);
      s->value = inner;
      s->ctx = ExprContext::Store;
      return s;
    }
    Expr* e = parse_primary();
    to_target(e, ExprContext::Store);
    return e;
  }

  // ---------------------------------------------------------------- expressions

  // expressions (eval mode): expression (',' expression)* [',']
  Expr* parse_expressions() {
    std::uint32_t start = cur().start;
    Expr* first = parse_expression();
    if (k() != TokenKind::Comma) return first;
    std::size_t m = mark();
    push(first);
    while (accept(TokenKind::Comma)) {
      if (!starts_expression(k())) break;
      push(parse_expression());
    }
    auto* t = make<Sequence>(NodeKind::Tuple, start, prev_end_);
    t->elts = take<Expr>(m);
    return t;
  }

  Expr* parse_star_expressions() {
    std::uint32_t start = cur().start;
    Expr* first = parse_star_expression();
    if (k() != TokenKind::Comma) return first;
    std::size_t m = mark();
    push(first);
    while (accept(TokenKind::Comma)) {
      if (!starts_star_expression(k())) break;
      push(parse_star_expression());
    }
    auto* t = make<Sequence>(NodeKind::Tuple, start, prev_end_);
    t->elts = take<Expr>(m);
    return t;
  }

  Expr* parse_star_expression() {
    if (k() == TokenKind::Star) {
      std::uint32_t start = cur().start;
      advance();
      Expr* v = parse_bitor();
      auto* s = make<Starred>(NodeKind::Starred, start, prev_end_);
      s->value = v;
      return s;
    }
    return parse_expression();
  }

  Expr* parse_star_named_expression() {
    if (k() == TokenKind::Star) {
      std::uint32_t start = cur().start;
      advance();
      Expr* v = parse_bitor();
      auto* s = make<Starred>(NodeKind::Starred, start, prev_end_);
      s->value = v;
      return s;
    }
    return parse_named_expression();
  }

  bool at_walrus() { return k() == TokenKind::Name && k(1) == TokenKind::ColonEqual; }

  Expr* parse_named_expression() {
    if (at_walrus()) {
      Token name = cur();
      advance();
      advance();
      Expr* value = parse_expression();
      auto* n = make<NamedExpr>(NodeKind::NamedExpr, name.start, prev_end_);
      n->target = make_name(name, ExprContext::Store);
      n->value = value;
      return n;
    }
    Expr* e = parse_expression();
    if (k() == TokenKind::ColonEqual) {
      fail(fmt::format("cannot use assignment expressions with {}", expression_description(e)), e->start);
    }
    return e;
  }

  Expr* parse_expression() {
    DepthGuard guard(*this);
    if (k() == TokenKind::Lambda) return parse_lambda();
    std::uint32_t start = cur().start;
    Expr* body = parse_disjunction();
    if (k() != TokenKind::If) return body;
    advance();
    Expr* test = parse_disjunction();
    if (k() != TokenKind::Else) fail("expected 'else' after 'if' expression", cur().start);
    advance();
    Expr* orelse = parse_expression();
    auto* e = make<IfExp>(NodeKind::IfExp, start, prev_end_);
    e->test = test;
    e->body = body;
    e->orelse = orelse;
    return e;
  }

  Expr* parse_lambda() {
    std::uint32_t start = cur().start;
    advance();
    Arguments* args = parse_parameters(true);
    expect(TokenKind::Colon);
    Expr* body = parse_expression();
    auto* l = make<Lambda>(NodeKind::Lambda, start, prev_end_);
    l->args = args;
    l->body = body;
    return l;
  }

  Expr* parse_disjunction() {
    std::uint32_t start = cur().start;
    Expr* first = parse_conjunction();
    if (k() != TokenKind::Or) return first;
    std::size_t m = mark();
    push(first);
    while (accept(TokenKind::Or)) push(parse_conjunction());
    auto* b = make<BoolOp>(NodeKind::BoolOp, start, prev_end_);
    b->op = BoolOperator::Or;
    b->values = take<Expr>(m);
    return b;
  }

  Expr* parse_conjunction() {
    std::uint32_t start = cur().start;
    Expr* first = parse_inversion();
    if (k() != TokenKind::And) return first;
    std::size_t m = mark();
    push(first);
    while (accept(TokenKind::And)) push(parse_inversion());
    auto* b = make<BoolOp>(NodeKind::BoolOp, start, prev_end_);
    b->op = BoolOperator::And;
    b->values = take<Expr>(m);
    return b;
  }

  Expr* parse_inversion() {
    if (k() != TokenKind::Not) return parse_comparison();
    DepthGuard guard(*this);
    std::uint32_t start = cur().start;
    advance();
    Expr* operand = parse_inversion();
    auto* u = make<UnaryOp>(NodeKind::UnaryOp, start, prev_end_);
    u->op = UnaryOperator::Not;
    u->operand = operand;
    return u;
  }

  std::optional<CmpOperator> comparison_operator() {
    switch (k()) {
      case TokenKind::EqEqual: advance(); return CmpOperator::Eq;
      case TokenKind::NotEqual: advance(); return CmpOperator::NotEq;
      case TokenKind::Less: advance(); return CmpOperator::Lt;
      case TokenKind::LessEqual: advance(); return CmpOperator::LtE;
      case TokenKind::Greater: advance(); return CmpOperator::Gt;
      case TokenKind::GreaterEqual: advance(); return CmpOperator::GtE;
      case TokenKind::In: advance(); return CmpOperator::In;
      case TokenKind::Is:
        advance();
        if (accept(TokenKind::Not)) return CmpOperator::IsNot;
        return CmpOperator::Is;
      case TokenKind::Not:
        if (k(1) == TokenKind::In) {
          advance();
          advance();
          return CmpOperator::NotIn;
        }
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }

  Expr* parse_comparison() {
    std::uint32_t start = cur().start;
    Expr* left = parse_bitor();
    std::optional<CmpOperator> op = comparison_operator();
    if (!op) return left;
    std::vector<CmpOperator> ops;
    std::size_t m = mark();
    do {
      ops.push_back(*op);
      push(parse_bitor());
      op = comparison_operator();
    } while (op);
    auto* c = make<Compare>(NodeKind::Compare, start, prev_end_);
    c->left = left;
    c->ops = copy_array(ops);
    c->comparators = take<Expr>(m);
    return c;
  }

  Expr* parse_bitor() { return parse_binary(1); }

  Expr* parse_binary(int min_precedence) {
    std::uint32_t start = cur().start;
    Expr* left = parse_factor();
    for (unsigned links = 0;; ++links) {
      BinaryInfo info = binary_info(k());
      if (info.precedence == 0 || info.precedence < min_precedence) break;
      if (links >= kMaxNestingDepth) fail_too_deep();
      advance();
      Expr* right = info.precedence < 6 ? parse_binary(info.precedence + 1) : parse_factor();
      auto* b = make<BinOp>(NodeKind::BinOp, start, prev_end_);
      b->left = left;
      b->op = info.op;
      b->right = right;
      left = b;
    }
    return left;
  }

  Expr* parse_factor() {
    UnaryOperator op;
    switch (k()) {
      case TokenKind::Plus: op = UnaryOperator::UAdd; break;
      case TokenKind::Minus: op = UnaryOperator::USub; break;
      case TokenKind::Tilde: op = UnaryOperator::Invert; break;
      default: return parse_power();
    }
    DepthGuard guard(*this);
    std::uint32_t start = cur().start;
    advance();
    Expr* operand = parse_factor();
    auto* u = make<UnaryOp>(NodeKind::UnaryOp, start, prev_end_);
    u->op = op;
    u->operand = operand;
    return u;
  }

  Expr* parse_power() {
    std::uint32_t start = cur().start;
    Expr* base;
    if (k() == TokenKind::Await) {
      advance();
      Expr* v = parse_primary();
      auto* a = make<Await>(NodeKind::Await, start, prev_end_);
      a->value = v;
      base = a;
    } else {
      base = parse_primary();
    }
    if (k() != TokenKind::DoubleStar) return base;
    advance();
    Expr* exponent = parse_factor();
    auto* b = make<BinOp>(NodeKind::BinOp, start, prev_end_);
    b->left = base;
    b->op = Operator::Pow;
    b->right = exponent;
    return b;
  }

  Expr* parse_primary() {
    std::uint32_t start = cur().start;
    Expr* e = parse_atom();
    for (unsigned links = 0;; ++links) {
      if (links > kMaxNestingDepth) fail_too_deep();
      switch (k()) {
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
          expect(TokenKind::Rpar);
          auto* c = make<Call>(NodeKind::Call, start, prev_end_);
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
          auto* s = make<Subscript>(NodeKind::Subscript, start, prev_end_);
          s->value = e;
          s->slice = slice;
          s->ctx = ExprContext::Load;
          e = s;
          break;
        }
        default:
          return e;
      }
    }
  }

  // Call arguments after "(" up to (not including) ")".
  // A lone generator expression argument ("f(x for x in y)") is a call's, not a class's.
  void parse_arguments(NodeList<Expr>& args_out, NodeList<Keyword>& keywords_out, bool allow_genexp) {
    std::uint32_t lpar_start = prev_end_ - 1;  // the "(" just read
    std::vector<Expr*> args;
    std::vector<Keyword*> keywords;
    bool seen_keyword = false;
    bool seen_double_star = false;
    while (k() != TokenKind::Rpar) {
      std::uint32_t start = cur().start;
      if (k() == TokenKind::Star) {
        advance();
        Expr* v = parse_expression();
        if (seen_double_star) fail("iterable argument unpacking follows keyword argument unpacking", start);
        auto* s = make<Starred>(NodeKind::Starred, start, prev_end_);
        s->value = v;
        args.push_back(s);
      } else if (k() == TokenKind::DoubleStar) {
        advance();
        Expr* v = parse_expression();
        auto* kw = make<Keyword>(NodeKind::Keyword, start, prev_end_);
        kw->value = v;
        keywords.push_back(kw);
        seen_double_star = true;
      } else if (k() == TokenKind::Name && k(1) == TokenKind::Equal) {
        Token name = cur();
        advance();
        advance();
        Expr* v = parse_expression();
        auto* kw = make<Keyword>(NodeKind::Keyword, start, prev_end_);
        kw->arg = identifier(name);
        kw->value = v;
        for (const Keyword* other : keywords) {
          if (other->arg == kw->arg && !kw->arg.empty()) {
            fail(fmt::format("keyword argument repeated: {}", kw->arg), start);
          }
        }
        keywords.push_back(kw);
        seen_keyword = true;
      } else {
        Expr* e = parse_named_expression();
        if (allow_genexp && (k() == TokenKind::For || (k() == TokenKind::Async && k(1) == TokenKind::For))) {
          NodeList<Comprehension> gens = parse_comprehension_clauses();
          bool alone = args.empty() && keywords.empty() && k() == TokenKind::Rpar;
          if (!alone) fail("Generator expression must be parenthesized", start);
          auto* g = make<Comp>(NodeKind::GeneratorExp, lpar_start, cur().end);
          g->elt = e;
          g->generators = gens;
          args.push_back(g);
          break;
        }
        if (k() == TokenKind::Equal) {
          fail("expression cannot contain assignment, perhaps you meant \"==\"?", e->start);
        }
        if (seen_double_star) fail("positional argument follows keyword argument unpacking", e->start);
        if (seen_keyword) fail("positional argument follows keyword argument", e->start);
        args.push_back(e);
      }
      if (!accept(TokenKind::Comma)) break;
    }
    args_out = copy_array(args);
    keywords_out = copy_array(keywords);
  }

  Expr* parse_slices() {
    std::uint32_t start = cur().start;
    Expr* first = parse_slice();
    if (k() != TokenKind::Comma) {
      if (first->kind == NodeKind::Starred) {
        auto* t = make<Sequence>(NodeKind::Tuple, start, prev_end_);
        t->elts = single<Expr>(first);
        return t;
      }
      return first;
    }
    std::size_t m = mark();
    push(first);
    while (accept(TokenKind::Comma)) {
      if (k() == TokenKind::Rsqb) break;
      push(parse_slice());
    }
    auto* t = make<Sequence>(NodeKind::Tuple, start, prev_end_);
    t->elts = take<Expr>(m);
    return t;
  }

  Expr* parse_slice() {
    std::uint32_t start = cur().start;
    if (k() == TokenKind::Star) {
      advance();
      Expr* v = parse_expression();
      auto* s = make<Starred>(NodeKind::Starred, start, prev_end_);
      s->value = v;
      return s;
    }
    Expr* lower = nullptr;
    if (k() != TokenKind::Colon) {
      bool walrus = at_walrus();
      lower = parse_named_expression();
      if (k() != TokenKind::Colon) return lower;
      if (walrus) unexpected();
    }
    advance();  // ':'
    Expr* upper = nullptr;
    Expr* step = nullptr;
    if (starts_expression(k())) upper = parse_expression();
    if (accept(TokenKind::Colon)) {
      if (starts_expression(k())) step = parse_expression();
    }
    auto* s = make<Slice>(NodeKind::Slice, start, prev_end_);
    s->lower = lower;
    s->upper = upper;
    s->step = step;
    return s;
  }

  NodeList<Comprehension> parse_comprehension_clauses() {
    std::size_t m = mark();
    while (k() == TokenKind::For || (k() == TokenKind::Async && k(1) == TokenKind::For)) {
      std::uint32_t start = cur().start;
      bool is_async = accept(TokenKind::Async);
      expect(TokenKind::For);
      Expr* target = parse_star_targets();
      expect(TokenKind::In);
      Expr* iter = parse_disjunction();
      std::size_t mi = mark();
      while (accept(TokenKind::If)) push(parse_disjunction());
      auto* c = make<Comprehension>(NodeKind::Comprehension, start, prev_end_);
      c->ifs = take<Expr>(mi);
      c->target = target;
      c->iter = iter;
      c->is_async = is_async;
      push(c);
    }
    return take<Comprehension>(m);
  }

  Expr* parse_yield_expr() {
    std::uint32_t start = cur().start;
    advance();
    if (accept(TokenKind::From)) {
      Expr* v = parse_expression();
      auto* y = make<Await>(NodeKind::YieldFrom, start, prev_end_);
      y->value = v;
      return y;
    }
    Expr* v = starts_star_expression(k()) ? parse_star_expressions() : nullptr;
    auto* y = make<Await>(NodeKind::Yield, start, prev_end_);
    y->value = v;
    return y;
  }

  Expr* parse_atom() {
    const Token t = cur();
    switch (t.kind) {
      case TokenKind::Name:
        advance();
        return make_name(t);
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
      case TokenKind::Complex:
        return parse_number();
      case TokenKind::String:
      case TokenKind::FStringStart:
        return parse_strings();
      case TokenKind::Lpar:
        return parse_paren();
      case TokenKind::Lsqb:
        return parse_list();
      case TokenKind::Lbrace:
        return parse_brace();
      default:
        unexpected();
    }
  }

  Expr* parse_number() {
    const Token t = cur();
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
      c->float_value = float_literal_value(lit);
      return c;
    }
    c->value_kind = ConstantKind::Int;
    int base = 10;
    std::size_t i = 0;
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
      int d = ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10;
      ++digits;
      if (!overflow) {
        if (value > (UINT64_MAX - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) {
          overflow = true;
        } else {
          value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        }
      }
    }
    if (base == 10 && digits > kMaxIntDigits) {
      fail(fmt::format("Exceeds the limit ({} digits) for integer string conversion: value has {} digits; use "
                       "sys.set_int_max_str_digits() to increase the limit - Consider hexadecimal for huge "
                       "integer literals to avoid decimal conversion limits.",
                       kMaxIntDigits, digits),
           t.start);
    }
    if (overflow) {
      c->big_int = true;
      c->text = lit;
    } else {
      c->int_value = value;
    }
    return c;
  }

  Expr* parse_paren() {
    std::uint32_t start = cur().start;
    advance();
    if (k() == TokenKind::Rpar) {
      advance();
      return make<Sequence>(NodeKind::Tuple, start, prev_end_);
    }
    if (k() == TokenKind::Yield) {
      Expr* y = parse_yield_expr();
      expect(TokenKind::Rpar);
      return y;
    }
    Expr* first = parse_star_named_expression();
    if (k() == TokenKind::For || (k() == TokenKind::Async && k(1) == TokenKind::For)) {
      if (first->kind == NodeKind::Starred) fail("iterable unpacking cannot be used in comprehension", first->start);
      NodeList<Comprehension> gens = parse_comprehension_clauses();
      expect(TokenKind::Rpar);
      auto* g = make<Comp>(NodeKind::GeneratorExp, start, prev_end_);
      g->elt = first;
      g->generators = gens;
      return g;
    }
    if (k() == TokenKind::Rpar) {
      if (first->kind == NodeKind::Starred) fail("cannot use starred expression here", first->start);
      advance();
      return first;
    }
    std::size_t m = mark();
    push(first);
    expect(TokenKind::Comma);
    while (k() != TokenKind::Rpar) {
      push(parse_star_named_expression());
      if (!accept(TokenKind::Comma)) break;
    }
    expect(TokenKind::Rpar);
    auto* t = make<Sequence>(NodeKind::Tuple, start, prev_end_);
    t->elts = take<Expr>(m);
    return t;
  }

  Expr* parse_list() {
    std::uint32_t start = cur().start;
    advance();
    if (k() == TokenKind::Rsqb) {
      advance();
      return make<Sequence>(NodeKind::List, start, prev_end_);
    }
    Expr* first = parse_star_named_expression();
    if (k() == TokenKind::For || (k() == TokenKind::Async && k(1) == TokenKind::For)) {
      if (first->kind == NodeKind::Starred) fail("iterable unpacking cannot be used in comprehension", first->start);
      NodeList<Comprehension> gens = parse_comprehension_clauses();
      expect(TokenKind::Rsqb);
      auto* c = make<Comp>(NodeKind::ListComp, start, prev_end_);
      c->elt = first;
      c->generators = gens;
      return c;
    }
    std::size_t m = mark();
    push(first);
    while (accept(TokenKind::Comma)) {
      if (k() == TokenKind::Rsqb) break;
      push(parse_star_named_expression());
    }
    expect(TokenKind::Rsqb);
    auto* l = make<Sequence>(NodeKind::List, start, prev_end_);
    l->elts = take<Expr>(m);
    return l;
  }

  Expr* parse_brace() {
    std::uint32_t start = cur().start;
    advance();
    if (k() == TokenKind::Rbrace) {
      advance();
      return make<Dict>(NodeKind::Dict, start, prev_end_);
    }
    std::size_t keys_mark = mark();
    std::vector<Expr*> values;
    if (k() == TokenKind::DoubleStar) {
      advance();
      scratch_.push_back(nullptr);
      values.push_back(parse_bitor());
    } else {
      bool walrus = at_walrus();
      Expr* first = parse_star_named_expression();
      if (k() != TokenKind::Colon) {
        // A set.
        if (k() == TokenKind::For || (k() == TokenKind::Async && k(1) == TokenKind::For)) {
          if (first->kind == NodeKind::Starred) fail("iterable unpacking cannot be used in comprehension", first->start);
          NodeList<Comprehension> gens = parse_comprehension_clauses();
          expect(TokenKind::Rbrace);
          auto* c = make<Comp>(NodeKind::SetComp, start, prev_end_);
          c->elt = first;
          c->generators = gens;
          return c;
        }
        push(first);
        while (accept(TokenKind::Comma)) {
          if (k() == TokenKind::Rbrace) break;
          push(parse_star_named_expression());
        }
        expect(TokenKind::Rbrace);
        auto* s = make<Set>(NodeKind::Set, start, prev_end_);
        s->elts = take<Expr>(keys_mark);
        return s;
      }
      if (first->kind == NodeKind::Starred || walrus) unexpected();
      advance();  // ':'
      Expr* value = parse_expression();
      if (k() == TokenKind::For || (k() == TokenKind::Async && k(1) == TokenKind::For)) {
        NodeList<Comprehension> gens = parse_comprehension_clauses();
        expect(TokenKind::Rbrace);
        auto* c = make<DictComp>(NodeKind::DictComp, start, prev_end_);
        c->key = first;
        c->value = value;
        c->generators = gens;
        return c;
      }
      push(first);
      values.push_back(value);
    }
    while (accept(TokenKind::Comma)) {
      if (k() == TokenKind::Rbrace) break;
      if (accept(TokenKind::DoubleStar)) {
        scratch_.push_back(nullptr);
        values.push_back(parse_bitor());
        continue;
      }
      Expr* key = parse_expression();
      expect(TokenKind::Colon);
      push(key);
      values.push_back(parse_expression());
    }
    expect(TokenKind::Rbrace);
    auto* d = make<Dict>(NodeKind::Dict, start, prev_end_);
    d->keys = take<Expr>(keys_mark);
    d->values = copy_array(values);
    return d;
  }

  // ---------------------------------------------------------------- strings

  std::string_view source_translated(std::uint32_t from, std::uint32_t to) {
    std::string_view raw = text_.substr(from, to - from);
    if (!detail::has_carriage_return(raw)) return raw;
    return arena_.copy(detail::translate_newlines(raw));
  }

  Constant* make_str(std::uint32_t start, std::uint32_t end, std::string_view value) {
    auto* c = make<Constant>(NodeKind::Constant, start, end);
    c->value_kind = ConstantKind::Str;
    c->text = value;
    return c;
  }

  // Decodes str text as CPython does (raw: only line breaks translated).
  std::string_view decode_str(std::string_view raw_source, bool raw, std::uint32_t offset) {
    std::string_view translated = raw_source;
    std::string buffer;
    if (detail::has_carriage_return(raw_source)) {
      buffer = detail::translate_newlines(raw_source);
      translated = buffer;
    }
    if (raw || translated.find('\\') == std::string_view::npos) {
      return buffer.empty() ? translated : arena_.copy(buffer);
    }
    std::string out;
    std::string error;
    if (!detail::decode_str_escapes(translated, out, error)) fail(std::move(error), offset);
    return arena_.copy(out);
  }

  Expr* parse_string_token() {
    const Token t = cur();
    advance();
    StringTokenParts parts = string_token_parts(text_, t);
    bool raw = parts.kind == StringKind::RawString || parts.kind == StringKind::RawBytes;
    bool bytes = parts.kind == StringKind::Bytes || parts.kind == StringKind::RawBytes;
    std::uint32_t body_offset = t.start + t.prefix_length + ((t.flags & kTokenTriple) ? 3 : 1);
    auto* c = make<Constant>(NodeKind::Constant, t.start, t.end);
    if (bytes) {
      for (char ch : parts.body) {
        if (static_cast<unsigned char>(ch) >= 0x80) fail("bytes can only contain ASCII literal characters", t.start);
      }
      c->value_kind = ConstantKind::Bytes;
      std::string translated = detail::has_carriage_return(parts.body) ? detail::translate_newlines(parts.body)
                                                                       : std::string(parts.body);
      if (raw || translated.find('\\') == std::string::npos) {
        c->text = detail::has_carriage_return(parts.body) ? arena_.copy(translated) : parts.body;
      } else {
        std::string out;
        std::string error;
        if (!detail::decode_bytes_escapes(translated, out, error)) fail(std::move(error), t.start);
        c->text = arena_.copy(out);
      }
      return c;
    }
    c->value_kind = ConstantKind::Str;
    // CPython marks only a lower-case "u" prefix.
    c->u_prefix = !parts.prefix.empty() && parts.prefix[0] == 'u';
    c->text = decode_str(parts.body, raw, body_offset);
    return c;
  }

  // One f-string: its literal parts (undecoded yet) and replacement fields.
  Expr* parse_fstring() {
    DepthGuard guard(*this);
    const Token st = cur();
    advance();
    bool raw = st.string_kind == StringKind::RawFString;
    std::size_t m = mark();
    while (k() != TokenKind::FStringEnd) {
      if (k() == TokenKind::FStringMiddle) {
        const Token mid = cur();
        advance();
        std::uint32_t text_end = mid.end - ((mid.flags & kTokenDropLast) ? 1 : 0);
        // Decoded below, as CPython decodes the parts of a whole f-string at once.
        Constant* c = make_str(mid.start, mid.end, source_translated(mid.start, text_end));
        push(c);
      } else if (k() == TokenKind::Lbrace) {
        parse_replacement_field(true);
      } else {
        unexpected();
      }
    }
    const Token end = cur();
    advance();
    NodeList<Expr> parts = take<Expr>(m);
    std::size_t out = mark();
    for (Expr* e : parts) {
      if (e->kind == NodeKind::Constant) {
        auto* c = static_cast<Constant*>(e);
        bool part_raw = raw || c->text.find('\\') == std::string_view::npos;
        if (!part_raw) {
          std::string decoded;
          std::string error;
          if (!detail::decode_str_escapes(c->text, decoded, error)) fail(std::move(error), c->start);
          c->text = arena_.copy(decoded);
        }
        if (c->text.empty()) continue;
      }
      push(e);
    }
    auto* j = make<JoinedStr>(NodeKind::JoinedStr, st.start, end.end);
    j->values = take<Expr>(out);
    return j;
  }

  // The first top-level "!", "!=", ":" or "}" after a field's "{" (where the debug text ends).
  std::uint32_t debug_text_end(std::size_t from) {
    int depth = 0;
    int fstrings = 0;
    for (std::size_t i = from;; ++i) {
      const Token& t = lex_.at(i);
      TokenKind kind = t.kind;
      if (kind == TokenKind::FStringStart) {
        ++fstrings;
        continue;
      }
      if (kind == TokenKind::FStringEnd) {
        --fstrings;
        continue;
      }
      if (fstrings > 0) continue;
      switch (kind) {
        case TokenKind::Lpar: case TokenKind::Lsqb: case TokenKind::Lbrace: ++depth; break;
        case TokenKind::Rpar: case TokenKind::Rsqb: --depth; break;
        case TokenKind::Rbrace:
          if (depth == 0) return t.start;
          --depth;
          break;
        case TokenKind::Exclamation: case TokenKind::NotEqual: case TokenKind::Colon:
          if (depth == 0) return t.start;
          break;
        case TokenKind::EndOfFile: return t.start;
        default: break;
      }
    }
  }

  // The source of a debug field's expression; CPython drops every "#" up to the line's end
  // (wherever it stands, even inside a string).
  std::string_view debug_text(std::uint32_t from, std::uint32_t to) {
    std::string_view text = source_translated(from, to);
    if (text.find('#') == std::string_view::npos) return text;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '#') {
        out.push_back(text[i]);
        continue;
      }
      while (i < text.size() && text[i] != '\n') ++i;
      if (i < text.size()) out.push_back('\n');
    }
    return arena_.copy(out);
  }

  // A replacement field; pushes its value(s) onto the scratch list. At the top level a debug
  // field ("{x=}") pushes its text before the value; nested in a format part one is
  // refused, as CPython cannot build it either.
  void parse_replacement_field(bool top_level) {
    const Token lbrace = cur();
    advance();
    std::size_t expr_first = pos_;
    if (k() == TokenKind::Rbrace || k() == TokenKind::Exclamation || k() == TokenKind::Colon ||
        k() == TokenKind::Equal) {
      fail(fmt::format("f-string: valid expression required before '{}'", token_source(cur())), cur().start);
    }
    if (k() == TokenKind::Lambda) {
      fail("f-string: lambda expressions are not allowed without parentheses", cur().start);
    }
    Expr* value = k() == TokenKind::Yield ? parse_yield_expr() : parse_star_expressions();
    bool debug = false;
    if (k() == TokenKind::Equal) {
      advance();
      debug = true;
    }
    int conversion = -1;
    std::uint32_t conversion_name_start = 0;
    if (k() == TokenKind::Exclamation) {
      const Token excl = cur();
      advance();
      if (k() != TokenKind::Name) {
        if (k() == TokenKind::Colon || k() == TokenKind::Rbrace) fail("f-string: missing conversion character", cur().start);
        fail("f-string: invalid conversion character", cur().start);
      }
      const Token name = cur();
      if (name.start != excl.end) {
        fail("f-string: conversion type must come right after the exclamanation mark", name.start);
      }
      std::string_view id = token_source(name);
      if (id != "s" && id != "r" && id != "a") {
        fail(fmt::format("f-string: invalid conversion character '{}': expected 's', 'r', or 'a'", id), name.start);
      }
      conversion = id[0];
      conversion_name_start = name.start;
      advance();
    }
    JoinedStr* format = nullptr;
    std::uint32_t colon_start = 0;
    if (k() == TokenKind::Colon) {
      const Token colon = cur();
      colon_start = colon.start;
      advance();
      std::size_t m = mark();
      for (;;) {
        if (k() == TokenKind::FStringMiddle) {
          const Token mid = cur();
          advance();
          std::uint32_t text_end = mid.end - ((mid.flags & kTokenDropLast) ? 1 : 0);
          std::string_view raw_text = text_.substr(mid.start, text_end - mid.start);
          push(make_str(mid.start, mid.end, decode_str(raw_text, false, mid.start)));
        } else if (k() == TokenKind::Lbrace) {
          parse_replacement_field(false);
        } else {
          break;
        }
      }
      NodeList<Expr> values = take<Expr>(m);
      format = make<JoinedStr>(NodeKind::JoinedStr, colon.start, prev_end_);
      if (values.size() == 1 && values[0]->kind == NodeKind::Constant &&
          static_cast<Constant*>(values[0])->text.empty()) {
        values = NodeList<Expr>();
      }
      format->values = values;
    }
    if (k() != TokenKind::Rbrace) {
      if (k() == TokenKind::FStringEnd || k() == TokenKind::EndOfFile) fail("f-string: expecting '}'", cur().start);
      unexpected();
    }
    const Token rbrace = cur();
    advance();
    auto* fv = make<FormattedValue>(NodeKind::FormattedValue, lbrace.start, rbrace.end);
    fv->value = value;
    fv->conversion = conversion;
    fv->format_spec = format;
    if (debug && conversion == -1 && format == nullptr) fv->conversion = 'r';
    if (!debug) {
      push(fv);
      return;
    }
    if (!top_level) fail("f-string: self-documenting expressions are not supported in format specifications", lbrace.start);
    std::uint32_t text_to = debug_text_end(expr_first);
    std::uint32_t const_end = conversion != -1 ? conversion_name_start - 1 : format ? colon_start : rbrace.start;
    Constant* text = make_str(lbrace.start + 1, const_end, debug_text(lbrace.end, text_to));
    push(text);
    push(fv);
  }

  // Adjacent string literals and f-strings, joined as CPython joins them.
  Expr* parse_strings() {
    std::uint32_t start = cur().start;
    std::size_t m = mark();
    bool fstring_found = false;
    bool bytes_found = false;
    bool str_found = false;
    while (k() == TokenKind::String || k() == TokenKind::FStringStart) {
      if (k() == TokenKind::FStringStart) {
        push(parse_fstring());
        fstring_found = true;
      } else {
        Expr* c = parse_string_token();
        if (static_cast<Constant*>(c)->value_kind == ConstantKind::Bytes) {
          bytes_found = true;
        } else {
          str_found = true;
        }
        push(c);
      }
    }
    std::uint32_t end = prev_end_;
    NodeList<Expr> items = take<Expr>(m);
    if ((str_found || fstring_found) && bytes_found) fail("cannot mix bytes and nonbytes literals", start);
    if (bytes_found) {
      if (items.size() == 1) return items[0];
      std::string joined;
      for (Expr* e : items) joined += static_cast<Constant*>(e)->text;
      auto* c = make<Constant>(NodeKind::Constant, start, end);
      c->value_kind = ConstantKind::Bytes;
      c->text = arena_.copy(joined);
      c->u_prefix = static_cast<Constant*>(items[0])->u_prefix;
      return c;
    }
    if (!fstring_found && items.size() == 1) return items[0];

    // Flatten the f-strings' parts among the plain strings.
    std::vector<Expr*> flat;
    for (Expr* e : items) {
      if (e->kind == NodeKind::JoinedStr) {
        for (Expr* v : static_cast<JoinedStr*>(e)->values) flat.push_back(v);
      } else {
        flat.push_back(e);
      }
    }
    std::size_t out = mark();
    for (std::size_t i = 0; i < flat.size(); ++i) {
      Expr* e = flat[i];
      if (e->kind == NodeKind::Constant) {
        auto* c = static_cast<Constant*>(e);
        if (i + 1 < flat.size() && flat[i + 1]->kind == NodeKind::Constant) {
          std::string joined;
          std::size_t j = i;
          Constant* last = c;
          for (; j < flat.size() && flat[j]->kind == NodeKind::Constant; ++j) {
            last = static_cast<Constant*>(flat[j]);
            joined += last->text;
          }
          i = j - 1;
          Constant* merged = make_str(c->start, last->end, arena_.copy(joined));
          merged->u_prefix = c->u_prefix;
          c = merged;
        }
        if (fstring_found && c->text.empty()) continue;
        push(c);
        continue;
      }
      push(e);
    }
    NodeList<Expr> values = take<Expr>(out);
    if (!fstring_found) return values[0];
    auto* j = make<JoinedStr>(NodeKind::JoinedStr, start, end);
    j->values = values;
    return j;
  }

  // ---------------------------------------------------------------- state

  std::string_view text_;
  Arena& arena_;
  detail::IncrementalLexer lex_;
  std::size_t pos_ = 0;
  std::uint32_t prev_end_ = 0;
  unsigned depth_ = 0;
  std::vector<Node*> scratch_;
  SyntaxError error_;
  bool generic_ = false;
};

// Refuses trees deeper than the limit (chains of attributes, calls or operators build depth
// without recursion in the parser, but tree walkers recurse).
std::optional<SyntaxError> check_tree_depth(const Node* root) {
  std::vector<std::pair<const Node*, unsigned>> stack;
  std::vector<const Node*> children;
  stack.emplace_back(root, 1);
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxNestingDepth) {
      return SyntaxError{fmt::format("too many nested expressions or blocks (more than {} levels)", kMaxNestingDepth),
                         node->start};
    }
    children.clear();
    append_children(node, children);
    for (const Node* c : children) stack.emplace_back(c, depth + 1);
  }
  return std::nullopt;
}

enum class Mode { File, Eval };

Result<SyntaxTree, SyntaxError> parse(std::string_view text, Mode mode, bool borrow_text) {
  auto arena = std::make_unique<Arena>();
  // Trees of ordinary code take about five times the size of their source, plus the copy of the
  // source unless the caller keeps it.
  arena->reserve_hint(text.size() * (borrow_text ? 5 : 6) + 4096, text.size() * (borrow_text ? 3 : 4));
  std::string_view source = borrow_text ? text : arena->copy(text);
  if (source.data() == nullptr) source = std::string_view("", 0);
  Parser parser(source, *arena);
  Node* root = nullptr;
  try {
    root = mode == Mode::File ? parser.parse_file() : parser.parse_eval();
  } catch (const Failure&) {
    return make_err(parser.error());
  }
  if (parser.lex_error()) return make_err(*parser.lex_error());
  if (auto deep = check_tree_depth(root)) return make_err(*deep);
  return SyntaxTree(std::move(arena), root);
}

}  // namespace

Result<SyntaxTree, SyntaxError> parse_module(std::string_view text) { return parse(text, Mode::File, false); }

Result<SyntaxTree, SyntaxError> parse_module_borrowing(std::string_view text) {
  return parse(text, Mode::File, true);
}

Result<SyntaxTree, SyntaxError> parse_expression(std::string_view text) { return parse(text, Mode::Eval, false); }

}  // namespace vesk::python
