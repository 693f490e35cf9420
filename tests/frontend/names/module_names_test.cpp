// Every file's name tables, their queries, and how statements use their calls.

#include <gtest/gtest.h>

#include "support/index.hpp"

namespace {

using namespace vesk;
using frontend::names::CallUse;
using frontend::names::ModuleNames;
using frontend::names::NameSet;
using Imports = frontend::names::NameMap<std::string_view>;
using vesk::testing::analyze;

// A copy of the tables, which outlives the resolution that made it.
ModuleNames names_of(const std::string& text) {
  // The project holds just this one file, so index 0 is always its entry, and the tables are
  // copied out before the local project is destroyed.
  const auto project = analyze({{"m.py", text}});
  return project.names.names_by_file.at(0);
}

TEST(ModuleNames, ImportTables) {
  {
    // A plain dotted import binds only its first part, so "os" maps to "os", while an alias maps
    // to the full path. Importing x.y and x.z binds x twice to the same target, which is no
    // conflict: the entry stays and the count is 2.
    const auto names = names_of("import os.path\nimport os.path as p\nimport x.y\nimport x.z\n");
    EXPECT_EQ(names.imports, (Imports{{"os", "os"}, {"p", "os.path"}, {"x", "x"}}));
    EXPECT_EQ(names.name_count("x"), 2u);
  }
  {
    // Relative imports yield no absolute target, so x and y are kept merely as bound names, while
    // b resolves to "m.a".
    const auto names = names_of("from m import a as b\nfrom . import x\nfrom .pkg import y\n");
    EXPECT_EQ(names.from_imports, (Imports{{"b", "m.a"}}));
    EXPECT_EQ(names.bound_names, (NameSet{"x", "y"}));
  }
  {
    // Scopes are merged per file, so the import inside f clashes with the module-level one. A name
    // imported with two targets drops out of both import tables, whether the clash is between two
    // plain imports (n) or a plain and a from import (q), and then counts as unbound.
    const auto names =
        names_of("import a as n\ndef f():\n  import b as n\nimport q\nfrom m import q\n");
    EXPECT_TRUE(names.imports.empty());
    EXPECT_TRUE(names.from_imports.empty());
    EXPECT_EQ(names.resolve_alias("n"), std::nullopt);
    EXPECT_TRUE(names.is_unbound("n"));
  }
  // A local assignment or a parameter in some function is enough to drop the import for the whole
  // file. The name moves to bound_names, and its count of 2 is the import plus the shadowing
  // binding.
  for (const char* shadow : {"def f():\n  json = None\n", "def f(json): pass\n"}) {
    const auto names = names_of(std::string("import json\n") + shadow);
    EXPECT_FALSE(names.imports.contains("json")) << shadow;
    EXPECT_TRUE(names.bound_names.contains("json")) << shadow;
    EXPECT_EQ(names.name_count("json"), 2u) << shadow;
  }
}

TEST(ModuleNames, ImportEntriesInAnyOrder) {
  Imports table;
  std::vector<std::string_view> conflicting;
  // Names arrive out of order, with one harmless repeat (c to c) and one clash (m to m, then to
  // n). The clash is reported through the second argument while the table keeps the first target,
  // so dropping the entry is left to the caller.
  for (const auto& [name, target] : std::vector<std::pair<std::string_view, std::string_view>>{
           {"m", "m"}, {"c", "c"}, {"x", "x"}, {"a", "a"}, {"c", "c"}, {"m", "n"}, {"d", "d"}}) {
    frontend::names::record_import_binding(table, conflicting, name, target);
  }
  EXPECT_EQ(table, (Imports{{"a", "a"}, {"c", "c"}, {"d", "d"}, {"m", "m"}, {"x", "x"}}));
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
  EXPECT_EQ(conflicting, std::vector<std::string_view>{"m"});
}

TEST(ModuleNames, StarImportsAndCounts) {
  // An absolute star import is recorded by module name; the relative ones only set a flag.
  const auto names = names_of("from m import *\nfrom .m import *\nfrom . import *\n");
  EXPECT_EQ(names.star_modules, NameSet{"m"});
  EXPECT_TRUE(names.relative_star_import);

  const auto def = names_of("def f(a, /, b, *args, c=1, **kw): pass\n");
  for (const char* name : {"f", "a", "b", "args", "c", "kw"})
    EXPECT_EQ(def.name_count(name), 1u) << name;

  // A bare annotation counts as an assignment even without a value. Each target of a chained
  // assignment counts once, so z reaches 2 with the later statement and z2 stays at 1.
  const auto misc =
      names_of("x: int\n[y for y in items]\nz = z2 = 1\nz = 2\n(w := 1)\nf(lambda q: q)\n");
  EXPECT_TRUE(misc.bound_names.contains("x"));
  EXPECT_TRUE(misc.assigned_names.contains("x"));
  EXPECT_TRUE(misc.bound_names.contains("y"));
  EXPECT_FALSE(misc.assigned_names.contains("y"));
  EXPECT_EQ(misc.name_count("z"), 2u);
  EXPECT_EQ(misc.name_count("z2"), 1u);
  // A walrus target is listed in its own set as well as among the assigned names.
  EXPECT_EQ(misc.assignment_expression_names, NameSet{"w"});
  EXPECT_TRUE(misc.assigned_names.contains("w"));
  EXPECT_TRUE(misc.bound_names.contains("q"));
  EXPECT_EQ(misc.name_count("q"), 1u);
}

TEST(ModuleNames, TargetsOfEveryComprehensionKind) {
  // The targets cover a parenthesised tuple, a starred name, a list pattern and a second for
  // clause. Reads add nothing to the count: b is also the element and the condition, yet counts
  // once.
  const auto names = names_of(
      "[a for a in x]\n"
      "{b for (b, c) in x if b}\n"
      "{d: e for d, *e in x}\n"
      "list(f for [f] in x for g in f)\n");
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g"}) {
    EXPECT_TRUE(names.bound_names.contains(name)) << name;
    EXPECT_FALSE(names.assigned_names.contains(name)) << name;
    EXPECT_EQ(names.name_count(name), 1u) << name;
  }
  // The iterable x is only read, never bound.
  EXPECT_FALSE(names.bound_names.contains("x"));
}

TEST(ModuleNames, Queries) {
  // The project is kept alive here, rather than using names_of, because the queries take
  // expressions from its syntax tree. Five imports come first, so the expression statements are at
  // indices 5 to 7.
  const auto project = analyze({{"m.py",
                                 "import os.path\n"
                                 "import numpy as np\n"
                                 "from manim.constants import UP as U\n"
                                 "from manim import *\n"
                                 "from .shapes import *\n"
                                 "os.path.join\n"
                                 "np.random.seed\n"
                                 "f().x\n"}});
  const auto& names = project.names.names_by_file.at(0);
  const auto& body = project.sources.files[0].module->module()->body;
  const auto expression = [&](std::size_t i) -> const python::Expr& {
    return *python::node_as<python::ExprStmt>(body[i])->value;
  };
  EXPECT_EQ(names.qualify_expression(expression(5)), "os.path.join");
  EXPECT_EQ(names.qualify_expression(expression(6)), "numpy.random.seed");
  // The attribute chain starts at a call, not a name, so there is no dotted path to qualify.
  EXPECT_EQ(names.qualify_expression(expression(7)), std::nullopt);
  const std::vector<std::string> up{"U"};
  EXPECT_EQ(names.qualify_dotted(up), "manim.constants.UP");
  EXPECT_EQ(names.qualify_dotted({}), std::nullopt);
  EXPECT_EQ(names.resolve_alias("np"), "numpy");
  EXPECT_TRUE(names.has_star_import_from("manim"));
  EXPECT_FALSE(names.has_star_import_from("manim.constants"));
  // The relative star import counts as another source besides manim; with manim's star alone the
  // answer is false, as checked below.
  EXPECT_TRUE(names.has_other_star_import("manim"));
  // Star imports do not make a name bound, so is_unbound alone does not rule out that one of them
  // supplies it.
  EXPECT_TRUE(names.is_unbound("open"));
  EXPECT_FALSE(names.is_unbound("np"));
  EXPECT_EQ(names.name_count("absent"), 0u);

  const auto shadowed = names_of("import numpy as np\nnp = None\n");
  const std::vector<std::string> seed{"np", "random", "seed"};
  EXPECT_EQ(shadowed.qualify_dotted(seed), std::nullopt);
  // An import shadowed by an assignment no longer resolves but is still bound, unlike a name
  // dropped for clashing imports.
  EXPECT_FALSE(shadowed.is_unbound("np"));

  const auto only_manim = names_of("from manim import *\n");
  EXPECT_FALSE(only_manim.has_other_star_import("manim"));
  EXPECT_TRUE(only_manim.has_other_star_import("numpy"));

  const ModuleNames empty = names_of("");
  EXPECT_EQ(empty, ModuleNames{});
  EXPECT_TRUE(empty.is_unbound("anything"));
  EXPECT_FALSE(empty.has_other_star_import("manim"));
}

TEST(CallUses, HowStatementsUseTheirCalls) {
  const std::string text =
      "x = f1()\n"
      "x = y = f2()\n"
      "a, b = f3()\n"
      "obj.attr = f4()\n"
      "x += f5()\n"
      "x: T = f6()\n"
      "print(f7())\n"
      "await_it = 1\n"
      "async def co():\n"
      "  await f8()\n"
      "  return g9()\n"
      "with open10(p) as fh: pass\n"
      "@register11(1)\n"
      "def deco(): pass\n"
      "try:\n  pass\nexcept f12():\n  pass\n"
      "type Alias = f13()\n";
  const auto project = analyze({{"m.py", text}});
  // Looks up a call by the offset where its callee first occurs in the text. This needs callees
  // whose first occurrence is the call itself, and no two calls starting at the same offset.
  const auto use_of = [&](std::string_view callee) -> std::optional<frontend::names::CallUseEntry> {
    const auto start = static_cast<std::uint32_t>(text.find(callee));
    for (const auto& [key, entry] : project.names.call_uses) {
      if (key.start == start) return entry;
    }
    return std::nullopt;
  };
  using K = CallUse::Kind;
  EXPECT_EQ(use_of("f1")->use, (CallUse{K::Assigned, std::string_view("x")}));
  // Only a single plain name as target is recorded; chained, tuple and attribute targets are still
  // Assigned, but without a name.
  EXPECT_EQ(use_of("f2")->use, (CallUse{K::Assigned, std::nullopt}));
  EXPECT_EQ(use_of("f3")->use, (CallUse{K::Assigned, std::nullopt}));
  EXPECT_EQ(use_of("f4")->use, (CallUse{K::Assigned, std::nullopt}));
  // Augmented and annotated assignments do not count as Assigned, even with a plain name as
  // target.
  EXPECT_EQ(use_of("f5")->use.kind, K::Nested);
  EXPECT_EQ(use_of("f6")->use.kind, K::Nested);
  EXPECT_EQ(use_of("print")->use.kind, K::ExpressionStatement);
  EXPECT_EQ(use_of("f7")->use.kind, K::Nested);
  // The await stands between the call and its statement, so the call is Nested rather than an
  // ExpressionStatement.
  EXPECT_EQ(use_of("f8")->use.kind, K::Nested);
  EXPECT_EQ(use_of("g9")->use.kind, K::Returned);
  EXPECT_EQ(use_of("open10")->use.kind, K::WithItem);
  EXPECT_EQ(use_of("register11")->use.kind, K::Decorator);
  // Calls in an except clause's type or a type alias get no entry at all.
  EXPECT_EQ(use_of("f12"), std::nullopt);
  EXPECT_EQ(use_of("f13"), std::nullopt);
  const auto print = use_of("print");
  EXPECT_EQ(print->statement.start, text.find("print"));
  // The end is exclusive and stops before the newline.
  EXPECT_EQ(print->statement.end, text.find("\nawait_it"));
}

// The walk meets a call on a call's result before that call, a conditional's test before its
// values, and a dict's keys before its values; the entries still come in key order, one per call,
// also past a chain longer than the walk looks back.
TEST(CallUses, KeyOrderWhateverTheWalkOrder) {
  // Builds f(0)(1)...(39): 40 calls that all start at f and differ only in where they end, so the
  // order among them rests on the end offset.
  std::string chain = "x = f";
  for (int i = 0; i < 40; ++i) chain += "(" + std::to_string(i) + ")";
  const auto project = analyze({{"m.py",
                                 "a().b().c()\n"
                                 "r = p() if q() else s()\n"
                                 "d = {k1(): v1(), k2(): v2()}\n"
                                 "g(h(i()), j=k())[l()]\n" +
                                     chain + "\n"}});
  const auto& uses = project.names.call_uses;
  const auto& sites = project.names.call_sites;
  // Equal sizes, together with finding each site's key below, rule out missing and surplus
  // entries; the sort check by itself would accept equal neighbours.
  ASSERT_EQ(uses.size(), sites.size());
  EXPECT_TRUE(std::is_sorted(uses.begin(), uses.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));
  for (const auto& site : sites) {
    const frontend::names::CallKey key{site.file, site.range.start, site.range.end};
    ASSERT_TRUE(uses.contains(key)) << site.range.start << ".." << site.range.end;
  }
  // Only the outermost call of the chain is the assigned value.
  std::vector<std::pair<frontend::names::CallKey, frontend::names::OptionalText>> assigned;
  // The conditional and the dict are also assigned, but their calls sit inside a larger value, so
  // none of them may show up here.
  for (const auto& [key, entry] : uses) {
    if (entry.use.kind == CallUse::Kind::Assigned)
      assigned.emplace_back(key, entry.use.assigned_name);
  }
  ASSERT_EQ(assigned.size(), 1u);
  // The chain is 155 characters long; without the leading "x = " the outermost call spans 151,
  // while any inner call would be shorter.
  EXPECT_EQ(assigned[0].first.end - assigned[0].first.start, chain.size() - 4);
  EXPECT_EQ(assigned[0].second, std::string_view("x"));
}

}  // namespace
