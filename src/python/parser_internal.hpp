#pragma once

// The parser's one class, shared by the files that hold its parts: parser.cpp (entry points,
// tokens, errors), parser_statements.cpp, parser_patterns.cpp, parser_targets.cpp,
// parser_expressions.cpp and parser_strings.cpp. Nothing outside src/python includes it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/arena.hpp"
#include "python/ast.hpp"
#include "python/lexer.hpp"
#include "python/literals.hpp"
#include "python/parser.hpp"
#include "python/token.hpp"

namespace vesk::python::detail {

// Unwinds the parser to its entry point; the message is kept in the parser.
struct Failure {};

inline bool is_structural(TokenKind kind) {
  return kind == TokenKind::Newline || kind == TokenKind::Indent || kind == TokenKind::Dedent ||
         kind == TokenKind::EndOfFile;
}

// What an assignment to the expression would be called in an error message.
std::string_view expression_description(const Expr* e);

class Parser {
 public:
  Parser(std::string_view text, Arena& arena) : text_(text), arena_(arena), lexer_(text) {
    scratch_.reserve(256);
  }

  Node* parse_file();
  Node* parse_eval();

  // The error to report once parsing has failed.
  SyntaxError error();
  // After a successful parse: the lexical error that cut the stream short, if any.
  const std::optional<SyntaxError>& lex_error();

 private:
  // ---------------------------------------------------------------- tokens

  const Token& current() { return lexer_.at(token_index_); }
  TokenKind current_kind() { return lexer_.at(token_index_).kind; }
  TokenKind kind_ahead(std::size_t ahead) { return lexer_.at(token_index_ + ahead).kind; }
  void advance() {
    const Token& t = lexer_.at(token_index_);
    if (t.kind == TokenKind::EndOfFile) return;
    if (!is_structural(t.kind)) previous_end_ = t.end;
    ++token_index_;
  }
  bool accept(TokenKind kind) {
    if (current_kind() != kind) return false;
    advance();
    return true;
  }
  Token expect(TokenKind kind) {
    if (current_kind() != kind) fail_unexpected();
    Token t = current();
    advance();
    return t;
  }
  std::string_view token_source(const Token& t) const {
    return text_.substr(t.start, t.end - t.start);
  }

  // ---------------------------------------------------------------- errors

  [[noreturn]] void fail(std::string message, std::uint32_t offset);
  // The generic error at the current token.
  [[noreturn]] void fail_unexpected();
  [[noreturn]] void fail_unexpected_indent();
  [[noreturn]] void fail_too_deep();
  // Past the depth where ordinary code ends: the recursion limit, and the stack left.
  void check_deep_recursion();
  std::string token_display(const Token& t) const;
  bool line_break_between(std::uint32_t from, std::uint32_t to) const;
  // How far the parser would read past a generic error before giving up.
  std::size_t generic_error_reach();

  // Counts the parser's recursion, so that nesting too deep for the stack fails cleanly.
  struct NestingGuard {
    explicit NestingGuard(Parser& p) : parser(p) {
      if (++parser.depth_ > kShallowRecursion) parser.check_deep_recursion();
    }
    ~NestingGuard() { --parser.depth_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    Parser& parser;
  };

  // ---------------------------------------------------------------- nodes and lists

  template <typename T>
  T* make(NodeKind kind, std::uint32_t start, std::uint32_t end) {
    T* n = arena_.make<T>();
    n->kind = kind;
    n->start = start;
    n->end = end;
    return n;
  }

  // Nodes of a list being parsed wait on one scratch stack; a list takes those above its mark.
  std::size_t scratch_mark() const { return scratch_.size(); }
  void push_node(Node* n) { scratch_.push_back(n); }

  template <typename T>
  NodeList<T> take_nodes(std::size_t from) {
    std::size_t n = scratch_.size() - from;
    T** data = arena_.make_array<T*>(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<T*>(scratch_[from + i]);
    scratch_.resize(from);
    return NodeList<T>(data, static_cast<std::uint32_t>(n));
  }

  template <typename T>
  NodeList<T> single_node(T* node) {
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
    if (t.flags & kTokenNonAscii) return arena_.copy(nfkc(raw));
    return raw;
  }

  Token expect_name() {
    if (current_kind() != TokenKind::Name) fail_unexpected();
    Token t = current();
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

  void parse_statement();
  void parse_simple_statements();
  NodeList<Stmt> parse_block();
  Stmt* parse_compound();
  Stmt* parse_decorated();
  Stmt* parse_function_def(std::uint32_t start, bool is_async, NodeList<Expr> decorators);
  Stmt* parse_class_def(std::uint32_t start, NodeList<Expr> decorators);
  NodeList<TypeParam> parse_type_params();
  // Parameters of a def (up to ")") or a lambda (up to ":").
  Arguments* parse_parameters(bool is_lambda);
  Arg* parse_param(bool is_lambda, bool star_annotation);
  Stmt* parse_if();
  Stmt* parse_while();
  Stmt* parse_for(std::uint32_t start, bool is_async);
  // Index of the bracket closing the one at `open`, or npos.
  std::size_t matching_bracket(std::size_t open);
  Stmt* parse_with(std::uint32_t start, bool is_async);
  WithItem* parse_with_item();
  Stmt* parse_try();
  Stmt* parse_simple_statement();
  Stmt* parse_type_alias();
  // A dotted module name as one identifier ("a.b.c").
  Identifier parse_dotted_name();
  Stmt* parse_import();
  Stmt* parse_from_import();
  Stmt* parse_expression_statement();

  // Where a retried parse starts over.
  struct State {
    std::size_t token_index;
    std::uint32_t previous_end;
    std::size_t scratch;
    unsigned depth;
  };
  State save() const { return State{token_index_, previous_end_, scratch_.size(), depth_}; }
  void restore(const State& s) {
    token_index_ = s.token_index;
    previous_end_ = s.previous_end;
    scratch_.resize(s.scratch);
    depth_ = s.depth;
  }

  // ---------------------------------------------------------------- match statement

  Stmt* parse_match();
  MatchCase* parse_case();
  Pattern* parse_patterns();
  Pattern* parse_maybe_star_pattern();
  Pattern* parse_pattern();
  Pattern* parse_or_pattern();
  // signed_number, or a complex literal "real +/- imaginary".
  Expr* parse_number_pattern_value();
  // name_or_attr: NAME ('.' NAME)*, as Name/Attribute expressions.
  Expr* parse_name_or_attr();
  Pattern* parse_closed_pattern();
  Pattern* parse_mapping_pattern();
  Pattern* parse_class_pattern(Expr* cls);

  // ---------------------------------------------------------------- targets

  Expr* parse_star_targets();
  Expr* parse_star_target();
  // Turns an expression into an assignment (or deletion) target, or fails.
  void to_target(Expr* e, ExprContext ctx);

  // ---------------------------------------------------------------- expressions

  // expressions (eval mode): expression (',' expression)* [',']
  Expr* parse_expressions();
  Expr* parse_star_expressions();
  Expr* parse_star_expression();
  Expr* parse_star_named_expression();
  bool at_walrus() {
    return current_kind() == TokenKind::Name && kind_ahead(1) == TokenKind::ColonEqual;
  }
  Expr* parse_named_expression();
  Expr* parse_expression();
  Expr* parse_lambda();
  Expr* parse_disjunction();
  Expr* parse_conjunction();
  Expr* parse_inversion();
  std::optional<CmpOperator> comparison_operator();
  Expr* parse_comparison();
  Expr* parse_bitor() { return parse_binary(1); }
  Expr* parse_binary(int min_precedence);
  Expr* parse_factor();
  Expr* parse_power();
  Expr* parse_primary();
  // Call arguments after "(" up to (not including) ")".
  void parse_arguments(NodeList<Expr>& args_out, NodeList<Keyword>& keywords_out,
                       bool allow_genexp);
  Expr* parse_slices();
  Expr* parse_slice();
  NodeList<Comprehension> parse_comprehension_clauses();
  Expr* parse_yield_expr();
  Expr* parse_atom();
  Expr* parse_number();
  Expr* parse_paren();
  Expr* parse_list();
  Expr* parse_brace();

  // ---------------------------------------------------------------- strings

  std::string_view source_translated(std::uint32_t from, std::uint32_t to);
  Constant* make_str(std::uint32_t start, std::uint32_t end, std::string_view value);
  // Decodes str text as CPython does (raw: only line breaks translated).
  std::string_view decode_str(std::string_view raw_source, bool raw, std::uint32_t offset);
  Expr* parse_string_token();
  // One f-string: its literal parts (undecoded yet) and replacement fields.
  Expr* parse_fstring();
  // The first top-level "!", "!=", ":" or "}" after a field's "{" (where the debug text ends).
  std::uint32_t debug_text_end(std::size_t from);
  std::string_view debug_text(std::uint32_t from, std::uint32_t to);
  void parse_replacement_field(bool top_level);
  // Adjacent string literals and f-strings, joined as CPython joins them.
  Expr* parse_strings();

  // ---------------------------------------------------------------- state

  std::string_view text_;
  Arena& arena_;
  IncrementalLexer lexer_;
  std::size_t token_index_ = 0;
  std::uint32_t previous_end_ = 0;
  unsigned depth_ = 0;
  // Below this depth the stack is never measured; hand-written code stays there.
  static constexpr unsigned kShallowRecursion = 16;
  // The lowest frame address allowed, found once recursion first goes deep (0: not yet).
  std::uintptr_t stack_floor_ = 0;
  std::vector<Node*> scratch_;
  SyntaxError error_;
  bool generic_ = false;
  std::size_t generic_index_ = 0;          // the token of the generic error
  bool generic_after_expression_ = false;  // ... which follows a whole expression
  std::size_t expression_end_ = SIZE_MAX;  // the token after the expression parsed last
};

}  // namespace vesk::python::detail
