// Module names, relative modules, the pure name walkers and the record store.

#include <gtest/gtest.h>

#include <algorithm>

#include "frontend/index/records.hpp"
#include "frontend/names/imports.hpp"
#include "frontend/names/name_walkers.hpp"
#include "frontend/names/walker.hpp"
#include "python/ast.hpp"
#include "support/index.hpp"

namespace {

using namespace vesk;
using frontend::TextSet;
using frontend::index::ModuleRecord;
using python::node_as;

// Feeds short Python snippets and hand-made names to the frontend's naming helpers and holds the
// results against answers written out by hand. Parsed keeps a source file together with its syntax
// tree, and its accessors return references into that tree, so it has to stay in a local for as
// long as a node taken from it is used. expression(i) needs statement i to be an expression
// statement, as it dereferences the cast unchecked. The store tests at the end compare data
// pointers as well as characters, because equal texts must share one address.
struct Parsed {
  source::SourceFile file;
  const python::Module& module() const { return *file.module->module(); }
  const python::Stmt& statement(std::size_t i = 0) const { return *module().body[i]; }
  const python::Expr& expression(std::size_t i = 0) const {
    return *node_as<python::ExprStmt>(&statement(i))->value;
  }
};

// A snippet that does not parse throws here, so the accessors can dereference the module without a
// check, and GoogleTest reports the exception as a failure of the calling test. An ASSERT macro
// could not do this, since it needs a function returning void.
Parsed parse(std::string_view text) {
  Parsed parsed{source::SourceFile::from_bytes(0, "/p", "/p/m.py", text)};
  if (!parsed.file.module) throw std::runtime_error("does not parse: " + std::string(text));
  return parsed;
}

// A path loses one matching root and its .py ending, and its slashes become dots. A root matches
// whole folders, so src leaves srcx/a.py alone, and the first root that fits wins: for src/a.py,
// {lib, src} gives a while {., src} gives src.a.
TEST(ModuleRelativePath, Table) {
  struct Case {
    std::string path;
    std::vector<std::string> roots;
    std::string name;
    bool package;
  };
  // A slash at either end of a root is ignored, while ./src is taken literally and matches
  // nothing. Where no name is left, as for src/__init__.py under src, __init__ stands in. Folders
  // are not normalised, so a/../b.py reads a....b.
  const Case cases[] = {
      {"src/pkg/mod.py", {"src"}, "pkg.mod", false},
      {"src/pkg/__init__.py", {"src"}, "pkg", true},
      {"src/__init__.py", {"src"}, "__init__", true},
      {"tools/x.py", {"src"}, "tools.x", false},
      {"src/pkg/mod.py", {"src/"}, "pkg.mod", false},
      {"src/pkg/mod.py", {"/src"}, "pkg.mod", false},
      {"src/a.py", {"./src"}, "src.a", false},
      {"src/a.py", {"."}, "src.a", false},
      {"src/a.py", {"/"}, "src.a", false},
      {"src/a.py", {"lib", "src"}, "a", false},
      {"src/a.py", {".", "src"}, "src.a", false},
      {"src/a.py", {}, "src.a", false},
      {"srcx/a.py", {"src"}, "srcx.a", false},
      {"a.py", {"a.py"}, "a", false},
      {"__init__.py", {"."}, "__init__", true},
      {"pkg/__init__.py", {"."}, "pkg", true},
      {"pkg/init.py", {"."}, "pkg.init", false},
      {".py", {"."}, "__init__", false},
      {"a/b.c.py", {"."}, "a.b.c", false},
      {".hidden.py", {"."}, ".hidden", false},
      {"a/../b.py", {"."}, "a....b", false},
      {"script", {"."}, "script", false},
  };
  for (const auto& c : cases) {
    const auto record = frontend::index::module_relative_path(c.path, c.roots);
    EXPECT_EQ(record, (ModuleRecord{c.name, c.package})) << c.path;
  }
}

// The level is the number of leading dots. A plain module gives up its own last part for the first
// dot and a package does not, so at level 2 both a.b.c and the package a.b arrive at a. When the
// dots use up every part there is no result, even with a name written after them.
TEST(RelativeModules, Table) {
  struct Case {
    ModuleRecord module;
    std::uint32_t level;
    std::optional<std::string_view> written;
    std::optional<std::string> result;
  };
  const Case cases[] = {
      {{"a.b.c", false}, 1, std::nullopt, "a.b"},
      {{"a.b.c", false}, 1, "x", "a.b.x"},
      {{"a.b.c", false}, 2, std::nullopt, "a"},
      {{"a.b.c", false}, 3, std::nullopt, std::nullopt},
      {{"a.b.c", false}, 3, "x", std::nullopt},
      {{"a.b", true}, 1, std::nullopt, "a.b"},
      {{"a.b", true}, 2, std::nullopt, "a"},
      {{"a.b", true}, 3, std::nullopt, std::nullopt},
      {{"m", false}, 1, std::nullopt, std::nullopt},
      {{"m", false}, 1, "x", std::nullopt},
      {{"pkg", true}, 1, "sub", "pkg.sub"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frontend::names::resolve_relative_module(c.module, c.level, c.written), c.result)
        << c.module.name << " level " << c.level;
  }
}

TEST(ImportStatements, AliasesAndFromImports) {
  const auto parsed = parse(
      "import a.b.c\nimport a.b.c as x\nfrom .. import y as z, w\nfrom . import *\nfrom m import "
      "n\n");
  using frontend::names::ImportTarget;
  // import a.b.c binds the first part alone, and to the module a rather than a.b.c. With an as
  // clause the local name stands for the full dotted module.
  const auto plain =
      frontend::names::import_aliases(*node_as<python::Import>(&parsed.statement(0)));
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].local, "a");
  EXPECT_EQ(plain[0].target, (ImportTarget{ImportTarget::Kind::Module, "a", ""}));
  const auto renamed =
      frontend::names::import_aliases(*node_as<python::Import>(&parsed.statement(1)));
  EXPECT_EQ(renamed[0].local, "x");
  EXPECT_EQ(renamed[0].target.module, "a.b.c");

  // From pkg.sub.mod, two dots drop mod and sub, so y is looked for in pkg.
  const ModuleRecord inside{"pkg.sub.mod", false};
  const auto up = frontend::names::resolve_import_from(
      *node_as<python::ImportFrom>(&parsed.statement(2)), inside);
  ASSERT_FALSE(up.is_star);
  ASSERT_EQ(up.aliases.size(), 2u);
  EXPECT_EQ(up.aliases[0].local, "z");
  EXPECT_EQ(up.aliases[0].target, (ImportTarget{ImportTarget::Kind::Member, "pkg", "y"}));
  EXPECT_EQ(up.aliases[1].local, "w");
  // A top-level module has nothing above it, so the same statement still yields its alias, but
  // with an Unresolved target.
  const ModuleRecord top{"m", false};
  const auto above =
      frontend::names::resolve_import_from(*node_as<python::ImportFrom>(&parsed.statement(2)), top);
  EXPECT_EQ(above.aliases[0].target.kind, ImportTarget::Kind::Unresolved);
  const auto star =
      frontend::names::resolve_import_from(*node_as<python::ImportFrom>(&parsed.statement(3)), top);
  EXPECT_TRUE(star.is_star);
  EXPECT_EQ(star.star_module, std::nullopt);
  EXPECT_EQ(star.range.start, parsed.statement(3).start);
  const auto absolute =
      frontend::names::resolve_import_from(*node_as<python::ImportFrom>(&parsed.statement(4)), top);
  EXPECT_EQ(absolute.aliases[0].target, (ImportTarget{ImportTarget::Kind::Member, "m", "n"}));
}

TEST(NameWalkers, TargetsPatternsParameters) {
  {
    // d.e stores into an attribute and binds no name, so it must be missing from the set.
    const auto parsed = parse("(a, [b, *c]), d.e = value\n");
    TextSet names;
    for (const auto* target : node_as<python::Assign>(&parsed.statement())->targets) {
      frontend::names::collect_target_names(*target, names);
    }
    EXPECT_EQ(names, (TextSet{"a", "b", "c"}));
  }
  {
    // Captures count and nothing else in a pattern: Point and its keyword x, the key 'k' and the
    // wildcards _ and *_ bind nothing. An as name adds to what its inner pattern binds, as whole
    // does to x.
    const auto parsed = parse(
        "match s:\n"
        "  case [first, *rest]: pass\n"
        "  case Point(x=0, y=py): pass\n"
        "  case {'k': v, **others}: pass\n"
        "  case [_, *_]: pass\n"
        "  case _: pass\n"
        "  case [x] as whole: pass\n"
        "  case (1 | one) as alt: pass\n");
    const auto& match = *node_as<python::Match>(&parsed.statement());
    const std::vector<TextSet> expected{{"first", "rest"}, {"py"},        {"v", "others"}, {}, {},
                                        {"x", "whole"},    {"one", "alt"}};
    ASSERT_EQ(match.cases.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      TextSet names;
      frontend::names::collect_pattern_names(*match.cases[i]->pattern, names);
      EXPECT_EQ(names, expected[i]) << "case " << i;
    }
  }
  {
    const auto parsed = parse("def f(a, /, b, *args, c=1, **kw): pass\n");
    const auto& def = *node_as<python::FunctionDef>(&parsed.statement());
    TextSet names;
    frontend::names::collect_parameter_names(*def.args, names);
    EXPECT_EQ(names, (TextSet{"a", "args", "b", "c", "kw"}));
    using K = frontend::index::ParameterKind;
    // Unlike the set above, this list follows the signature from left to right, so args stands
    // between b and c.
    const std::vector<frontend::index::ParameterInfo> expected{{"a", false, K::PositionalOnly},
                                                               {"b", false, K::PositionalOrKeyword},
                                                               {"args", false, K::VarPositional},
                                                               {"c", true, K::KeywordOnly},
                                                               {"kw", false, K::VarKeyword}};
    EXPECT_EQ(frontend::index::parameter_names(*def.args), expected);
  }
  {
    // Defaults belong to the last positional parameters, across the "/".
    const auto parsed = parse("def f(a, b=1, /, c=2, *, d, e=3): pass\n");
    const auto params =
        frontend::index::parameter_names(*node_as<python::FunctionDef>(&parsed.statement())->args);
    std::vector<bool> defaults;
    for (const auto& p : params) defaults.push_back(p.has_default);
    // The two positional defaults go to b and c, leaving a without one. Keyword-only parameters
    // are paired with theirs one by one, which is why d can lack a default between c and e.
    EXPECT_EQ(defaults, (std::vector<bool>{false, true, true, false, true}));
  }
}

// Names come from the statements of the list and from the blocks of its loops, try and with.
// Bodies of functions and classes are scopes of their own, so inner and kk stay out. Also missing
// are x, annotated without a value, y, merely declared global, whatever the star import brings,
// and walrus, bound inside an expression.
TEST(NameWalkers, BoundNamesOfAStatementList) {
  const auto parsed = parse(
      "x: int\n"
      "def g():\n  inner = 1\n"
      "global y\n"
      "import os.path as p\n"
      "import os.path\n"
      "from m import *\n"
      "from m import q as r, s\n"
      "for i, j in it:\n  k = 1\nelse:\n  e1 = 1\n"
      "while c:\n  w = 1\n"
      "try:\n  t = 1\nexcept E as err:\n  h = 1\nelse:\n  el = 1\nfinally:\n  fi = 1\n"
      "with f() as (wa, wb):\n  wi = 1\n"
      "class K:\n  kk = 1\n"
      "n: int = 5\n"
      "aug += 1\n"
      "(walrus := 1)\n");
  TextSet names;
  frontend::names::collect_bound_names(parsed.module().body, names);
  EXPECT_EQ(names, (TextSet{"K", "aug", "e1", "el", "err", "fi", "g", "h",  "i",  "j", "k",
                            "n", "os",  "p",  "r",  "s",   "t",  "w", "wa", "wb", "wi"}));
}

TEST(NameWalkers, DottedPartsBaseTextAndQualifiedMembers) {
  const auto parsed = parse("a.b.c\na().b\na[0].b\n(a or b).c\nx\n");
  // A chain counts as dotted when it begins at a plain name. The next three begin at a call, a
  // subscript and a parenthesised or, so they give nothing, while a bare x succeeds with no
  // attributes.
  const auto dotted = frontend::names::dotted_name_parts(parsed.expression(0));
  ASSERT_TRUE(dotted);
  EXPECT_EQ(dotted->root, "a");
  EXPECT_EQ(dotted->attributes, (std::vector<std::string_view>{"b", "c"}));
  for (std::size_t i = 1; i <= 3; ++i)
    EXPECT_FALSE(frontend::names::dotted_name_parts(parsed.expression(i)));
  EXPECT_TRUE(frontend::names::dotted_name_parts(parsed.expression(4))->attributes.empty());

  const auto with_base = parse("class A(make(\n  1,  # why\n  2)): pass\n");
  const auto& base = *node_as<python::ClassDef>(&with_base.statement())->bases[0];
  // This base is no dotted name, so it keeps its source text character for character, line breaks
  // and comment included.
  EXPECT_EQ(frontend::names::base_text(with_base.file, base),
            frontend::index::BaseRef::unresolved("make(\n  1,  # why\n  2)"));

  EXPECT_EQ(frontend::index::qualify_members({"manim.Mobject", "manim.Scene"}, "play"),
            (TextSet{"manim.Mobject.play", "manim.Scene.play"}));
  EXPECT_TRUE(frontend::index::qualify_members({}, "play").empty());
}

// A list or tuple of plain strings gives its names, with repeats merged. One element of another
// type, even a bytes literal, voids the whole literal. An empty list is a present, empty answer,
// which differs from no answer.
TEST(NameWalkers, AllNamesLiteral) {
  const auto parsed = parse("['A', 'B', 'A']\n('x',)\n[]\n['a', 1]\n['a', b'b']\nnames()\n");
  EXPECT_EQ(frontend::names::all_names_literal(parsed.expression(0)), (TextSet{"A", "B"}));
  EXPECT_EQ(frontend::names::all_names_literal(parsed.expression(1)), (TextSet{"x"}));
  EXPECT_EQ(frontend::names::all_names_literal(parsed.expression(2)), TextSet{});
  for (std::size_t i = 3; i <= 5; ++i)
    EXPECT_FALSE(frontend::names::all_names_literal(parsed.expression(i)));
}

TEST(RecordStore, InternsEachTextOnceAsItGrows) {
  frontend::names::RecordStore store;
  std::vector<std::string> texts{""};
  // 7919 shares no factor with 20000, so the remainder takes each value below 20000 exactly once
  // in a scattered order: 0, 7919, 15838, 3757 and so on. With the empty text that makes 20001
  // distinct texts.
  for (int i = 0; i < 20000; ++i) texts.push_back("name" + std::to_string(i * 7919 % 20000));
  std::vector<const char*> first;
  for (const auto& text : texts) first.push_back(store.text(text).data());
  // After the table has grown many times, every text is found again at its first place.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Looks the text up from a fresh copy, so that a match has to come from the content and not
    // from the address passed in.
    const std::string_view again = store.text(std::string(texts[i]));
    EXPECT_EQ(again, texts[i]);
    EXPECT_EQ(again.data(), first[i]) << texts[i];
  }
  const auto five = std::find(texts.begin(), texts.end(), "name5") - texts.begin();
  EXPECT_EQ(store.single("name5").front().data(), first[static_cast<std::size_t>(five)]);
  std::vector<std::string_view> unsorted{"b", "a", "b", ""};
  const auto set = store.sorted_set(unsorted);
  EXPECT_EQ((std::vector<std::string>(set.begin(), set.end())),
            (std::vector<std::string>{"", "a", "b"}));
  EXPECT_TRUE(store.list({}).empty());
}

// The texts are picked to collide under a hasty comparison: ab, aab and abb share their ends but
// not all their lengths, and the last one equals a.b except for a zero byte in the middle, which
// its explicit length of 3 keeps in the string.
TEST(RecordStore, TellsApartTextsThatShareTheirEndsOrTheirMemory) {
  frontend::names::RecordStore store;
  // Same length, same first and last bytes: only the middle tells them apart.
  const std::vector<std::string> texts{
      "manim.mobject.a.Circle", "manim.mobject.b.Circle", "ab", "aab", "abb", "a.b",
      std::string("a\0b", 3)};
  std::vector<const char*> first;
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string_view stored = store.text(texts[i]);
      EXPECT_EQ(stored, texts[i]);
      if (round == 0) first.push_back(stored.data());
      EXPECT_EQ(stored.data(), first[i]) << texts[i];
    }
  }
  // Lists of several texts, many more than the store keeps at hand, made twice over: each is
  // its own texts, in order.
  for (int round = 0; round < 2; ++round) {
    // 97 and 2 have no common factor, so i runs through 194 different lists and then repeats them.
    // Even i gives two texts and odd i three, so {self, m0} from i = 0 is the beginning of {self,
    // m0, y} from i = 97, and the two must not be mixed up.
    for (int i = 0; i < 5000; ++i) {
      const std::string last = "m" + std::to_string(i % 97);
      const std::vector<std::string_view> parts{"self", last, i % 2 == 0 ? "x" : "y"};
      const auto list = store.list(std::span(parts).first(2 + static_cast<std::size_t>(i % 2)));
      ASSERT_EQ((std::vector<std::string_view>(list.begin(), list.end())),
                (std::vector<std::string_view>(parts.begin(), parts.begin() + 2 + i % 2)));
    }
  }
  // A buffer reused for another text gives the other text.
  std::string buffer = "construct";
  EXPECT_EQ(store.text(buffer), "construct");
  // The new text has the same length and goes into the same buffer, so an answer remembered by
  // address and length would wrongly be construct.
  buffer = "construcT";
  EXPECT_EQ(store.text(buffer), "construcT");
}

}  // namespace
