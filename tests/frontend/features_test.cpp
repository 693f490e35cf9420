/*
 * Checks the gate that reports Python syntax newer than the configured target version, from
 * parsing the version text to the finished diagnostics. Most tests load a source string through
 * `load`, run it through `gate`, which flattens the findings to text, and compare them with lines
 * built by `msg`, so span, wording, order and number are checked together. The later tests call
 * the scanner directly to see its raw hits, their order and its behaviour on very deep trees. One
 * test covers the note added to parse errors that may come from `async` or `await` used as plain
 * names.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "frontend/features.hpp"
#include "source/source_file.hpp"
#include "support/synthetic.hpp"

namespace vesk {
namespace {

using frontend::features::GatedFeature;
using frontend::features::GatedSyntax;
using frontend::features::PythonVersion;
using Lines = std::vector<std::string>;

// The text is held in memory under a made-up root `/p`, which is why diagnostics are expected to
// carry the relative path `w.py`.
source::SourceFile load(const std::string& text) {
  return source::SourceFile::from_bytes(0, "/p", "/p/w.py", text);
}

// "line:column-line:column message" per finding.
Lines gate(const std::string& text, const std::string& target) {
  const auto file = load(text);
  // A source that fails to parse would yield no findings and could pass a case that expects none,
  // so the load error is reported here along with its message.
  EXPECT_FALSE(file.load_error) << text << (file.load_error ? file.load_error->message : "");
  Lines out;
  for (const auto& d : frontend::features::gate_syntax(file, target)) {
    EXPECT_EQ(d.rule_id, "MLC000");
    EXPECT_EQ(d.path, "w.py");
    // Lines and columns count from 1 and the end column is exclusive: `await x` has seven
    // characters and gives `1:1-1:8`.
    out.push_back(fmt::format("{}:{}-{}:{} {}", d.span.start.line, d.span.start.column,
                              d.span.end.line, d.span.end.column, d.message));
  }
  return out;
}

// `target` goes in as text, not as a parsed version, because the gate repeats the configured
// string unchanged.
std::string msg(std::string_view feature, int minor, std::string_view target) {
  return fmt::format("{} requires Python 3.{} but target-python is {}", feature, minor, target);
}

TEST(ParsePythonVersion, Forms) {
  using V = std::optional<PythonVersion>;
  // The form is two runs of digits with one dot between them, and leading zeros are dropped, so
  // `03.011` equals 3.11. A sign, a space, a third part or an empty part rejects the text. The
  // large numbers mark the edge of a 32-bit unsigned value: 4294967295 still fits, and 4294967296
  // must be refused instead of wrapping to 0.
  const std::vector<std::pair<std::string, V>> cases = {
      {"3.11", PythonVersion{3, 11}},
      {"03.011", PythonVersion{3, 11}},
      {"3.6", PythonVersion{3, 6}},
      {"4294967295.0", PythonVersion{4294967295u, 0}},
      {"3", std::nullopt},
      {"3.", std::nullopt},
      {".11", std::nullopt},
      {"3.11.2", std::nullopt},
      {"+3.11", std::nullopt},
      {"3.x", std::nullopt},
      {"", std::nullopt},
      {" 3.11", std::nullopt},
      {"4294967296.0", std::nullopt},
      {"3.-1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(frontend::features::parse_python_version(text), expected) << text;
  }
}

// Each feature just below its own version (one finding) and at it (none).
TEST(GateSyntax, EveryFeatureBelowAndAtItsVersion) {
  // `below` and `at` are neighbouring minor versions, so an off-by-one in a feature's version
  // fails one of the two checks.
  struct Case {
    std::string source;
    std::string below;
    std::string at;
    std::string expected;  // span and message at `below`
  };
  // Spans cover the construct and not always the token that names it. For `def f(a, b, /, c)` the
  // span `1:7-1:11` runs from `a` to the end of `b` and leaves the slash out. A type parameter
  // list is reported without its brackets, while a parenthesized `with` includes its parentheses.
  const std::vector<Case> cases = {
      {"await x\n", "3.6", "3.7",
       "1:1-1:8 " + msg("`async`/`await` syntax outside `async def`", 7, "3.6")},
      {"if (n := 10) > 5:\n    pass\n", "3.7", "3.8",
       "1:5-1:12 " + msg("assignment expression `:=`", 8, "3.7")},
      {"def f(a, b, /, c): pass\n", "3.7", "3.8",
       "1:7-1:11 " + msg("positional-only parameter marker `/`", 8, "3.7")},
      {"s = f'{x=}'\n", "3.7", "3.8",
       "1:5-1:12 " + msg("f-string self-documenting `=` expression", 8, "3.7")},
      {"@buttons[0].clicked.connect\ndef f(): pass\n", "3.8", "3.9",
       "1:1-1:10 " + msg("decorator beyond a dotted name or call", 9, "3.8")},
      {"with (open(a) as f, open(b) as g):\n    pass\n", "3.8", "3.9",
       "1:6-1:34 " + msg("parenthesized context managers with `as`", 9, "3.8")},
      {"match p:\n    case 1:\n        pass\n", "3.9", "3.10",
       "1:1-3:13 " + msg("`match` statement", 10, "3.9")},
      {"try:\n    pass\nexcept* E:\n    pass\n", "3.10", "3.11",
       "3:1-4:9 " + msg("`except*` handler", 11, "3.10")},
      {"x[*a]\n", "3.10", "3.11",
       "1:3-1:5 " + msg("unpacking `*` in a subscript or annotation", 11, "3.10")},
      {"type X = int\n", "3.11", "3.12", "1:1-1:13 " + msg("`type` alias statement", 12, "3.11")},
      {"def f[T](): pass\n", "3.11", "3.12", "1:7-1:8 " + msg("type parameter list", 12, "3.11")},
      {"s = f'{\"\\n\".join(x)}'\n", "3.11", "3.12",
       "1:5-1:22 " +
           msg("f-string expression containing a backslash, newline, or `#`", 12, "3.11")},
  };
  // Adding or dropping a row must come with a change here, so a feature cannot slip out of the
  // table unnoticed.
  ASSERT_EQ(cases.size(), 12u);
  for (const auto& c : cases) {
    // The whole list is compared, so a sample must not contain a second construct that is also too
    // new for `below`.
    EXPECT_EQ(gate(c.source, c.below), Lines{c.expected}) << c.source;
    EXPECT_EQ(gate(c.source, c.at), Lines{}) << c.source;
  }
}

TEST(GateSyntax, DiagnosticFields) {
  const auto file = load("x = (y := 1)\n");
  // `3.07` is read as 3.7, which is below the 3.8 that the walrus needs, while its spelling still
  // differs from the parsed value. That lets the message check tell the two apart.
  const auto found = frontend::features::gate_syntax(file, "3.07");
  // Stops the test here if the count is wrong, since the next line indexes the first element.
  ASSERT_EQ(found.size(), 1u);
  const rules::Diagnostic& d = found[0];
  EXPECT_EQ(d.severity, rules::Severity::Error);
  EXPECT_EQ(d.confidence, rules::Confidence::Certain);
  // The target text appears exactly as configured.
  EXPECT_EQ(d.message, "assignment expression `:=` requires Python 3.8 but target-python is 3.07");
  EXPECT_EQ(d.explanation,
            "The construct parses with the bundled grammar but the configured target-python cannot "
            "run it. "
            "Analysis of this file and of every other selected file still continues.");
  // The gate fills in only the basic fields; the optional ones stay empty, and no fix is offered.
  EXPECT_TRUE(d.related_locations.empty());
  EXPECT_TRUE(d.evidence.empty());
  EXPECT_FALSE(d.estimated_cost);
  EXPECT_TRUE(d.applicable_profiles.empty());
  EXPECT_FALSE(d.fix);
}

TEST(GateSyntax, NothingAtOrAbove312OrForABadVersionOrWithoutATree) {
  // Holds constructs that need 3.7, 3.8, 3.10 and 3.12, so a target wrongly taken as lower would
  // show up at once.
  const std::string everything =
      "type X[T] = list[T]\nmatch p:\n    case 1:\n        pass\nawait x\ns = f'{x=}'\ny = (z := "
      "1)\n";
  // `4.0` has a minor of 0, so comparing minors alone would report everything; the major has to
  // count first. `3.11.2` must be refused as a whole, because reading it as 3.11 would report the
  // `type` statement.
  for (const char* target : {"3.12", "3.13", "4.0", "3", "3.x", "3.11.2"}) {
    EXPECT_EQ(gate(everything, target), Lines{}) << target;
  }
  // Calls `gate_syntax` directly, because the `gate` helper treats a load error as a test failure.
  // Without a tree the result is empty even for a target as old as 3.6.
  const auto broken = load("def (:\n");
  ASSERT_TRUE(broken.load_error);
  EXPECT_TRUE(frontend::features::gate_syntax(broken, "3.6").empty());
  // Below Python 3 every feature applies.
  EXPECT_EQ(gate("y = (z := 1)\n", "2.7").size(), 1u);
}

TEST(GateSyntax, AsyncOutsideAsyncDef) {
  const std::string target = "3.6";
  const std::string text = msg("`async`/`await` syntax outside `async def`", 7, target);
  // Statements are reported by their header only: `async for a in b` ends at column 21, before the
  // colon and the body. A comprehension is reported as a whole and only once, so the set with two
  // `async for` clauses gives a single finding from 1 to 49. For `async with` the span ends after
  // the last item, including its `as` name when there is one.
  const std::vector<std::pair<std::string, Lines>> cases = {
      {"async def f():\n    await x\n    async for a in b:\n        pass\n    [y async for y in "
       "z]\n",
       {}},
      // A plain def, lambda or class inside an async def does not reset the depth.
      {"async def f():\n    def g():\n        await x\n    class C:\n        y = lambda: await z\n",
       {}},
      {"def f():\n    async for a in b:\n        pass\n", {"2:5-2:21 " + text}},
      {"[y async for y in z]\n", {"1:1-1:21 " + text}},
      {"{y async for y in z for w in v async for u in t}\n", {"1:1-1:49 " + text}},
      {"{k: v async for k in z}\n", {"1:1-1:24 " + text}},
      {"(y async for y in z)\n", {"1:1-1:21 " + text}},
      {"{y async for y in z}\n", {"1:1-1:21 " + text}},
      {"def f():\n    async with a as b, c as d:\n        pass\n", {"2:5-2:30 " + text}},
      {"def f():\n    async with a, c:\n        pass\n", {"2:5-2:20 " + text}},
      // After an async def ends, the depth is back to 0.
      {"async def f():\n    pass\nawait g\n", {"3:1-3:8 " + text}},
      // The decorators of an async def are inside it (the decorator itself is a relaxed one).
      {"@await d\nasync def f():\n    pass\n",
       {"1:1-1:7 " + msg("decorator beyond a dotted name or call", 9, target)}},
  };
  for (const auto& [source, expected] : cases) {
    EXPECT_EQ(gate(source, target), expected) << source;
  }
}

TEST(GateSyntax, TreeFeatureSpans) {
  // A construct inside another gets its own finding, so `type X[T]` yields the statement and then
  // its parameter list. Starred subscript elements are reported one by one, but a `try` with two
  // `except*` handlers is reported once, at the first. In `*args: *Ts` only the annotation counts,
  // and the star in the pattern `[1, *rest]` is not an unpacking, or the last row would have a
  // second finding at 3.9.
  const std::vector<std::tuple<std::string, std::string, Lines>> cases = {
      {"type X[T] = list[T]\n",
       "3.11",
       {"1:1-1:20 " + msg("`type` alias statement", 12, "3.11"),
        "1:8-1:9 " + msg("type parameter list", 12, "3.11")}},
      {"class C[T, *Ts, **P]: pass\n",
       "3.11",
       {"1:9-1:20 " + msg("type parameter list", 12, "3.11")}},
      {"async def f[T](): pass\n", "3.11", {"1:13-1:14 " + msg("type parameter list", 12, "3.11")}},
      {"f = lambda a, /: a\n",
       "3.7",
       {"1:12-1:13 " + msg("positional-only parameter marker `/`", 8, "3.7")}},
      {"x[1, *a, *b]\n",
       "3.10",
       {"1:6-1:8 " + msg("unpacking `*` in a subscript or annotation", 11, "3.10"),
        "1:10-1:12 " + msg("unpacking `*` in a subscript or annotation", 11, "3.10")}},
      {"def f(*args: *Ts): pass\n",
       "3.10",
       {"1:14-1:17 " + msg("unpacking `*` in a subscript or annotation", 11, "3.10")}},
      {"try:\n    pass\nexcept* A:\n    pass\nexcept* B:\n    pass\n",
       "3.10",
       {"3:1-4:9 " + msg("`except*` handler", 11, "3.10")}},
      // Nested constructs are all found, in source order.
      {"def f(a=(b := 1)):\n    return [c for c in (d := e)]\n",
       "3.7",
       {"1:10-1:16 " + msg("assignment expression `:=`", 8, "3.7"),
        "2:25-2:31 " + msg("assignment expression `:=`", 8, "3.7")}},
      {"match p:\n    case [1, *rest] if (g := rest):\n        pass\n",
       "3.9",
       {"1:1-3:13 " + msg("`match` statement", 10, "3.9")}},
  };
  for (const auto& [source, target, expected] : cases) {
    EXPECT_EQ(gate(source, target), expected) << source;
  }
  // With 3.7 the same match also has the walrus in its guard.
  EXPECT_EQ(gate("match p:\n    case 1 if (g := 2):\n        pass\n", "3.7").size(), 2u);
}

TEST(GateSyntax, DecoratorForms) {
  const std::string text = msg("decorator beyond a dotted name or call", 9, "3.8");
  // The span runs from the `@` to the end of the first token that leaves the old form: in
  // `@buttons[0]` that is the bracket in column 9, so the end is 10. Up to there a dotted name may
  // be followed by one call, with anything in its arguments, even line breaks. A second call, as
  // in `@f(x)(y)`, is already too much and ends the span at its opening parenthesis.
  const std::vector<std::pair<std::string, Lines>> cases = {
      {"@property\ndef f(): pass\n", {}},
      {"@app.route(path)\ndef f(): pass\n", {}},
      {"@a.b.c(x, [y], {z: (w)})  # note\ndef f(): pass\n", {}},
      {"@a.b(\n    x,\n)\ndef f(): pass\n", {}},
      {"@buttons[0].clicked.connect\ndef f(): pass\n", {"1:1-1:10 " + text}},
      {"@(yield)\ndef f(): pass\n", {"1:1-1:3 " + text}},
      {"@f(x)(y)\ndef f(): pass\n", {"1:1-1:7 " + text}},
      {"@a.b.c[1]\ndef f(): pass\n", {"1:1-1:8 " + text}},
      {"@x if y else z\ndef f(): pass\n", {"1:1-1:6 " + text}},
      {"class C:\n    @a[0]\n    def f(self): pass\n", {"2:5-2:8 " + text}},
      // A matrix product is not a decorator.
      {"y = (a\n@ b[0])\n", {}},
  };
  for (const auto& [source, expected] : cases) {
    EXPECT_EQ(gate(source, "3.8"), expected) << source;
  }
}

TEST(GateSyntax, ParenthesizedWithForms) {
  const std::string text = msg("parenthesized context managers with `as`", 9, "3.8");
  // Only an `as` inside the parentheses counts. `(a, b)` is also a plain tuple and `(yield) as f`
  // has its name outside, so both are valid in older versions. The `async with` row sits in an
  // `async def` to match real use, and at 3.8 the async gate no longer applies, so one finding
  // remains.
  const std::vector<std::pair<std::string, Lines>> cases = {
      {"with (a, b):\n    pass\n", {}},
      {"with (yield) as f:\n    pass\n", {}},
      {"with open(a) as f:\n    pass\n", {}},
      {"with (open(a) as f,\n      open(b) as g,):\n    pass\n", {"1:6-2:21 " + text}},
      {"async def f():\n    async with (a as b):\n        pass\n", {"2:16-2:24 " + text}},
  };
  for (const auto& [source, expected] : cases) {
    EXPECT_EQ(gate(source, "3.8"), expected) << source;
  }
}

TEST(GateSyntax, FStringFields) {
  // 3.7 is below both 3.8 and 3.12, so either f-string feature can be reported and the table can
  // tell them apart.
  const std::string self_doc = msg("f-string self-documenting `=` expression", 8, "3.7");
  const std::string escape =
      msg("f-string expression containing a backslash, newline, or `#`", 12, "3.7");
  // The `=` counts only when it ends the expression, before a conversion, a format spec or the
  // closing brace. Comparisons such as `x==y`, the keyword argument in `f(a=1)` and the doubled
  // braces in `{{x=}}` must therefore stay silent. A nested f-string reports at the outermost one:
  // `f'{f"{y=}"}'` gives one finding from 5 to 17. Its backslashes count too, since the inner
  // literal is part of the outer expression.
  struct Case {
    std::string source;
    Lines expected;
  };
  // The f-string always starts at column 5 of line 1.
  const std::vector<Case> cases = {
      {"s = f'{x=}'\n", {"1:5-1:12 " + self_doc}},
      {"s = f'{x = }'\n", {"1:5-1:14 " + self_doc}},
      {"s = f'{x=!r:>10}'\n", {"1:5-1:18 " + self_doc}},
      {"s = f'{x==y}'\n", {}},
      {"s = f'{x!=y}'\n", {}},
      {"s = f'{x>=y}'\n", {}},
      {"s = f'{x<=y}'\n", {}},
      {"s = f'{f(a=1)}'\n", {}},
      {"s = f'{{x=}}'\n", {}},
      {"s = f'{x!r}'\n", {}},
      {"s = f'{x:{y}}'\n", {}},
      {"s = rf'{x=}'\n", {"1:5-1:13 " + self_doc}},
      {"s = f'{\"a\\\\b\"}'\n", {"1:5-1:16 " + escape}},
      {"s = f'''{x\n}'''\n", {"1:5-2:5 " + escape}},
      {"s = f'''{x # note\n}'''\n", {"1:5-2:5 " + escape}},
      {"s = f'{f\"{x}\\n\"}'\n", {"1:5-1:18 " + escape}},
      {"s = f'{f\"{y=}\"}'\n", {"1:5-1:17 " + self_doc}},
      // Both flags: the self-documenting finding first, the same span for both.
      {"s = f'{x=}{\"\\n\"}'\n", {"1:5-1:18 " + self_doc, "1:5-1:18 " + escape}},
      // Literal parts are not fields.
      {"s = f'a\\n{x}'\n", {}},
      {"s = 'x={x=}'\n", {}},
      {"s = b'{x=}'\n", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gate(c.source, "3.7"), c.expected) << c.source;
  }
  // Only the escape applies at 3.11.
  EXPECT_EQ(gate("s = f'{x=}{\"\\n\"}'\n", "3.11"),
            Lines{"1:5-1:18 " +
                  msg("f-string expression containing a backslash, newline, or `#`", 12, "3.11")});
}

TEST(ScanGatedSyntax, SortedByRangeThenScanOrder) {
  // The f-string hit (token scan) and the walrus inside it (tree walk) start apart; the
  // type alias statement starts before its parameter list.
  const auto file = load("s = f'{(y := 1)=}'\ntype X[T] = T\n");
  // Must stop the test on failure, because the tree is dereferenced in the next call.
  ASSERT_TRUE(file.module);
  const auto hits =
      frontend::features::scan_gated_syntax(file.tokens, file.text, *file.module->module(), 3, 7);
  // Guards the indexing below. At 3.7 the `=` in the field, the walrus, the alias and its
  // parameter list each count once.
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].feature, GatedFeature::FStringSelfDocumenting);
  EXPECT_EQ(hits[1].feature, GatedFeature::AssignmentExpression);
  EXPECT_EQ(hits[2].feature, GatedFeature::TypeAliasStatement);
  EXPECT_EQ(hits[3].feature, GatedFeature::TypeParameterList);
  // Equal starts are allowed, since one f-string can carry two findings with the same span.
  for (std::size_t i = 1; i < hits.size(); ++i) EXPECT_LE(hits[i - 1].start, hits[i].start);
}

TEST(AddAsyncKeywordNote, OnlyBelow37ForUnparsedFilesMentioningTheWords) {
  // Begins with a space because it is appended directly to the parser's message. It speaks of
  // Python 3.6 whatever the target is, so the rows for 3.5 and 2.7 expect the same text.
  const std::string note =
      " (note: this may be valid Python 3.6 source; vesk parses with the 3.12 grammar, where "
      "`async`/`await` are "
      "reserved keywords)";
  struct Case {
    std::string source;
    std::string target;
    bool noted;
  };
  // The sources are all broken, and the note depends on the target and on whole words.
  // `asynchronous`, `my_async` and `async2` contain the letters but are other names, so they get
  // nothing. The target `3` is not a valid version and adds no note, although the source would
  // qualify.
  const std::vector<Case> cases = {
      {"async = 1\n", "3.6", true},        {"async = 1\n", "3.7", false},
      {"async = 1\n", "3.5", true},        {"async = 1\n", "2.7", true},
      {"async = 1\n", "3", false},         {"x = 1\ndef f(await):\n    pass\n", "3.6", true},
      {"asynchronous ==\n", "3.6", false}, {"my_async = = 1\n", "3.6", false},
      {"async2 = = 1\n", "3.6", false},    {"x = = 1\n", "3.6", false},
  };
  for (const auto& c : cases) {
    auto file = load(c.source);
    ASSERT_TRUE(file.load_error) << c.source;
    // Works on a copy, so the file keeps the original diagnostic and the span can be compared with
    // it afterwards.
    rules::Diagnostic d = *file.load_error;
    const std::string before = d.message;
    frontend::features::add_async_keyword_note(file, c.target, d);
    EXPECT_EQ(d.message, c.noted ? before + note : before) << c.source << " @" << c.target;
    EXPECT_EQ(d.span, file.load_error->span);
  }
  // A parsed file gets no note, whatever its message says.
  auto fine = load("x = 1\n");
  // The message contains the keyword on purpose: the file parsed, and that alone has to keep the
  // note away.
  rules::Diagnostic d = source::load_error_diagnostic("w.py", {}, "await");
  frontend::features::add_async_keyword_note(fine, "3.6", d);
  EXPECT_EQ(d.message, "await");
  // A file without text: the message alone decides.
  auto unreadable = source::SourceFile::unanalyzable(0, "/p", "/p/w.py", "cannot read file: async");
  rules::Diagnostic u = *unreadable.load_error;
  frontend::features::add_async_keyword_note(unreadable, "3.6", u);
  EXPECT_EQ(u.message, "cannot read file: async" + note);
}

// Trees far deeper than the parser admits go through the gate's walk.
TEST(ScanGatedSyntax, DeepTreesStayOffTheCallStack) {
  testing::SyntheticTree tree;
  // 200000 nested `elif` levels would exhaust the call stack if the walk recursed once per level,
  // so finishing at all is part of the check. Tokens and text are empty, which leaves the tree
  // walk as the only source of hits.
  const python::Module* chain = tree.elif_chain(200000);
  EXPECT_TRUE(frontend::features::scan_gated_syntax({}, "", *chain, 3, 7).empty());

  python::Expr* sum = tree.binop_chain(200000);
  auto* walrus = tree.node<python::NamedExpr>(python::NodeKind::NamedExpr);
  // The node is created bare, so target and value have to be linked before the scan reaches them.
  walrus->target = tree.name();
  // The deep sum hangs below the walrus, so the walk must record the hit and still get through the
  // 200000 levels under it.
  walrus->value = sum;
  const auto hits =
      frontend::features::scan_gated_syntax({}, "", *tree.expression_module(walrus), 3, 7);
  // Exactly one hit means the long chain of additions adds none of its own.
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].feature, GatedFeature::AssignmentExpression);
}

}  // namespace
}  // namespace vesk
