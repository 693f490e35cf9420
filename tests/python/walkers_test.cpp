/*
 * Checks which nodes the tree walkers and statement_expressions visit, and in what order. Helpers
 * at the top turn each visit into a label of kind and source text, such as "Name:a", so an
 * expected walk is a plain list of strings. The statement tests cover nested lists, function depth
 * and yields, and the expression tests set the full walk against the one that stays within a
 * single evaluation. The last test bypasses the parser and walks trees built in memory, 200,000
 * levels deep.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "python/walkers.hpp"
#include "support/syntax.hpp"
#include "support/synthetic.hpp"

namespace vesk {
namespace {

using testing::parse;
using testing::Parsed;
using Labels = std::vector<std::string>;

Labels statement_labels(const Parsed& p) {
  Labels out;
  // A label holds the full source text of its statement, nested lines included, so for compound
  // statements the tests pass the result through first_lines.
  util::walk_statements(p.body(), [&](const python::Stmt& s) { out.push_back(p.label(s)); });
  return out;
}

// First line of each visited statement, with its depth.
Labels depth_labels(const Parsed& p, std::uint32_t start) {
  Labels out;
  util::walk_statements_with_function_depth(
      p.body(), start, [&](const python::Stmt& s, std::uint32_t d) {
        std::string text = p.label(s);
        // For a one-line statement find returns npos and substr keeps the whole text. A nested
        // assignment then reads "Assign:b = 2@1", with the depth after the "@".
        out.push_back(text.substr(0, text.find('\n')) + "@" + std::to_string(d));
      });
  return out;
}

Labels expression_labels(const Parsed& p, bool same_scope) {
  Labels out;
  // The cast is unchecked, so the parsed source must be an expression statement. The walk starts
  // at its value, and the statement itself gets no label.
  const auto& e = *static_cast<const python::ExprStmt&>(p.stmt()).value;
  auto visit = [&](const python::Expr& x) { out.push_back(p.label(x)); };
  if (same_scope) {
    util::walk_expression_same_scope(e, visit);
  } else {
    util::walk_expression(e, visit);
  }
  return out;
}

Labels statement_expression_labels(const Parsed& p) {
  Labels out;
  // Only the expressions the function returns are labelled, without going into them: f(x) gives
  // "Call:f(x)" but no "Name:f".
  for (const python::Expr* e : util::statement_expressions(p.stmt())) out.push_back(p.label(*e));
  return out;
}

// First line of a label, so compound statements stay readable in expectations.
Labels first_lines(Labels labels) {
  // The labels were passed by value, so they can be cut in place without changing the caller's
  // list.
  for (auto& l : labels) l = l.substr(0, l.find('\n'));
  return labels;
}

TEST(WalkStatements, NestedListsInOrder) {
  auto p = parse(
      "try:\n    a = 1\nexcept E:\n    b = 2\nexcept F:\n    c = 3\nelse:\n    d = 4\nfinally:\n   "
      " e = 5\n"
      "for i in x:\n    f = 6\nelse:\n    g = 7\n"
      "if t:\n    h = 8\nelif u:\n    i = 9\nelse:\n    j = 10\n"
      "match s:\n    case 1:\n        k = 11\n    case _:\n        l = 12\n"
      "with m as n:\n    o = 13\n"
      "class C:\n    def f(self):\n        p = 14\n"
      "while w:\n    q = 15\nelse:\n    r = 16\n");
  // Except handlers and match cases are not statements, so they leave no label and their bodies
  // follow one another directly. An elif is an If of its own inside the else list of the one
  // before it, hence "If:elif u:" after the first branch.
  EXPECT_EQ(first_lines(statement_labels(p)),
            (Labels{"Try:try:",        "Assign:a = 1",      "Assign:b = 2",
                    "Assign:c = 3",    "Assign:d = 4",      "Assign:e = 5",
                    "For:for i in x:", "Assign:f = 6",      "Assign:g = 7",
                    "If:if t:",        "Assign:h = 8",      "If:elif u:",
                    "Assign:i = 9",    "Assign:j = 10",     "Match:match s:",
                    "Assign:k = 11",   "Assign:l = 12",     "With:with m as n:",
                    "Assign:o = 13",   "ClassDef:class C:", "FunctionDef:def f(self):",
                    "Assign:p = 14",   "While:while w:",    "Assign:q = 15",
                    "Assign:r = 16"}));
}

TEST(WalkStatements, ExceptStarAndAsyncForms) {
  auto p = parse(
      "async def f():\n    async for a in b:\n        c = 1\n    async with d:\n        e = 2\n"
      "try:\n    g = 3\nexcept* E:\n    h = 4\n");
  // The async forms and except* have kinds of their own, and a walker that knew only the plain
  // kinds would lose their bodies c, e, g and h.
  EXPECT_EQ(first_lines(statement_labels(p)),
            (Labels{"AsyncFunctionDef:async def f():", "AsyncFor:async for a in b:", "Assign:c = 1",
                    "AsyncWith:async with d:", "Assign:e = 2", "TryStar:try:", "Assign:g = 3",
                    "Assign:h = 4"}));
}

// Each top-level statement's nested lists, a list as the first lines of its statements ("-"
// for an empty one); a def or class body is a scope of its own and not among them.
TEST(ForEachNestedList, ListsOfEachCompoundStatement) {
  auto p = parse(
      "try:\n    a = 1\nexcept E:\n    b = 2\nelse:\n    c = 3\nfinally:\n    d = 4\n"
      "try:\n    e = 5\nexcept* E:\n    f = 6\n"
      "for i in x:\n    g = 7\n"
      "async for i in x:\n    h = 8\nelse:\n    i = 9\n"
      "while w:\n    j = 10\n"
      "if t:\n    k = 11\nelif u:\n    l = 12\n"
      "async with m:\n    n = 13\n"
      "match s:\n    case 1:\n        o = 14\n    case _:\n        p = 15\n"
      "def f():\n    q = 16\n"
      "class C:\n    r = 17\n"
      "s = 18\n");
  Labels out;
  for (const python::Stmt* statement : p.body()) {
    std::string lists;
    // The callback runs once per list, not once per statement, so its calls show how the lists are
    // divided and which of them are empty.
    util::for_each_nested_list(*statement, [&](const python::NodeList<python::Stmt>& list) {
      lists += " [";
      for (const python::Stmt* s : list) lists += first_lines({p.label(*s)})[0] + ";";
      lists += list.empty() ? "-]" : "]";
    });
    out.push_back(first_lines({p.label(*statement)})[0] + lists);
  }
  // A missing else or finally still produces a call with an empty list, as the two "[-]" of the
  // except* statement show. With has no such second list. The walk stops one level down: the elif
  // appears as a member of the else list, but its own body, l = 12, does not.
  EXPECT_EQ(out, (Labels{
                     "Try:try: [Assign:a = 1;] [Assign:b = 2;] [Assign:c = 3;] [Assign:d = 4;]",
                     "TryStar:try: [Assign:e = 5;] [Assign:f = 6;] [-] [-]",
                     "For:for i in x: [Assign:g = 7;] [-]",
                     "AsyncFor:async for i in x: [Assign:h = 8;] [Assign:i = 9;]",
                     "While:while w: [Assign:j = 10;] [-]",
                     "If:if t: [Assign:k = 11;] [If:elif u:;]",
                     "AsyncWith:async with m: [Assign:n = 13;]",
                     "Match:match s: [Assign:o = 14;] [Assign:p = 15;]",
                     "FunctionDef:def f():",
                     "ClassDef:class C:",
                     "Assign:s = 18",
                 }));
}

TEST(WalkStatementsWithFunctionDepth, CountsFunctionBodiesAndSkipsClassBodies) {
  auto p = parse(
      "for i in x:\n    a = 1\n"
      "def f():\n    b = 2\n    def g():\n        c = 3\n    while t:\n        d = 4\n"
      "class C:\n    def m(self):\n        e = 5\n"
      "async def h():\n    if t:\n        f = 6\n");
  // A def carries the depth of the code around it and only its body is one deeper: g is at 1 and c
  // = 3 at 2. Loops and ifs add nothing. The class is visited but its body is not, so m and e = 5
  // are absent.
  EXPECT_EQ(depth_labels(p, 0),
            (Labels{"For:for i in x:@0", "Assign:a = 1@0", "FunctionDef:def f():@0",
                    "Assign:b = 2@1", "FunctionDef:def g():@1", "Assign:c = 3@2",
                    "While:while t:@1", "Assign:d = 4@1", "ClassDef:class C:@0",
                    "AsyncFunctionDef:async def h():@0", "If:if t:@1", "Assign:f = 6@1"}));
  // The caller's starting depth carries through.
  EXPECT_EQ(depth_labels(parse("def f():\n    x = 1\n"), 5),
            (Labels{"FunctionDef:def f():@5", "Assign:x = 1@6"}));
}

// A module's body stands in for a def's: only its own scope counts, nested lists included.
TEST(Yields, OnlyTheBodysOwnScope) {
  // A parameter default is evaluated by the code that runs the def, not by the new function, so
  // "def g(d=(yield))" counts while a yield in the body of g does not.
  const std::pair<const char*, bool> cases[] = {
      {"x = yield 1\n", true},
      {"for i in x:\n    pass\nelse:\n    yield from y\n", true},
      {"try:\n    pass\nexcept E:\n    pass\nfinally:\n    (yield)\n", true},
      {"with a:\n    if t:\n        pass\n    else:\n        yield\n", true},
      {"match v:\n    case 1:\n        yield v\n", true},
      {"def g(d=(yield)):\n    pass\n", true},
      {"def g():\n    yield 1\n", false},
      {"class C:\n    def m(self):\n        yield 1\n", false},
      {"x = 1\nwhile t:\n    x = x + 1\n", false},
  };
  for (const auto& [source, expected] : cases) {
    // The source is streamed as the only sign of which case failed.
    EXPECT_EQ(util::yields(parse(source).body()), expected) << source;
  }
}

TEST(StatementExpressions, PerStatementKind) {
  // The order is fixed per kind: decorators before defaults or bases, a loop target before its
  // iterable, a match subject before its guards. Left out are annotations, match patterns, the
  // exception types of a try and the value of a type alias. Nested statements are left out too, so
  // "if c" with an elif on d gives only c.
  const std::vector<std::pair<std::string, Labels>> cases = {
      {"@d1\n@d2(x)\ndef f(a, b=1, /, c=2, *args, d, e=3, **kw) -> R: pass\n",
       {"Name:d1", "Call:d2(x)", "Constant:1", "Constant:2", "Constant:3"}},
      {"def f(a: int, b, *, c): pass\n", {}},
      {"@dec\nclass C(B1, B2, metaclass=M, **kw): pass\n",
       {"Name:dec", "Name:B1", "Name:B2", "Name:M", "Name:kw"}},
      {"return x\n", {"Name:x"}},
      {"return\n", {}},
      {"del a, b[0]\n", {"Name:a", "Subscript:b[0]"}},
      {"a = b = f()\n", {"Name:a", "Name:b", "Call:f()"}},
      {"a += 1\n", {"Name:a", "Constant:1"}},
      {"x: int = 5\n", {"Name:x", "Constant:5"}},
      {"x: int\n", {"Name:x"}},
      {"for t in it:\n    y = 1\n", {"Name:t", "Name:it"}},
      {"while c:\n    y = 1\n", {"Name:c"}},
      {"if c:\n    y = 1\nelif d:\n    z = 2\n", {"Name:c"}},
      {"with a as b, c:\n    y = 1\n", {"Name:a", "Name:b", "Name:c"}},
      {"match s:\n    case 1 if g1:\n        pass\n    case 2:\n        pass\n    case _ if g2:\n  "
       "      pass\n",
       {"Name:s", "Name:g1", "Name:g2"}},
      {"raise E from c\n", {"Name:E", "Name:c"}},
      {"raise\n", {}},
      {"assert t, m\n", {"Name:t", "Name:m"}},
      {"f(x)\n", {"Call:f(x)"}},
      {"type A = int\n", {}},
      {"try:\n    a = 1\nexcept E:\n    pass\n", {}},
      {"import a\n", {}},
      {"from a import b\n", {}},
      {"global g\n", {}},
      {"pass\n", {}},
  };
  for (const auto& [source, expected] : cases) {
    EXPECT_EQ(statement_expression_labels(parse(source)), expected) << source;
  }
  // break, continue and nonlocal need an enclosing statement.
  auto loop = parse("while 1:\n    break\n    continue\ndef f():\n    nonlocal n\n");
  // The casts follow the source above, where statement 0 is the while loop and statement 1 the
  // def. Reordering that text means changing them as well.
  const auto& body = static_cast<const python::While&>(loop.stmt(0)).body;
  EXPECT_TRUE(util::statement_expressions(*body[0]).empty());
  EXPECT_TRUE(util::statement_expressions(*body[1]).empty());
  EXPECT_TRUE(
      util::statement_expressions(*static_cast<const python::FunctionDef&>(loop.stmt(1)).body[0])
          .empty());
}

TEST(WalkExpression, PreOrderChildrenInFixedOrder) {
  // Parents come before children, but children follow the order of the node's fields, not always
  // the source. In f(a, k=b, *c, j=d, **e) the starred c comes before the keyword value b. A dict
  // gives its keys first and then its values, and **rest has no key, so rest shows up only among
  // the values. A conditional gives its test first.
  const std::vector<std::pair<std::string, Labels>> cases = {
      {"f(a, k=b, *c, j=d, **e)\n",
       {"Call:f(a, k=b, *c, j=d, **e)", "Name:f", "Name:a", "Starred:*c", "Name:c", "Name:b",
        "Name:d", "Name:e"}},
      {"{a: 1, **rest, b: 2}\n",
       {"Dict:{a: 1, **rest, b: 2}", "Name:a", "Name:b", "Constant:1", "Name:rest", "Constant:2"}},
      {"lambda x=g(), *, y=k(): h()\n",
       {"Lambda:lambda x=g(), *, y=k(): h()", "Call:g()", "Name:g", "Call:k()", "Name:k",
        "Call:h()", "Name:h"}},
      {"a or f()\n", {"BoolOp:a or f()", "Name:a", "Call:f()", "Name:f"}},
      {"b if t else c\n", {"IfExp:b if t else c", "Name:t", "Name:b", "Name:c"}},
      {"(n := v + 1)\n", {"NamedExpr:n := v + 1", "Name:n", "BinOp:v + 1", "Name:v", "Constant:1"}},
      {"[e for t in it if c1 if c2 for u in t]\n",
       {"ListComp:[e for t in it if c1 if c2 for u in t]", "Name:e", "Name:t", "Name:it", "Name:c1",
        "Name:c2", "Name:u", "Name:t"}},
      {"{k: v for k in d}\n",
       {"DictComp:{k: v for k in d}", "Name:k", "Name:v", "Name:k", "Name:d"}},
      {"a < b < c\n", {"Compare:a < b < c", "Name:a", "Name:b", "Name:c"}},
      {"x.y[1:2:3]\n",
       {"Subscript:x.y[1:2:3]", "Attribute:x.y", "Name:x", "Slice:1:2:3", "Constant:1",
        "Constant:2", "Constant:3"}},
      {"x[::s]\n", {"Subscript:x[::s]", "Name:x", "Slice:::s", "Name:s"}},
      {"f'{v!r:>{w}}'\n",
       {"JoinedStr:f'{v!r:>{w}}'", "FormattedValue:{v!r:>{w}}", "Name:v", "JoinedStr::>{w}",
        "Constant:>", "FormattedValue:{w}", "Name:w", "Constant:"}},
      {"-a\n", {"UnaryOp:-a", "Name:a"}},
      {"[a, *b]\n", {"List:[a, *b]", "Name:a", "Starred:*b", "Name:b"}},
      {"{a, b}\n", {"Set:{a, b}", "Name:a", "Name:b"}},
      {"(a, b)\n", {"Tuple:(a, b)", "Name:a", "Name:b"}},
  };
  for (const auto& [source, expected] : cases) {
    EXPECT_EQ(expression_labels(parse(source), false), expected) << source;
  }
}

TEST(WalkExpression, YieldAndAwaitOperands) {
  auto p = parse("async def f():\n    await g(x)\n    yield\n    yield y\n    z = yield from w\n");
  // An async def is stored as a FunctionDef as well, so this cast fits. The indexes below follow
  // the four lines of its body.
  const auto& body = static_cast<const python::FunctionDef&>(p.stmt()).body;
  auto labels = [&](const python::Expr& e) {
    Labels out;
    util::walk_expression(e, [&](const python::Expr& x) { out.push_back(p.label(x)); });
    return out;
  };
  EXPECT_EQ(labels(*static_cast<const python::ExprStmt*>(body[0])->value),
            (Labels{"Await:await g(x)", "Call:g(x)", "Name:g", "Name:x"}));
  EXPECT_EQ(labels(*static_cast<const python::ExprStmt*>(body[1])->value), (Labels{"Yield:yield"}));
  EXPECT_EQ(labels(*static_cast<const python::ExprStmt*>(body[2])->value),
            (Labels{"Yield:yield y", "Name:y"}));
  // The walk starts at the assigned value, so the target z is not among the labels.
  EXPECT_EQ(labels(*static_cast<const python::Assign*>(body[3])->value),
            (Labels{"YieldFrom:yield from w", "Name:w"}));
}

TEST(WalkExpressionSameScope, StaysWithinOneEvaluation) {
  // The walk enters only what is sure to run with the expression: the first operand of "and" or
  // "or", and the test of a conditional. Lambdas and comprehensions are visited as single nodes
  // and not entered, so even the default g() is missing. A chained comparison is walked in full,
  // including the g() that Python skips when the first comparison is false.
  const std::vector<std::pair<std::string, Labels>> cases = {
      {"a or f()\n", {"BoolOp:a or f()", "Name:a"}},
      {"g() and b and c\n", {"BoolOp:g() and b and c", "Call:g()", "Name:g"}},
      {"b if t() else c\n", {"IfExp:b if t() else c", "Call:t()", "Name:t"}},
      {"lambda x=g(): h()\n", {"Lambda:lambda x=g(): h()"}},
      {"f([e for e in it], {k: v for k in d}, (g for g in h), {s for s in t})\n",
       {"Call:f([e for e in it], {k: v for k in d}, (g for g in h), {s for s in t})", "Name:f",
        "ListComp:[e for e in it]", "DictComp:{k: v for k in d}", "GeneratorExp:(g for g in h)",
        "SetComp:{s for s in t}"}},
      {"a < f() < g()\n",
       {"Compare:a < f() < g()", "Name:a", "Call:f()", "Name:f", "Call:g()", "Name:g"}},
      {"o.m(x, k=y)\n", {"Call:o.m(x, k=y)", "Attribute:o.m", "Name:o", "Name:x", "Name:y"}},
  };
  for (const auto& [source, expected] : cases) {
    EXPECT_EQ(expression_labels(parse(source), true), expected) << source;
  }
}

// Trees far deeper than any call stack survives recursively.
TEST(Walkers, DeepTreesStayOffTheCallStack) {
  // The parser refuses nesting beyond 3,000 levels, so trees this deep have to be built directly.
  // Both trees come from this object, which lives until the end of the test.
  testing::SyntheticTree tree;
  constexpr std::uint32_t kDepth = 200000;

  const python::Module* chain = tree.elif_chain(kDepth);
  std::size_t statements = 0;
  util::walk_statements(chain->body, [&](const python::Stmt&) { ++statements; });
  EXPECT_EQ(statements, 2u * kDepth);  // every if and its pass
  std::size_t depth_statements = 0;
  util::walk_statements_with_function_depth(chain->body, 0,
                                            [&](const python::Stmt&, std::uint32_t d) {
                                              // An elif chain nests statements but no functions,
                                              // so the depth has to stay at its starting value
                                              // through all 200,000 levels.
                                              EXPECT_EQ(d, 0u);
                                              ++depth_statements;
                                            });
  EXPECT_EQ(depth_statements, 2u * kDepth);

  const python::Expr* sum = tree.binop_chain(kDepth);
  std::size_t nodes = 0;
  util::walk_expression(*sum, [&](const python::Expr&) { ++nodes; });
  // A chain of 200,000 binary operators has one operand more than it has operators: 200,000 +
  // 200,001 = 400,001 nodes.
  EXPECT_EQ(nodes, 2u * kDepth + 1);
  nodes = 0;
  // Both operands of a binary operator are always evaluated, so this walk has nothing to leave out
  // and must reach the same count.
  util::walk_expression_same_scope(*sum, [&](const python::Expr&) { ++nodes; });
  EXPECT_EQ(nodes, 2u * kDepth + 1);
}

}  // namespace
}  // namespace vesk
