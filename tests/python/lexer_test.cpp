/*
 * Feeds short Python sources to the tokenizer and compares what comes back, mostly as one line of
 * text that describe() builds from the token kinds, selected token texts and a final error. Tables
 * cover valid streams and lexical errors, and separate tests probe the nesting and size limits.
 * The rest check the helpers that turn a token or literal into string parts, decimal digits, a
 * floating-point value or a debug form. Tokens hold offsets rather than text, so the helpers that
 * work on a token need the same source again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "python/parser.hpp"
#include "python/token.hpp"
#include "support/build_paths.hpp"

namespace vesk::python {
namespace {

// Kind names and texts of the whole stream, "Name:x Equal:= Int:1 Newline EndOfFile".
std::string describe(std::string_view text) {
  TokenStream ts = tokenize(text);
  std::string out;
  for (const Token& t : ts.tokens) {
    if (!out.empty()) out += ' ';
    out += token_kind_name(t.kind);
    // Kinds whose spelling varies also show their source text; for the others the kind name says
    // enough, and the default branch adds nothing.
    switch (t.kind) {
      case TokenKind::Name:
      case TokenKind::Int:
      case TokenKind::Float:
      case TokenKind::Complex:
      case TokenKind::String:
      case TokenKind::Comment:
        out += ':';
        out += token_text(text, t);
        break;
      default: break;
    }
  }
  // The error goes after the tokens read before it. The separating space is left out when there
  // are none, so `1_` gives just `ERROR:invalid decimal literal@2`. The number is a byte offset
  // from zero.
  if (ts.error)
    out += std::string(out.empty() ? "" : " ") + "ERROR:" + ts.error->message + "@" +
           std::to_string(ts.error->offset);
  return out;
}

using namespace std::string_view_literals;

// The text is a string_view because one source contains a null byte: built with the `sv` suffix it
// keeps its full length, where a plain C string would end at that byte.
struct Case {
  std::string_view text;
  const char* expected;
};

// A last line without a line break still gets a Newline, and open blocks are closed by one Dedent
// each before EndOfFile. Line breaks inside brackets, on blank lines or after a comment standing
// alone are NonLogicalNewline instead. `\r\n` and a lone `\r` each count as one line break.
TEST(Tokenizer, Streams) {
  // Some rows show where a token ends: `1if` is a number and a keyword, and `1..real` is the float
  // `1.`, a dot and a name. An f-string is one token, nested quotes and line breaks included. `ur`
  // is no string prefix, so it becomes a Name. `match`, `case` and `type` are keywords or names
  // depending on what surrounds them: `match x:` starts a statement, while `match(x)` and `match
  // [a]` without a colon do not.
  const Case cases[] = {
      {"", "EndOfFile"},
      {"x = 1", "Name:x Equal Int:1 Newline EndOfFile"},
      {"x = 1\n", "Name:x Equal Int:1 Newline EndOfFile"},
      {"# only\n", "Comment:# only NonLogicalNewline EndOfFile"},
      {"a  # trailing\n\n", "Name:a Comment:# trailing Newline NonLogicalNewline EndOfFile"},
      {"if x:\n    y\nz\n",
       "If Name:x Colon Newline Indent Name:y Newline Dedent Name:z Newline EndOfFile"},
      {"if x:\n  if y:\n    z\n",
       "If Name:x Colon Newline Indent If Name:y Colon Newline Indent Name:z Newline Dedent Dedent "
       "EndOfFile"},
      {"(a,\n b)\n", "Lpar Name:a Comma NonLogicalNewline Name:b Rpar Newline EndOfFile"},
      {"x = 1 \\\n  + 2\n", "Name:x Equal Int:1 Plus Int:2 Newline EndOfFile"},
      {"a\r\nb\rc", "Name:a Newline Name:b Newline Name:c Newline EndOfFile"},
      {"0x_1f 0o17 0b1_0 1_000 0 00 1.5 .5 1. 1e5 1E-5 2j 1.5J 0_0",
       "Int:0x_1f Int:0o17 Int:0b1_0 Int:1_000 Int:0 Int:00 Float:1.5 Float:.5 Float:1. Float:1e5 "
       "Float:1E-5 Complex:2j Complex:1.5J Int:0_0 Newline EndOfFile"},
      {"1if x else 2", "Int:1 If Name:x Else Int:2 Newline EndOfFile"},
      {"1..real", "Float:1. Dot Name:real Newline EndOfFile"},
      {"... . ..", "Ellipsis Dot Dot Dot Newline EndOfFile"},
      {"a **= b //= c >>= d <<= e -> f := g != h",
       "Name:a DoubleStarEqual Name:b DoubleSlashEqual Name:c RightShiftEqual Name:d "
       "LeftShiftEqual "
       "Name:e Rarrow Name:f ColonEqual Name:g NotEqual Name:h Newline EndOfFile"},
      {"'a' b\"b\" Rb'c' u'd' r'''e''' F'f' rF\"\"\"g\"\"\"",
       "String:'a' String:b\"b\" String:Rb'c' String:u'd' String:r'''e''' String:F'f' "
       "String:rF\"\"\"g\"\"\" Newline EndOfFile"},
      {"f'{a:{b}}' + f\"{f'{x}'}\"",
       "String:f'{a:{b}}' Plus String:f\"{f'{x}'}\" Newline EndOfFile"},
      {"f'{\"a\"}'", "String:f'{\"a\"}' Newline EndOfFile"},
      {"f'''{x # c\n}'''", "String:f'''{x # c\n}''' Newline EndOfFile"},
      {"ur'x'", "Name:ur String:'x' Newline EndOfFile"},
      {"naïve = 1", "Name:naïve Equal Int:1 Newline EndOfFile"},
      {"async def f(): await x", "Async Def Name:f Lpar Rpar Colon Await Name:x Newline EndOfFile"},
      // Soft keywords.
      {"match x:\n case 1: pass\n",
       "Match Name:x Colon Newline Indent Case Int:1 Colon Pass Newline Dedent EndOfFile"},
      {"match = 1\nmatch(x)\nmatch.y: int\nmatch [a]\n",
       "Name:match Equal Int:1 Newline Name:match Lpar Name:x Rpar Newline Name:match Dot Name:y "
       "Colon Name:int Newline Name:match Lsqb Name:a Rsqb Newline EndOfFile"},
      {"case [0]: int\n", "Name:case Lsqb Int:0 Rsqb Colon Name:int Newline EndOfFile"},
      {"type X = int\ntype = 1\ntype(x)\n",
       "Type Name:X Equal Name:int Newline Name:type Equal Int:1 Newline Name:type Lpar Name:x "
       "Rpar "
       "Newline EndOfFile"},
      {"match x:  # c\n  case _: pass\n",
       "Match Name:x Colon Comment:# c Newline Indent Case Name:_ Colon Pass Newline Dedent "
       "EndOfFile"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(c.text), c.expected) << "source: " << c.text;
  }
}

// Tokens before the error are kept, and neither later tokens nor an EndOfFile follow it. An
// unclosed bracket is noticed at the end of the text but reported at the bracket, hence offset 0
// for `(a`.
TEST(Tokenizer, FirstLexicalErrorStopsTheStream) {
  // Offsets follow the kind of error. In the first row the bad line starts at 12 and the error is
  // at 15, its line break; the tab row reports 9, where its line starts. In the nested f-string
  // the fourth opening brace, at 11, is the one too many. The no-break space row is split into two
  // literals because C++ would otherwise read the `b` as part of the hex escape.
  const Case cases[] = {
      {"if x:\n    a\n  b\n",
       "If Name:x Colon Newline Indent Name:a Newline ERROR:unindent does not match any outer "
       "indentation "
       "level@15"},
      {"if x:\n\ta\n        b\n",
       "If Name:x Colon Newline Indent Name:a Newline ERROR:inconsistent use of tabs and spaces in "
       "indentation@9"},
      {"x = 'abc\n", "Name:x Equal ERROR:unterminated string literal (detected at line 1)@4"},
      {"x = '''abc\n",
       "Name:x Equal ERROR:unterminated triple-quoted string literal (detected at line 1)@4"},
      {"x = f'abc\n", "Name:x Equal ERROR:unterminated f-string literal (detected at line 1)@4"},
      {"a \\ b", "Name:a ERROR:unexpected character after line continuation character@3"},
      {"a = \\", "Name:a Equal ERROR:unexpected EOF while parsing@5"},
      {"(a", "Lpar Name:a NonLogicalNewline ERROR:'(' was never closed@0"},
      {"a)", "Name:a ERROR:unmatched ')'@1"},
      {"(a]", "Lpar Name:a ERROR:closing parenthesis ']' does not match opening parenthesis '('@2"},
      {"a $ b", "Name:a ERROR:invalid character '$' (U+0024)@2"},
      {"a € b", "Name:a ERROR:invalid character '€' (U+20AC)@2"},
      {"a\xc2\xa0"
       "b",
       "ERROR:invalid non-printable character U+00A0@1"},
      {"x = 0777",
       "Name:x Equal ERROR:leading zeros in decimal integer literals are not permitted; use an 0o "
       "prefix for octal integers@4"},
      {"1_", "ERROR:invalid decimal literal@2"},
      {"0x", "ERROR:invalid hexadecimal literal@2"},
      {"0o8", "ERROR:invalid digit '8' in octal literal@2"},
      {"1abc", "ERROR:invalid decimal literal@1"},
      {"1.real", "ERROR:invalid decimal literal@2"},
      {"f'}'", "ERROR:f-string: single '}' is not allowed@2"},
      {"f'{a:{b:{c:{d}}}}'", "ERROR:f-string: expressions nested too deeply@11"},
      {"x = 1\0"sv, "Name:x Equal Int:1 ERROR:source code cannot contain null bytes@5"},
      {"x = '\xff'", "Name:x Equal ERROR:invalid UTF-8 byte 0xff in source@5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(c.text), c.expected) << "source: " << c.text;
  }
}

TEST(Tokenizer, NestingLimits) {
  // Balanced on purpose: 200 unclosed brackets would fail for a different reason.
  std::string ok(200, '(');
  ok += std::string(200, ')');
  EXPECT_FALSE(tokenize(ok).error);
  // The 201st bracket is at offset 200, which is where the error must point.
  std::string deep(201, '(');
  auto ts = tokenize(deep);
  ASSERT_TRUE(ts.error);
  EXPECT_EQ(ts.error->message, "too many nested parentheses");
  EXPECT_EQ(ts.error->offset, 200u);

  std::string blocks;
  // Block i is indented by i spaces, so the 99 headers use 0 to 98 and the `pass` after them opens
  // the 99th indent. That still passes; one more header makes it 100, which is refused.
  for (int i = 0; i < 99; ++i) blocks += std::string(i, ' ') + "if x:\n";
  EXPECT_FALSE(tokenize(blocks + std::string(99, ' ') + "pass\n").error);
  blocks += std::string(99, ' ') + "if x:\n";
  ts = tokenize(blocks + std::string(100, ' ') + "pass\n");
  ASSERT_TRUE(ts.error);
  EXPECT_EQ(ts.error->message, "too many levels of indentation");
}

// Offsets far past any small field: a string the size of the largest source file, a name
// after it; texts too long for the offsets are refused whole, for the parser as well.
TEST(Tokenizer, LargeOffsets) {
  // The body is 5 << 20 = 5242880 bytes. The seven tokens are x, `=`, the string, Newline, y,
  // Newline and EndOfFile, so index 2 is the string, 4 is y and 6 the end.
  std::string text = "x = rb'''" + std::string(std::size_t{5} << 20, 'a') + "'''\ny\n";
  TokenStream ts = tokenize(text);
  ASSERT_FALSE(ts.error);
  ASSERT_EQ(ts.tokens.size(), 7u);
  const Token& s = ts.tokens[2];
  EXPECT_EQ(s.kind, TokenKind::String);
  EXPECT_EQ(s.start, 4u);
  // The three bytes after the closing quotes are the line break, `y` and the last line break.
  EXPECT_EQ(s.end, text.size() - 3);
  EXPECT_EQ(s.string_kind, StringKind::RawBytes);
  EXPECT_EQ(string_token_parts(text, s).body.size(), std::size_t{5} << 20);
  EXPECT_EQ(token_text(text, ts.tokens[4]), "y");
  EXPECT_EQ(ts.tokens[6].start, text.size());

  // The limit is exclusive: one byte less is accepted, and the limit itself is refused.
  for (std::size_t size : {kMaxTokenizedBytes - 1, kMaxTokenizedBytes}) {
    // One comment filling the text, with `#` and the line break making up the remaining 2 bytes,
    // reaches the size with very few tokens.
    std::string big = "#" + std::string(size - 2, 'c') + "\n";
    ts = tokenize(big);
    if (size < kMaxTokenizedBytes) {
      ASSERT_FALSE(ts.error);
      EXPECT_EQ(ts.tokens.back().start, size);
    } else {
      ASSERT_TRUE(ts.error);
      EXPECT_EQ(ts.error->message, "source too large");
      // A refused source has no tokens at all, not even EndOfFile, so calling back() is valid only
      // in the other branch.
      EXPECT_TRUE(ts.tokens.empty());
      auto tree = parse_module(big);
      ASSERT_FALSE(tree.ok());
      EXPECT_EQ(tree.error().message, "source too large");
    }
  }
}

// The prefix keeps its written case while the kind ignores it. The body is the raw source between
// the quotes: the backslash in `a\'b` stays, and an f-string keeps its braces. `u""` must be read
// as an empty string, not as the start of a triple quote.
TEST(Tokenizer, StringParts) {
  std::string text = "rB'''a\\'b''' f'{x}' u\"\"";
  TokenStream ts = tokenize(text);
  ASSERT_FALSE(ts.error);
  StringTokenParts a = string_token_parts(text, ts.tokens[0]);
  EXPECT_EQ(a.prefix, "rB");
  EXPECT_EQ(a.body, "a\\'b");
  EXPECT_EQ(a.kind, StringKind::RawBytes);
  EXPECT_TRUE(a.triple_quoted);
  StringTokenParts b = string_token_parts(text, ts.tokens[1]);
  EXPECT_EQ(b.body, "{x}");
  EXPECT_EQ(b.kind, StringKind::FString);
  StringTokenParts c = string_token_parts(text, ts.tokens[2]);
  EXPECT_EQ(c.body, "");
  EXPECT_EQ(c.kind, StringKind::Unicode);
  EXPECT_FALSE(c.triple_quoted);
}

// Integers come back as decimal text because Python's have no size limit; 24 hex `F`s are 2^96 -
// 1, too big for 64 bits. For floats the underscores are dropped, so `1_0.5e1` is 10.5 times 10,
// or 105; a `j` suffix is ignored, and a value beyond double becomes infinity.
TEST(Tokenizer, NumberValues) {
  EXPECT_EQ(integer_literal_decimal("0x10"), "16");
  EXPECT_EQ(integer_literal_decimal("1_000"), "1000");
  EXPECT_EQ(integer_literal_decimal("000"), "0");
  EXPECT_EQ(integer_literal_decimal("0b1111_1111"), "255");
  EXPECT_EQ(integer_literal_decimal("0o777"), "511");
  EXPECT_EQ(integer_literal_decimal("0xFFFFFFFFFFFFFFFFFFFFFFFF"), "79228162514264337593543950335");
  EXPECT_EQ(integer_literal_decimal("123456789012345678901234567890"),
            "123456789012345678901234567890");
  EXPECT_EQ(float_literal_value("1_0.5e1"), 105.0);
  EXPECT_EQ(float_literal_value("2.5j"), 2.5);
  EXPECT_TRUE(std::isinf(float_literal_value("1e400")));
}

}  // namespace
}  // namespace vesk::python

namespace vesk::python {
namespace {

TEST(Tokenizer, DebugForms) {
  std::string text =
      "x 0x10 1e16 1.5e-7 0.25 2j r'a\\n' b\"\"\"q\"\"\" f'{y}' \"\\u0301\" '\xcc\x81' é () def "
      "match\n";
  TokenStream ts = tokenize(text);
  ASSERT_FALSE(ts.error);
  std::vector<std::string> forms;
  for (const Token& t : ts.tokens) forms.push_back(token_debug_text(text, t));
  const std::vector<std::string> expected = {
      "Name { name: \"x\" }",
      "Int { value: 16 }",
      "Float { value: 1e16 }",
      "Float { value: 1.5e-7 }",
      "Float { value: 0.25 }",
      "Complex { real: 0.0, imag: 2.0 }",
      "String { value: \"a\\\\n\", kind: RawString, triple_quoted: false }",
      "String { value: \"q\", kind: Bytes, triple_quoted: true }",
      "String { value: \"{y}\", kind: FString, triple_quoted: false }",
      "String { value: \"\\\\u0301\", kind: String, triple_quoted: false }",
      "String { value: \"\\u{301}\", kind: String, triple_quoted: false }",
      "Name { name: \"é\" }",
      "Lpar",
      "Rpar",
      "Def",
      "Name { name: \"match\" }",
      "Newline",
      "EndOfFile",
  };
  EXPECT_EQ(forms, expected);
}

}  // namespace
}  // namespace vesk::python

namespace vesk::python {
namespace {

// Long literals in bases 16, 8 and 2 against the decimals CPython printed for them.
TEST(Tokenizer, LongIntegerLiteralsInDecimal) {
  std::ifstream in(std::string(VESK_TEST_DATA) + "/bigints.txt");
  std::string literal, decimal;
  int count = 0;
  // Reads pairs separated by whitespace, a literal and then its decimal form, and stops at the
  // first incomplete pair.
  while (in >> literal >> decimal) {
    EXPECT_EQ(integer_literal_decimal(literal), decimal) << literal.substr(0, 40);
    ++count;
  }
  // If the data file could not be opened, the loop would run zero times and compare nothing; the
  // count turns that into a failure. It has to change along with the number of pairs in the file.
  EXPECT_EQ(count, 7);
}

}  // namespace
}  // namespace vesk::python
