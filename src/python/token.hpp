#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/enum_names.hpp"

// Tokens of Python 3.12 source text, with byte ranges into the text they came from.
namespace vesk::python {

// Grouped several to a line by hand.
// clang-format off
enum class TokenKind : std::uint8_t {
  EndOfFile,
  Name,
  Int,
  Float,
  Complex,
  String,  // every string literal; an f-string is one token with its nested fields inside
  Newline,            // end of a logical line
  NonLogicalNewline,  // a line break that ends no logical line (blank line, inside brackets)
  Indent,
  Dedent,
  Comment,  // from "#" to the end of the line, line break excluded

  // Operators and delimiters.
  Lpar, Rpar, Lsqb, Rsqb, Colon, Comma, Semi, Plus, Minus, Star, Slash, Vbar, Amper, Less,
  Greater, Equal, Dot, Percent, Lbrace, Rbrace, EqEqual, NotEqual, LessEqual, GreaterEqual, Tilde,
  CircumFlex, LeftShift, RightShift, DoubleStar, DoubleStarEqual, PlusEqual, MinusEqual, StarEqual,
  SlashEqual, PercentEqual, AmperEqual, VbarEqual, CircumflexEqual, LeftShiftEqual,
  RightShiftEqual, DoubleSlash, DoubleSlashEqual, ColonEqual, At, AtEqual, Rarrow, Ellipsis,
  Exclamation,  // "!" (only meaningful inside f-string fields)

  // Keywords.
  False, None, True, And, As, Assert, Async, Await, Break, Class, Continue, Def, Del, Elif, Else,
  Except, Finally, For, From, Global, If, Import, In, Is, Lambda, Nonlocal, Not, Or, Pass, Raise,
  Return, Try, While, With, Yield,
  // Soft keywords: these kinds appear only where the word acts as a keyword; elsewhere the word
  // is a Name.
  Match, Case, Type,

  // The parser's view of an f-string (never in the stream returned by `tokenize`).
  FStringStart,
  FStringMiddle,
  FStringEnd,
};
// clang-format on

inline constexpr int kTokenKindCount = static_cast<int>(TokenKind::FStringEnd) + 1;

// The prefix of a string literal, whatever the letter case and order of its letters.
enum class StringKind : std::uint8_t {
  String,      // no prefix
  FString,     // f
  Bytes,       // b
  RawString,   // r
  RawFString,  // r and f
  RawBytes,    // r and b
  Unicode,     // u
};
// The names the token debug text and the baseline's token hash show.
VESK_ENUM_NAMES(StringKind, "String", "FString", "Bytes", "RawString", "RawFString", "RawBytes",
                "Unicode")

// Eight bytes: a module holds about one token per six bytes of text, so the record's size
// shows in the peak memory of a whole-project run. Offsets take 24 bits; the lexer refuses
// texts at or beyond kMaxTokenizedBytes, far above the largest source file read.
struct Token {
  std::uint32_t start : 24 = 0;
  TokenKind kind : 7 = TokenKind::EndOfFile;
  std::uint32_t end : 24 = 0;
  StringKind string_kind : 3 = StringKind::String;  // String and FStringStart tokens
  std::uint8_t flags : 3 = 0;                       // kTokenTriple, kTokenDropLast, kTokenNonAscii
  std::uint8_t prefix_length : 2 = 0;               // String tokens: letters before the quote
};

inline constexpr std::size_t kMaxTokenizedBytes = std::size_t{1} << 24;

inline constexpr std::uint8_t kTokenTriple = 1;    // triple-quoted string
inline constexpr std::uint8_t kTokenDropLast = 2;  // f-string middle: last byte is a doubled brace
inline constexpr std::uint8_t kTokenNonAscii = 4;  // Name: holds characters beyond ASCII

struct SyntaxError {
  std::string message;
  std::uint32_t offset = 0;  // byte offset into the text
  bool operator==(const SyntaxError&) const = default;
};

struct TokenStream {
  // In source order, comments and non-logical newlines included. Without an error the stream
  // ends with Newline (when the text ends a logical line), the Dedents that close open blocks,
  // and EndOfFile.
  std::vector<Token> tokens;
  // The first lexical error; the tokens before it are kept.
  std::optional<SyntaxError> error;
};

// Tokenizes a whole module's text (UTF-8, without byte-order mark).
TokenStream tokenize(std::string_view text);

// The kind's name: "Name", "Int", "Lpar", "DoubleStar", "Def", "False", "Match", ...
std::string_view token_kind_name(TokenKind kind);

inline std::string_view token_text(std::string_view source, const Token& token) {
  if (token.start >= source.size()) return {};
  return source.substr(token.start, token.end - token.start);
}

// The contents of a String token between its quotes, as written (escapes not interpreted).
struct StringTokenParts {
  std::string_view prefix;
  std::string_view body;
  StringKind kind = StringKind::String;
  bool triple_quoted = false;
};
StringTokenParts string_token_parts(std::string_view source, const Token& token);

// A token's debug form: its kind name ("Lpar", "Def", "Newline"), or for tokens with a value
// a record such as Name { name: "x" }, Int { value: 16 }, Float { value: 1.5 },
// Complex { real: 0.0, imag: 2.0 } or
// String { value: "a\\n", kind: RawString, triple_quoted: false } (texts quoted with backslash
// escapes; floats in their shortest form).
std::string token_debug_text(std::string_view source, const Token& token);

// The value of an integer literal (any base, underscores allowed) in decimal digits, however
// large. Quadratic in the literal's length for non-decimal bases.
std::string integer_literal_decimal(std::string_view literal);

// The value of a float literal, or of the imaginary part of an imaginary literal ("1.5j"), with
// correct rounding; literals beyond the double range give infinity.
double float_literal_value(std::string_view literal);

}  // namespace vesk::python
