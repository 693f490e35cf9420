/*
 * Feeds Python source text to parse_module and parse_expression and checks the result, which is
 * either a tree or an error with a message and an offset. The first tests fix the messages, the
 * offsets and which of two errors wins. The next ones push nesting to its limits, on ordinary and
 * on small stacks, using the long sources that repeat builds. The later ones read kinds, positions
 * and constant values out of the tree, then run stored inputs and very long lines through the
 * parser.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/ast.hpp"
#include "python/dump.hpp"
#include "python/parser.hpp"
#include "python/token.hpp"
#include "support/build_paths.hpp"
#include "support/thread.hpp"

namespace vesk::python {
namespace {

struct ErrorCase {
  const char* source;
  const char* message;
  // Counted from zero over the whole source, not per line: in "if x:\npass\n" the first line takes
  // positions 0 to 5, so the error at "pass" is at 6.
  std::uint32_t offset;
};

TEST(Parser, ErrorMessagesAndOffsets) {
  // The offset is not always where reading stopped. An unclosed bracket points back at the
  // bracket, 4 in "x = (1,", and a missing else at the start of the conditional, 4 in "x = 5 if
  // y". In "f(a b" the bracket at 1 is reported rather than the stray name at 4.
  const ErrorCase cases[] = {
      {"def f(a=1, b): pass\n", "non-default argument follows default argument", 11},
      {"def f(a, *, b, a): pass\n", "duplicate argument 'a' in function definition", 15},
      {"lambda x, x: 0\n", "duplicate argument 'x' in function definition", 10},
      {"f(x=1, y=2, x=3)\n", "keyword argument repeated: x", 12},
      {"f(x=1, y)\n", "positional argument follows keyword argument", 7},
      {"f(**k, y)\n", "positional argument follows keyword argument unpacking", 7},
      {"f(**k, *a)\n", "iterable argument unpacking follows keyword argument unpacking", 7},
      {"if x:\npass\n", "expected an indented block", 6},
      {"x = 1\n  y = 2\n", "unexpected indent", 7},
      {"x = = 1\n", "invalid syntax. Got unexpected token '='", 4},
      {"x = 1 +\n", "invalid syntax. Got unexpected token Newline", 7},
      {"if True:\n    x = 1\n  y = 2\n", "unindent does not match any outer indentation level", 26},
      {"if True:\n\tx = 1\n        y = 2\n", "inconsistent use of tabs and spaces in indentation",
       16},
      {"x = 1 \\ 2\n", "unexpected character after line continuation character", 7},
      {"x = f'{x!z}'\n", "f-string: invalid conversion character 'z': expected 's', 'r', or 'a'",
       9},
      {"x = f'{}'\n", "f-string: valid expression required before '}'", 7},
      {"x = f'}'\n", "f-string: single '}' is not allowed", 6},
      {"x = f'{x:{y:{z:{w}}}}'\n", "f-string: expressions nested too deeply", 15},
      {"x = 'a' b'b'\n", "cannot mix bytes and nonbytes literals", 4},
      {"f() = 1\n", "cannot assign to function call", 0},
      {"del a + b\n", "invalid syntax. Got unexpected token '+'", 6},
      {"a, b: int\n", "only single target (not tuple) can be annotated", 0},
      {"try:\n    pass\n", "expected 'except' or 'finally' block", 14},
      {"x = (1,\n", "'(' was never closed", 4},
      {"def f(:\n    pass\n", "invalid syntax. Got unexpected token ':'", 6},
      {"f(a b\nx = 1\n", "'(' was never closed", 1},
      {"x = 5 if y\n", "expected 'else' after 'if' expression", 4},
      {"print 'x'\n", "invalid syntax. Got unexpected token 'x'", 6},
  };
  for (const ErrorCase& c : cases) {
    auto tree = parse_module(c.source);
    // This has to come before error() is read. A failed assertion leaves the whole test, so the
    // cases after a wrongly accepted source are not tried.
    ASSERT_FALSE(tree.ok()) << c.source;
    EXPECT_EQ(tree.error().message, c.message) << c.source;
    EXPECT_EQ(tree.error().offset, c.offset) << c.source;
  }
}

TEST(Parser, LexicalErrorsAndParserErrorsInSourceOrder) {
  // A generic syntax error gives way to a lexical error further on, as in CPython.
  auto a = parse_module("x = = 1\ny = 'unterminated\n");
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().message, "unterminated string literal (detected at line 2)");
  // A specific error before the lexical error stands.
  auto b = parse_module("def f(a=1, b): pass\ny = 'unterminated\n");
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().message, "non-default argument follows default argument");
  // A lexical error after a complete statement still fails the module.
  auto c = parse_module("x = 1\n'abc\n");
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().message, "unterminated string literal (detected at line 2)");
  EXPECT_EQ(c.error().offset, 6u);
}

TEST(Parser, ExpressionMode) {
  auto one = parse_expression("a + 1");
  ASSERT_TRUE(one.ok());
  ASSERT_NE(one.value().expression(), nullptr);
  EXPECT_EQ(one.value().expression()->kind, NodeKind::BinOp);
  // A tree from parse_expression answers module() with null, so code that handles both modes must
  // check the pointer before following it.
  EXPECT_EQ(one.value().module(), nullptr);

  auto tuple = parse_expression("(1, 2), [3]\n\n");
  ASSERT_TRUE(tuple.ok());
  EXPECT_EQ(tuple.value().expression()->kind, NodeKind::Tuple);
  // The end is exclusive and leaves out the trailing line breaks: the last "]" is at 10, so the
  // end is 11 although the source has 13 characters.
  EXPECT_EQ(tuple.value().expression()->end, 11u);

  // Once a whole expression has been read, a leftover token is called extraneous, which is why "x
  // = 1" complains about Equal. "*a" already fails at its first token and gets the general
  // message.
  const std::pair<const char*, const char*> errors[] = {
      {"1 2", "Got extraneous token: Int { value: 2 }"},
      {"a b", "Got extraneous token: Name { name: \"b\" }"},
      {"", "Got unexpected EOF"},
      {"x = 1", "Got extraneous token: Equal"},
      {"*a", "invalid syntax. Got unexpected token '*'"},
  };
  for (const auto& [source, message] : errors) {
    auto r = parse_expression(source);
    ASSERT_FALSE(r.ok()) << source;
    EXPECT_EQ(r.error().message, message) << source;
  }
}

std::string repeat(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// The longest chains CPython 3.12 itself parses.
const std::pair<const char*, std::string> kDeepestValid[] = {
    {"elif", "if a:\n    pass\n" + repeat("elif a:\n    pass\n", 2991)},
    {"operators", "x = a" + repeat(" + a", 2991) + "\n"},
    {"attributes", "x = a" + repeat(".b", 2991) + "\n"},
    {"calls", "x = a" + repeat("()", 2991) + "\n"},
    {"subscripts", "x = a" + repeat("[0]", 2991) + "\n"},
    {"method calls", "x = a" + repeat(".b()", 1495) + "\n"},
    {"unary minus", repeat("-", 2991) + "1\n"},
    {"not", repeat("not ", 2991) + "a\n"},
    {"conditionals", "x = " + repeat("a if b else ", 2991) + "c\n"},
    {"powers", "x = a" + repeat(" ** a", 2984) + "\n"},
    {"lambdas", repeat("lambda: ", 2984) + "0\n"},
    {"parentheses", repeat("(", 199) + "1" + repeat(")", 199) + "\n"},
};

TEST(Parser, NestingAsDeepAsCPythonIsAccepted) {
  for (const auto& [name, source] : kDeepestValid) {
    auto r = parse_module(source);
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error().message);
  }
  // The limit counts the module as one level: x = a + ... + a with 2,997 operators is 3,000.
  EXPECT_TRUE(parse_module("x = a" + repeat(" + a", 2997) + "\n").ok());
  // One operator more makes 3,001 levels by the count above. With the check before it, this fixes
  // the limit exactly: moving it by one in either direction fails the test.
  auto over = parse_module("x = a" + repeat(" + a", 2998) + "\n");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "too many nested expressions or blocks (more than 3000 levels)");
}

TEST(Parser, DeeperNestingIsASyntaxError) {
  const std::string too_deep = "too many nested expressions or blocks (more than 3000 levels)";
  // The chains nest in different ways: "+" and the postfix forms deepen the tree on the left, "**"
  // and the prefix forms on the right, and elif nests statements. They must all end at the same
  // limit with the same message.
  const std::string cases[] = {
      repeat("-", 100000) + "1\n",       repeat("~", 5000) + "1\n",
      repeat("not ", 5000) + "a\n",      repeat("lambda: ", 10000) + "0\n",
      "a" + repeat(".b", 100000) + "\n", "x = a" + repeat(" + a", 100000) + "\n",
      "a" + repeat("()", 20000) + "\n",  repeat("a if b else ", 5000) + "c\n",
      repeat("a ** ", 300000) + "b\n",   "if a:\n    pass\n" + repeat("elif a:\n    pass\n", 5000),
  };
  for (const std::string& source : cases) {
    auto r = parse_module(source);
    // Failure output is cut to 40 characters because the longest source, the "**" chain, has 1.5
    // million.
    ASSERT_FALSE(r.ok()) << source.substr(0, 40);
    EXPECT_EQ(r.error().message, too_deep) << source.substr(0, 40);
  }
  // Brackets are bounded by the tokenizer first.
  auto parens = parse_module(std::string(4 * 1024 * 1024, '(') + "\n");
  ASSERT_FALSE(parens.ok());
  EXPECT_EQ(parens.error().message, "too many nested parentheses");
}

using testing::on_thread_with_stack;

TEST(Parser, SmallStackEndsInASyntaxErrorNotACrash) {
  const std::string stack_error = "too many nested expressions or blocks for the parser's stack";
  for (const auto& [name, source] : kDeepestValid) {
    // The result is built on the other thread and read on this one, so it starts empty and is
    // filled by emplace. The reads below rely on on_thread_with_stack returning only after the
    // callable has run.
    std::optional<Result<SyntaxTree, SyntaxError>> small;
    on_thread_with_stack(256 * 1024,
                         [&, &source = source] { small.emplace(parse_module(source)); });
    ASSERT_TRUE(small.has_value()) << name;
    // Both outcomes are accepted, because the stack needed per level depends on the build. A crash
    // or a different message is not.
    if (!small->ok()) {
      EXPECT_EQ(small->error().message, stack_error) << name;
    }
  }
  // Chained lambdas take about 1 MiB of stack even in an optimized build.
  const std::string lambdas = repeat("lambda: ", 2984) + "0\n";
  std::optional<Result<SyntaxTree, SyntaxError>> small;
  on_thread_with_stack(256 * 1024, [&] { small.emplace(parse_module(lambdas)); });
  ASSERT_FALSE(small->ok());
  EXPECT_EQ(small->error().message, stack_error);
  std::optional<Result<SyntaxTree, SyntaxError>> large;
  // The same source is accepted once the stack is large enough, so the refusal above came from the
  // stack and not from the fixed limit of 3,000 levels.
  on_thread_with_stack(64 * 1024 * 1024, [&] { large.emplace(parse_module(lambdas)); });
  EXPECT_TRUE(large->ok());
}

TEST(Parser, TreeApi) {
  std::string source = "def f(a, b=1, *c, d, e=2, **g):\n    return a\n";
  auto tree = parse_module(source);
  ASSERT_TRUE(tree.ok());
  const Module* module = tree.value().module();
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(module->body.size(), 1u);
  // node_as gives null when the kind does not match, as for ClassDef below, but it also accepts a
  // base such as Stmt.
  const FunctionDef* f = node_as<FunctionDef>(module->body[0]);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(node_as<ClassDef>(module->body[0]), nullptr);
  EXPECT_NE(node_as<Stmt>(module->body[0]), nullptr);
  EXPECT_FALSE(f->is_async());
  EXPECT_EQ(f->name, "f");
  EXPECT_EQ(f->start, 0u);
  // The final line break is not part of the function, so its end lies just after "return a".
  EXPECT_EQ(f->end, source.size() - 1);

  // Children come in source order: parameters interleaved with their defaults.
  std::vector<const Node*> children;
  append_children(f->args, children);
  std::vector<std::string> kinds;
  for (const Node* c : children) kinds.emplace_back(node_kind_name(c->kind));
  // In source order these are a, b, 1, c, d, e, 2 and g: a default follows its own parameter, and
  // the stars leave no node.
  EXPECT_EQ(kinds, (std::vector<std::string>{"arg", "arg", "Constant", "arg", "arg", "arg",
                                             "Constant", "arg"}));
  for (std::size_t i = 1; i < children.size(); ++i)
    EXPECT_LT(children[i - 1]->start, children[i]->start);
  EXPECT_GT(tree.value().memory_used(), 0u);
}

TEST(Parser, ConstantsKeepExactValues) {
  auto tree = parse_module(
      "x = 0xFFFFFFFFFFFFFFFFFF, 18446744073709551615, 1.5e300, 2j, b'\\x00\\xff', '\\ud800'\n");
  ASSERT_TRUE(tree.ok());
  const auto* assign = node_as<Assign>(tree.value().module()->body[0]);
  ASSERT_NE(assign, nullptr);
  const auto* tuple = node_as<Sequence>(assign->value);
  ASSERT_NE(tuple, nullptr);
  auto constant = [&](std::size_t i) { return node_as<Constant>(tuple->elts[i]); };
  // Eighteen hex digits F make 2^72 - 1, too large for a 64-bit field, so big_int is set and the
  // value is read as decimal text. The next constant, 2^64 - 1, is the largest that still fits
  // int_value.
  EXPECT_TRUE(constant(0)->big_int);
  EXPECT_EQ(constant_int_decimal(*constant(0)), "4722366482869645213695");
  EXPECT_FALSE(constant(1)->big_int);
  EXPECT_EQ(constant(1)->int_value, 18446744073709551615ULL);
  EXPECT_EQ(constant(2)->float_value, 1.5e300);
  EXPECT_EQ(constant(3)->value_kind, ConstantKind::Complex);
  EXPECT_EQ(constant(3)->float_value, 2.0);
  // The length is given explicitly because the text begins with a zero byte, where a plain C
  // string would end.
  EXPECT_EQ(constant(4)->text, std::string_view("\x00\xff", 2));
  // A lone surrogate has no valid UTF-8 form, so it is kept as the three bytes that the UTF-8 bit
  // pattern gives for U+D800.
  EXPECT_EQ(constant(5)->text, "\xed\xa0\x80");
}

// The int or float an expression of constants and minus signs stands for: the bare int, the
// int under minus signs, the float under minus signs.
TEST(Parser, ConstantNumbers) {
  using Int = std::optional<std::int64_t>;
  using Float = std::optional<double>;
  struct Case {
    const char* text;
    Int bare;
    // Each minus sign flips the value, so "--4" gives 4 and "-(-(-4))" gives -4. A plus or a tilde
    // in the expression leaves it empty, and so does a bool.
    Int signed_int;
    // Ints are not converted: "4" leaves this empty, while "4.0" fills it without needing a sign.
    Float signed_float;
  };
  const Case cases[] = {
      {"4", 4, 4, std::nullopt},
      {"-4", std::nullopt, -4, std::nullopt},
      {"--4", std::nullopt, 4, std::nullopt},
      {"-(-(-4))", std::nullopt, -4, std::nullopt},
      {"+4", std::nullopt, std::nullopt, std::nullopt},
      {"-+4", std::nullopt, std::nullopt, std::nullopt},
      {"~4", std::nullopt, std::nullopt, std::nullopt},
      {"9223372036854775807", INT64_MAX, INT64_MAX, std::nullopt},
      {"-9223372036854775807", std::nullopt, -INT64_MAX, std::nullopt},
      // Beyond the positive range even where the negation would fit.
      {"9223372036854775808", std::nullopt, std::nullopt, std::nullopt},
      {"-9223372036854775808", std::nullopt, std::nullopt, std::nullopt},
      {"99999999999999999999999", std::nullopt, std::nullopt, std::nullopt},
      {"True", std::nullopt, std::nullopt, std::nullopt},
      {"-False", std::nullopt, std::nullopt, std::nullopt},
      {"4.0", std::nullopt, std::nullopt, 4.0},
      {"-2.5", std::nullopt, std::nullopt, -2.5},
      {"--2.5", std::nullopt, std::nullopt, 2.5},
      {"-1e999", std::nullopt, std::nullopt, -std::numeric_limits<double>::infinity()},
      {"2j", std::nullopt, std::nullopt, std::nullopt},
      {"'4'", std::nullopt, std::nullopt, std::nullopt},
      {"n", std::nullopt, std::nullopt, std::nullopt},
      {"-n", std::nullopt, std::nullopt, std::nullopt},
      {"(-1, 4)", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto tree = parse_expression(c.text);
    ASSERT_TRUE(tree) << c.text;
    const Expr& expression = *tree->expression();
    EXPECT_EQ(int_constant_value(expression), c.bare) << c.text;
    EXPECT_EQ(signed_int_constant_value(expression), c.signed_int) << c.text;
    EXPECT_EQ(signed_float_constant_value(expression), c.signed_float) << c.text;
  }
}

TEST(Parser, CrLfAndCrLineBreaks) {
  std::string crlf = "if x:\r\n    y = '''a\r\nb'''\r\n";
  auto tree = parse_module(crlf);
  ASSERT_TRUE(tree.ok());
  std::string dump = ast_dump(tree.value().root(), crlf);
  EXPECT_NE(
      dump.find("Constant(value='a\\nb', lineno=2, col_offset=8, end_lineno=3, end_col_offset=4)"),
      std::string::npos)
      << dump;
  std::string cr = "x = 1\ry = 2\r";
  auto tree2 = parse_module(cr);
  ASSERT_TRUE(tree2.ok());
  EXPECT_EQ(tree2.value().module()->body.size(), 2u);
}

}  // namespace
}  // namespace vesk::python

namespace vesk::python {
namespace {

// Inputs found by fuzzing: each must simply finish, accepted or refused.
TEST(Parser, FuzzRegressionsFinish) {
  std::filesystem::path dir = std::filesystem::path(VESK_TEST_DATA) / "regressions";
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    (void)parse_module(text);
    (void)parse_expression(text);
    (void)tokenize(text);
    ++count;
  }
  // Without this check an empty directory would pass with nothing parsed.
  EXPECT_GT(count, 0u);
}

// Soft keywords are decided while the parser reads ahead; a "match" line longer than any
// read-ahead must still be read to its end.
TEST(Parser, LongSoftKeywordLines) {
  std::string long_match = "match x";
  // The colon that makes this a match statement comes only after 3,000 more names, so a short
  // prefix cannot settle the question.
  for (int i = 0; i < 3000; ++i) long_match += ", x";
  long_match += ":\n    case _:\n        pass\n";
  auto a = parse_module(long_match);
  ASSERT_TRUE(a.ok()) << a.error().message;
  EXPECT_EQ(a.value().module()->body[0]->kind, NodeKind::Match);

  // Line breaks inside the brackets do not end the statement, and no colon follows the closing
  // one, so this stays a call to a function named match.
  std::string long_name = "match(";
  for (int i = 0; i < 3000; ++i) long_name += "x,\n";
  long_name += ")\n";
  auto b = parse_module(long_name);
  ASSERT_TRUE(b.ok()) << b.error().message;
  EXPECT_EQ(b.value().module()->body[0]->kind, NodeKind::Expr);

  // A name after "type" makes an alias, an equals sign an assignment to a variable called type.
  // Each pass adds two statements, so the last pair sits at indexes 5998 and 5999.
  std::string types;
  for (int i = 0; i < 3000; ++i) types += "type T = int\ntype = 1\n";
  auto c = parse_module(types);
  ASSERT_TRUE(c.ok()) << c.error().message;
  EXPECT_EQ(c.value().module()->body[5998]->kind, NodeKind::TypeAlias);
  EXPECT_EQ(c.value().module()->body[5999]->kind, NodeKind::Assign);
}

}  // namespace
}  // namespace vesk::python
