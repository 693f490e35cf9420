// Counting calls and star imports, and the project totals of a summary.

#include <gtest/gtest.h>

#include "knowledge/registry.hpp"
#include "python/parser.hpp"
#include "reporting/coverage.hpp"

namespace {

using namespace vesk::reporting::coverage;

// The profile is resolved once, on the first call, and kept in a function-local static, so the
// returned reference stays valid for every test that uses it.
const vesk::knowledge::KnowledgeProfile& base_profile() {
  static const auto profile = vesk::knowledge::resolve_knowledge_profile("upstream_0_20");
  return profile.value();
}

// The second list passed to count_call holds the resolved targets. An empty one makes the call
// unresolved and files it under the first list's parts joined by dots, so {"self", "fade_all"}
// becomes "self.fade_all".
TEST(CoverageCalls, UnresolvedCallsByName) {
  FileCoverage file;
  const std::vector<std::string_view> helper{"helper"};
  const std::vector<std::string_view> method{"self", "fade_all"};
  const std::vector<std::string_view> resolved{"proj.helper"};
  for (int i = 0; i < 3; ++i) count_call(file, helper, {}, base_profile());
  count_call(file, method, {}, base_profile());
  // With no parts there is nothing to join, so the call is filed under the fixed key "<dynamic>"
  // and still counts as unresolved.
  count_call(file, {}, {}, base_profile());  // f()() and x[0]() have no dotted name
  // Same written name as the first three calls, but with a target: it raises calls to 6 while the
  // "helper" entry stays at 3.
  count_call(file, helper, resolved, base_profile());
  EXPECT_EQ(file.calls, 6u);
  // Three "helper", one "self.fade_all" and one "<dynamic>" make 5; the call with a target is the
  // sixth.
  EXPECT_EQ(file.unresolved_calls, 5u);
  EXPECT_EQ(
      file.unresolved_call_names,
      (std::map<std::string, std::size_t>{{"<dynamic>", 1}, {"helper", 3}, {"self.fade_all", 1}}));
  // The one target, proj.helper, lies outside the manim namespace, so it is not looked up in the
  // profile.
  EXPECT_TRUE(file.apis_not_in_profile.empty());
}

TEST(CoverageCalls, ManimTargetsCheckedAgainstTheProfile) {
  // One call's resolved targets, and those among them that must be reported as absent from the
  // profile.
  struct Case {
    vesk::knowledge::NameSet targets;
    std::set<std::string> gaps;
  };
  // A known class does not cover its unknown attributes: Circle passes, Circle.frobnicate is a
  // gap. In the last case manimlib.Nope shares the letters "manim" but is another package, so the
  // namespace test has to respect the dot.
  const Case cases[] = {
      {{"manim.mobject.geometry.arc.Circle"}, {}},
      // Not a key, but Mobject (reached through Circle's bases) curates move_to.
      {{"manim.mobject.geometry.arc.Circle.move_to"}, {}},
      {{"manim.mobject.geometry.arc.Circle.frobnicate"},
       {"manim.mobject.geometry.arc.Circle.frobnicate"}},
      // Every failing manim target of a call counts; other namespaces are never checked.
      {{"manim.Nope", "manim.mobject.geometry.arc.Circle", "manimlib.Nope", "numpy.nope",
        "manim.zzz.Frob"},
       {"manim.Nope", "manim.zzz.Frob"}},
  };
  // A placeholder for the written name. It would show up as a key in unresolved_call_names if a
  // call with targets were wrongly counted as unresolved.
  const std::vector<std::string_view> parts{"x"};
  for (const auto& c : cases) {
    FileCoverage file;
    // The views point into the strings of c.targets, which outlive both calls below.
    const std::vector<std::string_view> targets(c.targets.begin(), c.targets.end());
    count_call(file, parts, targets, base_profile());
    // The repeat shows that gaps form a set while calls are tallied: the gaps stay the same and
    // calls reaches 2.
    count_call(file, parts, targets, base_profile());
    EXPECT_EQ(file.apis_not_in_profile, c.gaps);
    EXPECT_EQ(file.calls, 2u);
    // A target missing from the profile is still a resolved target, so the two kinds of finding
    // stay separate.
    EXPECT_EQ(file.unresolved_calls, 0u);
    EXPECT_TRUE(file.unresolved_call_names.empty());
  }
}

TEST(CoverageImports, StarImports) {
  // A module resolves by exact match against this set: pkg.common does, while pkg.missing does
  // not, although its parent pkg is listed.
  const vesk::knowledge::NameSet project_modules{"pkg", "pkg.common", "scenes"};
  struct Case {
    std::optional<std::string> module;
    std::size_t unresolved;
  };
  // Only plain "manim" resolves without being a project module; its submodules, such as
  // manim.animation, count as unresolved. A nullopt module, labelled "<above top>" in failure
  // output, counts as unresolved too.
  const Case cases[] = {
      {"manim", 0},      {"manim.animation", 1}, {"manim.mobject.geometry", 1},
      {"pkg.common", 0}, {"scenes", 0},          {"numpy", 1},
      {"manimlib", 1},   {std::nullopt, 1},      {"pkg.missing", 1},
  };
  for (const auto& c : cases) {
    FileCoverage file;
    count_star_import(file, c.module, project_modules);
    EXPECT_EQ(file.unresolved_star_imports, c.unresolved) << c.module.value_or("<above top>");
  }
}

// Builds a parsed file whose counters agree with its names. Each name also adds one resolved call,
// so {{"f", 1}} gives 1 unresolved call out of 2 and the two totals can't be mistaken for each
// other.
FileCoverage with_names(std::string path, std::map<std::string, std::size_t> names) {
  FileCoverage file;
  file.path = std::move(path);
  file.parsed = true;
  for (const auto& [name, count] : names) {
    file.unresolved_call_names[name] = count;
    file.unresolved_calls += count;
    file.calls += count + 1;
  }
  return file;
}

TEST(CoverageTotals, TopUnresolvedCallNames) {
  // Names add up across files; equal totals go in byte order (upper case first).
  auto summary = assemble_coverage(
      "p", "3.12",
      {with_names("a.py", {{"zeta", 2}, {"beta", 3}, {"Alpha", 1}, {"gamma", 2}}),
       with_names("b.py", {{"zeta", 2}, {"delta", 2}, {"alpha", 1}, {"gamma", 1}})},
      {}, 0);
  // The list stops at five. beta and gamma tie at 3 (gamma as 2 + 1) and sort by name; Alpha and
  // alpha tie at 1, and the upper-case one takes the last place, leaving alpha out.
  const std::vector<CallNameCount> expected{
      {"zeta", 4}, {"beta", 3}, {"gamma", 3}, {"delta", 2}, {"Alpha", 1}};
  EXPECT_EQ(summary.project.top_unresolved_call_names, expected);

  // Totals 4, 4, 3, 2, 2 and 1: the two 4s and the two 2s in byte order, the 1 dropped.
  summary = assemble_coverage("p", "3.12",
                              {with_names("a.py", {{"d", 4}, {"c", 4}, {"b", 3}, {"x", 2}}),
                               with_names("b.py", {{"a", 2}, {"e", 1}})},
                              {}, 0);
  const std::vector<CallNameCount> expected2{{"c", 4}, {"d", 4}, {"b", 3}, {"a", 2}, {"x", 2}};
  EXPECT_EQ(summary.project.top_unresolved_call_names, expected2);
  // The totals cover the dropped name as well: 4 + 4 + 3 + 2 from a.py and 2 + 1 from b.py.
  EXPECT_EQ(summary.project.unresolved_calls, 16u);
  // The 16 unresolved calls plus one resolved call for each of the six names.
  EXPECT_EQ(summary.project.calls, 22u);

  // One name in two files merges into a single entry of 2, and a list with fewer than five names
  // is not padded.
  summary = assemble_coverage(
      "p", "3.12", {with_names("a.py", {{"f", 1}}), with_names("b.py", {{"f", 1}})}, {}, 0);
  EXPECT_EQ(summary.project.top_unresolved_call_names, (std::vector<CallNameCount>{{"f", 2}}));
}

TEST(CoverageTotals, FilesScenesAndFallbacks) {
  FileCoverage a;
  a.path = "a.py";
  a.parsed = true;
  a.gated_constructs = 2;
  a.unresolved_star_imports = 1;
  a.unresolved_relative_imports = 2;
  a.apis_not_in_profile = {"manim.B", "manim.A"};
  FileCoverage b;
  b.path = "b.py";
  // b keeps parsed at its default of false, yet its gaps still reach the project: manim.C comes
  // from here alone.
  b.apis_not_in_profile = {"manim.A", "manim.C"};
  FileCoverage c;
  c.path = "c.py";
  c.parsed = true;
  c.unresolved_relative_imports = 1;

  // Scenes sorted by name with a stable sort: the two "m.Same" keep their given order.
  const std::vector<SceneCoverage> scenes{
      {"m.Z", "m.py", false, 3, 1, 2, 1},
      {"m.Same", "first.py", true, 0, 0, 0, 0},
      {"m.A", "m.py", false, 1, 0, 4, 0},
      {"m.Same", "second.py", true, 2, 2, 1, 1},
  };
  const auto summary = assemble_coverage("upstream_0_20", "3.9", {a, b, c}, scenes, 5);
  EXPECT_EQ(summary.knowledge_profile, "upstream_0_20");
  EXPECT_EQ(summary.target_python, "3.9");
  // Has to stop the test on failure, because the next line indexes into files.
  ASSERT_EQ(summary.files.size(), 3u);
  EXPECT_EQ(summary.files[1], b);
  std::vector<std::string> order;
  // The path is joined on because two scenes share the name m.Same and only their paths tell them
  // apart.
  for (const auto& s : summary.scenes) order.push_back(s.name + "@" + s.path);
  EXPECT_EQ(order, (std::vector<std::string>{"m.A@m.py", "m.Same@first.py", "m.Same@second.py",
                                             "m.Z@m.py"}));

  // The whole struct is compared, so fields not set here, such as calls and
  // unresolved_absolute_imports, must still hold their defaults in the result.
  ProjectCoverage expected;
  expected.files = 3;
  expected.files_parsed = 2;
  expected.gated_constructs = 2;
  expected.unresolved_star_imports = 1;
  expected.unresolved_relative_imports = 3;
  // Sums over the four scenes: plays 3 + 0 + 1 + 2, unknown durations 1 + 0 + 0 + 2, builders 2 +
  // 0 + 4 + 1, unknown targets 1 + 0 + 0 + 1.
  expected.plays = 6;
  expected.plays_with_unknown_duration = 3;
  expected.scenes = 4;
  expected.scenes_with_unknown_constructor_state = 2;
  expected.builders = 7;
  expected.builders_with_unknown_target = 2;
  // A union, not a sum: manim.A is in both a and b but appears once.
  expected.apis_not_in_profile = {"manim.A", "manim.B", "manim.C"};
  expected.helper_inline_fallbacks = 5;
  EXPECT_EQ(summary.project, expected);
}

// Scenes are counted and sorted even when there are no files and no plays.
TEST(CoverageTotals, ScenesWithoutPlays) {
  const auto summary = assemble_coverage(
      "p", "3.12", {}, {{"m.B", "m.py", false, 0, 0, 0, 0}, {"m.A", "m.py", false, 0, 0, 0, 0}}, 0);
  EXPECT_EQ(summary.project.scenes, 2u);
  EXPECT_EQ(summary.project.plays, 0u);
  EXPECT_EQ(summary.project.plays_with_unknown_duration, 0u);
  EXPECT_EQ(summary.scenes.front().name, "m.A");
}

}  // namespace

namespace {

// Returns one string per from-import, in the order found. The names are copied into owned strings,
// since the tree they are read from is destroyed on return.
std::vector<std::string> from_import_modules(std::string_view text) {
  auto tree = vesk::python::parse_module(text);
  EXPECT_TRUE(tree.ok());
  std::vector<std::string> modules;
  for (const auto* statement :
       vesk::reporting::coverage::import_from_statements(tree->module()->body)) {
    // One dot per level, then the module name: level 2 with no module gives "..", level 1 with rel
    // gives ".rel".
    modules.push_back(std::string(statement->level, '.') + std::string(statement->module));
  }
  return modules;
}

// Each nested body imports from its own letter, in source order, so a body that is skipped or
// visited out of turn shows up as a missing or misplaced letter.
TEST(CoverageImports, FromImportStatementsAtEveryDepth) {
  const std::string text =
      "from a import x\n"
      "import plain\n"
      "def f():\n"
      "    from b import *\n"
      "    class C:\n"
      "        from c import y\n"
      "async def g():\n"
      "    async for i in z:\n"
      "        from d import y\n"
      "    else:\n"
      "        from e import y\n"
      "    async with m:\n"
      "        from f import y\n"
      "for i in z:\n"
      "    from g import y\n"
      "else:\n"
      "    from h import y\n"
      "while z:\n"
      "    from i import y\n"
      "else:\n"
      "    from j import y\n"
      "if z:\n"
      "    from k import y\n"
      "elif w:\n"
      "    from l import y\n"
      "else:\n"
      "    from m import y\n"
      "with m as n, o:\n"
      "    from n import y\n"
      "match z:\n"
      "    case 1:\n"
      "        from o import y\n"
      "    case _:\n"
      "        from p import y\n"
      "try:\n"
      "    from q import y\n"
      "except E:\n"
      "    from r import y\n"
      "except:\n"
      "    from s import y\n"
      "else:\n"
      "    from t import y\n"
      "finally:\n"
      "    from u import y\n"
      "try:\n"
      "    from v import y\n"
      "except* E:\n"
      "    from w import y\n"
      "from .. import x, y\n"
      "from .rel import *\n";
  // "plain" is absent because it is a plain import. ".." appears once although that statement
  // imports two names: entries are per statement, not per name.
  EXPECT_EQ(
      from_import_modules(text),
      (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k",  "l",   "m",
                                "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "..", ".rel"}));
  // A comprehension's "for ... in" and a plain import must not be taken for from-imports.
  EXPECT_TRUE(from_import_modules("import a\nx = [i for i in y]\n").empty());
}

}  // namespace
