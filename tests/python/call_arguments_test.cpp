// Which argument a call of the syntax tree passes for a parameter taken by keyword "k" or at
// position 1: the keyword first, then the position, a splat or a `**` mapping either hiding the
// argument (argument_for) or not (as written).

#include <gtest/gtest.h>

#include <string>

#include "python/ast.hpp"
#include "python/call_arguments.hpp"
#include "python/parser.hpp"

namespace vesk::python {
namespace {

TEST(CallArguments, KeywordThenPositionUnderSplats) {
  struct Case {
    const char* call;
    const char* passed;      // argument_for's expression; "?" unknown, "" nothing
    const char* as_written;  // argument_as_written's expression; "" nothing
  };
  const Case cases[] = {
      {"f(a, b)", "b", "b"},
      {"f(a, b, k=c)", "c", "c"},
      {"f(a)", "", ""},
      {"f(a, b, *xs)", "b", "b"},
      {"f(*xs, b)", "?", "b"},
      {"f(a, *xs)", "?", "*xs"},
      {"f(*xs, k=c)", "c", "c"},
      {"f(a, **kw)", "?", ""},
      {"f(a, b, **kw)", "b", "b"},
      {"f(a, **kw, k=c)", "c", "c"},
  };
  for (const Case& c : cases) {
    const std::string text = c.call;
    auto tree = parse_expression(text);
    ASSERT_TRUE(tree) << text;
    const auto* call = node_as<Call>(tree->expression());
    ASSERT_NE(call, nullptr) << text;
    const auto source = [&](const Expr* e) {
      return e == nullptr ? std::string() : text.substr(e->start, e->end - e->start);
    };
    const PassedArgument passed = argument_for(*call, "k", 1);
    EXPECT_EQ(passed.unknown ? "?" : source(passed.value), c.passed) << text;
    EXPECT_FALSE(passed.unknown && passed.value != nullptr) << text;
    EXPECT_EQ(source(argument_as_written(*call, "k", 1)), c.as_written) << text;
  }
}

}  // namespace
}  // namespace vesk::python
