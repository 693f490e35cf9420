#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "python/token.hpp"

// The tokenizer proper, shared by `tokenize` (the public stream) and the parser.
namespace vesk::python::detail {

enum class LexMode : std::uint8_t {
  Public,  // comments and non-logical newlines kept, one String token per f-string
  Parser,  // no comments or non-logical newlines, f-strings split into start/middle/end and fields
};

struct LexResult {
  std::vector<Token> tokens;
  std::optional<SyntaxError> error;
};

LexResult lex(std::string_view text, LexMode mode);

// The parser's token stream, read as far as the parser looks, so that input refused early is
// never tokenized whole. Token kinds are final when returned (soft keywords decided).
class IncrementalLexer {
 public:
  explicit IncrementalLexer(std::string_view text);
  ~IncrementalLexer();
  IncrementalLexer(const IncrementalLexer&) = delete;
  IncrementalLexer& operator=(const IncrementalLexer&) = delete;

  // Token i; past the end of the stream, its last token: EndOfFile, or after a lexical error a
  // stand-in EndOfFile at the error's offset. The reference lasts until the next call.
  const Token& at(std::size_t i) {
    if (i < ready_) return (*tokens_)[i];
    return more(i);
  }
  // Reads the rest of the stream.
  void finish();
  bool finished() const;
  // The lexical error that ended the stream (once finished, or reached).
  const std::optional<SyntaxError>& error() const;
  // Whether that error is a bracket still open at the end of the text.
  bool error_is_unclosed_bracket() const;

 private:
  const Token& more(std::size_t i);
  void seal();

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<Token>* tokens_ = nullptr;
  std::size_t ready_ = 0;
};

// Token kinds that can begin an expression; a starred one may also begin with "*".
inline bool starts_expression(TokenKind kind) {
  switch (kind) {
    case TokenKind::Name:
    case TokenKind::Int:
    case TokenKind::Float:
    case TokenKind::Complex:
    case TokenKind::String:
    case TokenKind::FStringStart:
    case TokenKind::Lpar:
    case TokenKind::Lsqb:
    case TokenKind::Lbrace:
    case TokenKind::Minus:
    case TokenKind::Plus:
    case TokenKind::Tilde:
    case TokenKind::Not:
    case TokenKind::Lambda:
    case TokenKind::Await:
    case TokenKind::Ellipsis:
    case TokenKind::None:
    case TokenKind::True:
    case TokenKind::False: return true;
    default: return false;
  }
}

inline bool starts_star_expression(TokenKind kind) {
  return kind == TokenKind::Star || starts_expression(kind);
}

// Offset of the first byte that is NUL or breaks UTF-8, or text.size() when there is none.
std::uint32_t first_bad_byte(std::string_view text);

// Unicode helpers the tokenizer and parser share (backed by ICU).
bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);
bool is_printable(char32_t c);  // Python's str.isprintable for one character

// Decodes one UTF-8 sequence at text[i] (text is valid UTF-8); advances i.
char32_t decode_utf8_at(std::string_view text, std::size_t& i);
void append_utf8(std::string& out, char32_t c);  // surrogates as three-byte sequences

}  // namespace vesk::python::detail
