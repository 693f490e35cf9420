#include "python/parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "python/arena.hpp"
#include "python/parser_internal.hpp"
#include "util/stack.hpp"

namespace vesk::python {

namespace detail {

Node* Parser::parse_file() {
  std::size_t m = scratch_mark();
  while (current_kind() != TokenKind::EndOfFile) parse_statement();
  Module* mod = make<Module>(NodeKind::Module, 0, static_cast<std::uint32_t>(text_.size()));
  mod->body = take_nodes<Stmt>(m);
  return mod;
}

Node* Parser::parse_eval() {
  std::uint32_t start = current().start;
  Expr* e = parse_expressions();
  while (current_kind() == TokenKind::Newline) advance();
  if (current_kind() != TokenKind::EndOfFile) {
    fail(fmt::format("Got extraneous token: {}", token_debug_text(text_, current())),
         current().start);
  }
  Expression* root = make<Expression>(NodeKind::Expression, start, previous_end_);
  root->body = e;
  return root;
}

// The error to report once parsing has failed. As in CPython, a lexical error anywhere in the
// text wins over a generic syntax error, with one exception: a bracket left open at the end wins
// only when the parser read on to the end or past the bracket's line, so that "def f(:" points
// at the colon.
SyntaxError Parser::error() {
  if (generic_) lexer_.finish();
  const std::optional<SyntaxError>& lexical = lexer_.error();
  if (!lexical) return error_;
  if (!generic_) return error_.offset >= lexical->offset ? *lexical : error_;
  if (lexer_.error_is_unclosed_bracket()) {
    const Token& reach = lexer_.at(generic_error_reach());
    if (reach.kind != TokenKind::EndOfFile && !line_break_between(lexical->offset, reach.start)) {
      return error_;
    }
  }
  return *lexical;
}

// Where two expressions stand side by side ("f(a b") or an "=" follows one ("(x = 1"), CPython
// reads the second one and a token beyond it, trying the readings with a missing comma or "==",
// before it gives up; elsewhere it reads up to the failing token.
std::size_t Parser::generic_error_reach() {
  const TokenKind kind = lexer_.at(generic_index_).kind;
  if (!generic_after_expression_ || (!starts_expression(kind) && kind != TokenKind::Equal)) {
    return generic_index_;
  }
  const SyntaxError generic = error_;
  token_index_ = generic_index_;
  try {
    if (accept(TokenKind::Equal)) {
      parse_bitor();
    } else {
      parse_expression();
    }
  } catch (const Failure&) {
  }
  error_ = generic;
  generic_ = true;
  return token_index_;
}

// After a successful parse: the lexical error that cut the stream short, if any.
const std::optional<SyntaxError>& Parser::lex_error() {
  lexer_.finish();
  return lexer_.error();
}

void Parser::fail(std::string message, std::uint32_t offset) {
  error_ = SyntaxError{std::move(message), offset};
  generic_ = false;
  throw Failure{};
}

std::string Parser::token_display(const Token& t) const {
  switch (t.kind) {
    case TokenKind::Newline: return "Newline";
    case TokenKind::Indent: return "Indent";
    case TokenKind::Dedent: return "Dedent";
    case TokenKind::EndOfFile: return "EOF";
    case TokenKind::String: return std::string(token_source(t));
    case TokenKind::FStringStart:
    case TokenKind::FStringMiddle:
    case TokenKind::FStringEnd: return fmt::format("'{}'", token_source(t));
    default: return fmt::format("'{}'", token_source(t));
  }
}

void Parser::fail_unexpected() {
  const Token& t = current();
  if (t.kind == TokenKind::Indent) fail_unexpected_indent();
  generic_index_ = token_index_;
  generic_after_expression_ = expression_end_ == token_index_;
  if (t.kind == TokenKind::EndOfFile) {
    error_ = SyntaxError{"Got unexpected EOF", t.start};
  } else {
    error_ = SyntaxError{fmt::format("invalid syntax. Got unexpected token {}", token_display(t)),
                         t.start};
  }
  generic_ = true;
  throw Failure{};
}

// CPython places it on the indentation's last character.
void Parser::fail_unexpected_indent() {
  const Token& t = current();
  fail("unexpected indent", t.end > t.start ? t.end - 1 : t.start);
}

bool Parser::line_break_between(std::uint32_t from, std::uint32_t to) const {
  if (from >= to) return false;
  std::string_view between = text_.substr(from, to - from);
  return between.find_first_of("\r\n") != std::string_view::npos;
}

void Parser::fail_too_deep() {
  fail(fmt::format("too many nested expressions or blocks (more than {} levels)", kMaxNestingDepth),
       current().start);
}

void Parser::check_deep_recursion() {
  if (depth_ > kMaxParseRecursion) fail_too_deep();
  const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (stack_floor_ == 0) {
    // A quarter of what is left (at most 1 MiB) stays free, for the unwinding and whatever runs
    // after the parse.
    const std::uintptr_t low = util::stack_low_end();
    const std::uintptr_t left = low != 0 && low < frame ? frame - low : 0;
    stack_floor_ =
        left == 0 ? 1 : low + std::min<std::uintptr_t>(left / 4, std::uintptr_t{1} << 20);
  }
  if (frame < stack_floor_) {
    fail("too many nested expressions or blocks for the parser's stack", current().start);
  }
}

}  // namespace detail

namespace {

// Refuses trees deeper than the limit (chains of attributes, calls or operators build depth
// without recursion in the parser, and later stages may recurse over the tree).
std::optional<SyntaxError> check_tree_depth(const Node* root) {
  std::vector<std::pair<const Node*, unsigned>> stack;
  std::vector<const Node*> children;
  stack.emplace_back(root, 1);
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > kMaxNestingDepth) {
      return SyntaxError{fmt::format("too many nested expressions or blocks (more than {} levels)",
                                     kMaxNestingDepth),
                         node->start};
    }
    children.clear();
    append_children(node, children);
    // Pushed last first, so that the first node found too deep is the first in the source.
    for (auto c = children.rbegin(); c != children.rend(); ++c) stack.emplace_back(*c, depth + 1);
  }
  return std::nullopt;
}

enum class Mode { File, Eval };

Result<SyntaxTree, SyntaxError> parse(std::string_view text, Mode mode, bool borrow_text) {
  auto arena = std::make_unique<Arena>();
  // Trees take three to six times the size of their source (larger files less), plus the copy
  // of the source unless the caller keeps it. The first chunk is sized for the low end: its
  // unused tail is resident wherever the allocator hands out huge pages, while a tree that
  // needs more only takes a chunk or two more.
  arena->reserve_hint(text.size() * (borrow_text ? 3 : 4) + 4096,
                      text.size() * (borrow_text ? 3 : 4));
  std::string_view source = borrow_text ? text : arena->copy(text);
  if (source.data() == nullptr) source = std::string_view("", 0);
  detail::Parser parser(source, *arena);
  Node* root = nullptr;
  try {
    root = mode == Mode::File ? parser.parse_file() : parser.parse_eval();
  } catch (const detail::Failure&) {
    return make_err(parser.error());
  }
  if (parser.lex_error()) return make_err(*parser.lex_error());
  if (auto deep = check_tree_depth(root)) return make_err(*deep);
  return SyntaxTree(std::move(arena), root);
}

}  // namespace

Result<SyntaxTree, SyntaxError> parse_module(std::string_view text) {
  return parse(text, Mode::File, false);
}

Result<SyntaxTree, SyntaxError> parse_module_borrowing(std::string_view text) {
  return parse(text, Mode::File, true);
}

Result<SyntaxTree, SyntaxError> parse_expression(std::string_view text) {
  return parse(text, Mode::Eval, false);
}

}  // namespace vesk::python
