// Scope stacks, path merges and what imports bind.

#include <gtest/gtest.h>

#include <functional>

#include "frontend/names/imports.hpp"
#include "frontend/names/scope.hpp"
#include "support/index.hpp"

namespace {

using namespace vesk;
using frontend::TextSet;
using frontend::names::Binding;
using frontend::names::Bindings;
using frontend::names::BindingTable;
using frontend::names::ScopeStack;

// Exercises name look-up through nested scopes, the joining of alternative control-flow paths, and
// the bindings that imports produce. Merge cases are written as data and run through check_merge,
// which performs the same join twice, over whole copies of a stack and over recorded deltas, and
// holds both results to one expected outermost scope. A recorded path runs from begin_path to
// end_path with the mark that begin_path returned; ending it hands back the delta and rewinds the
// stack. The import tests resolve names against the profile's exports and against FakeLookup,
// whose tables they fill by hand. No stack is shared between tests.
TEST(ScopeStack, LookupOrderFallbackAndStar) {
  const auto fallback = BindingTable::from_sorted({{"f", Binding::module("fallback")}});
  ScopeStack scopes(&fallback, false);
  EXPECT_EQ(scopes.lookup("missing"), std::nullopt);
  EXPECT_EQ(scopes.lookup("f"), Binding::module("fallback"));
  scopes.bind("x", Binding::value());
  scopes.push_scope();
  scopes.bind("x", Binding::value_of("C"));
  EXPECT_EQ(scopes.lookup("x"), Binding::value_of("C"));
  scopes.pop_scope();
  EXPECT_EQ(scopes.lookup("x"), Binding::value());
  scopes.set_star();
  EXPECT_EQ(scopes.lookup("missing"), Binding::unknown());
  EXPECT_EQ(scopes.lookup("f"), Binding::module("fallback"));  // the fallback wins over the star
}

// The same alternative paths merged from full copies and from recorded deltas.
struct MergeCase {
  const char* what;
  // Sets up the state that holds before the paths split. It runs once on the stack to be copied
  // and once on the stack that records deltas, so it must do the same on both.
  std::function<void(ScopeStack&)> before;
  std::vector<std::function<void(ScopeStack&)>> paths;
  // True when the state before the paths is itself a possible outcome, as for an `if` without
  // `else`; false when the listed paths cover the outcomes between them.
  bool include_current;
  // Compared with scope 0 alone, so a case that leaves an extra scope open would not have that
  // scope checked.
  Bindings expected;
  // Defaults to false so that a case mentions it just when a path sets the star flag.
  bool star = false;
};

void check_merge(const MergeCase& c) {
  ScopeStack copies;
  c.before(copies);
  std::vector<ScopeStack> full;
  for (const auto& path : c.paths) {
    // The path changes the copy just pushed, so `copies` keeps the state from before the split.
    // The next path starts from that state, and merge_paths counts it as an outcome when
    // include_current is set.
    full.push_back(copies);
    path(full.back());
  }
  copies.merge_paths(full, c.include_current);

  ScopeStack deltas;
  c.before(deltas);
  std::vector<frontend::names::PathDelta> recorded;
  for (const auto& path : c.paths) {
    // One stack serves the paths in turn. end_path rewinds it to the mark, so the second path does
    // not see what the first one bound; without the rewind, a name bound on one branch would leak
    // into the other.
    const auto mark = deltas.begin_path();
    path(deltas);
    recorded.push_back(deltas.end_path(mark));
  }
  deltas.merge_deltas(recorded, c.include_current);

  // Both variants are held to the same expectation rather than to each other, so a failure shows
  // which of them strayed.
  EXPECT_EQ(copies.scope(0), c.expected) << c.what;
  EXPECT_EQ(deltas.scope(0), c.expected) << c.what;
  EXPECT_EQ(copies.star(), c.star) << c.what;
  EXPECT_EQ(deltas.star(), c.star) << c.what;
}

TEST(ScopeStack, MergesOfAlternativePaths) {
  const auto nothing = [](ScopeStack&) {};
  // A name keeps its binding when the outcomes agree and becomes unknown when they differ or when
  // some lack it. In the first case the path ends with x as value_of("A") while the included
  // current state has no x, which gives unknown. Removal on both branches is the exception to
  // expect: x stays module("m") instead of vanishing.
  const MergeCase cases[] = {
      {"if without else binds x",
       nothing,
       {[](ScopeStack& s) { s.bind("x", Binding::value_of("A")); }},
       true,
       {{"x", Binding::unknown()}}},
      {"both branches agree on a value without class",
       nothing,
       {[](ScopeStack& s) { s.bind("x", Binding::value()); },
        [](ScopeStack& s) { s.bind("x", Binding::value()); }},
       false,
       {{"x", Binding::value()}}},
      {"branches disagree",
       nothing,
       {[](ScopeStack& s) { s.bind("x", Binding::value_of("A")); },
        [](ScopeStack& s) { s.bind("x", Binding::value_of("B")); }},
       false,
       {{"x", Binding::unknown()}}},
      {"import in both branches",
       nothing,
       {[](ScopeStack& s) { s.bind("a", Binding::module("a")); },
        [](ScopeStack& s) { s.bind("a", Binding::module("a")); }},
       false,
       {{"a", Binding::module("a")}}},
      {"deleted in both branches keeps the binding from before",
       [](ScopeStack& s) { s.bind("x", Binding::module("m")); },
       {[](ScopeStack& s) { s.unbind("x"); }, [](ScopeStack& s) { s.unbind("x"); }},
       false,
       {{"x", Binding::module("m")}}},
      {"deleted on one branch only",
       [](ScopeStack& s) { s.bind("x", Binding::module("m")); },
       {[](ScopeStack& s) { s.unbind("x"); }, [](ScopeStack&) {}},
       false,
       {{"x", Binding::unknown()}}},
      {"rebound to the same value",
       [](ScopeStack& s) { s.bind("x", Binding::module("m")); },
       {[](ScopeStack& s) { s.bind("x", Binding::module("m")); }},
       true,
       {{"x", Binding::module("m")}}},
      {"a star import on one path sets the flag",
       nothing,
       {[](ScopeStack& s) { s.set_star(); }},
       true,
       {},
       true},
      {"a scope opened and closed inside a path leaves no trace",
       nothing,
       {[](ScopeStack& s) {
          // The path opens a level that no longer exists when it ends. The recorded delta has to
          // cope with that, and just y, bound after the pop, may reach the merge.
          s.push_scope();
          s.bind("inner", Binding::value());
          s.pop_scope();
          s.bind("y", Binding::value());
        },
        [](ScopeStack& s) { s.bind("y", Binding::value()); }},
       false,
       {{"y", Binding::value()}}},
      {"nested branches",
       [](ScopeStack& s) { s.bind("x", Binding::module("m")); },
       {[](ScopeStack& s) {
          // A merge inside a path. The inner copy holds x as value() while `s` still has
          // module("m"), so x becomes unknown; joined with the untouched outer branch it stays
          // unknown. In the delta run `s` is recording, so what merge_paths writes must end up in
          // the outer delta too.
          std::vector<ScopeStack> inner{s};
          inner.back().bind("x", Binding::value());
          s.merge_paths(inner, true);
        },
        [](ScopeStack&) {}},
       false,
       {{"x", Binding::unknown()}}},
  };
  for (const auto& c : cases) check_merge(c);
}

TEST(ScopeStack, DeltaPathsNestAndRestore) {
  ScopeStack scopes;
  scopes.bind("x", Binding::module("before"));
  const auto outer = scopes.begin_path();
  scopes.bind("x", Binding::value());
  const auto inner = scopes.begin_path();
  scopes.bind("x", Binding::value_of("C"));
  scopes.bind("fresh", Binding::value());
  // Ending the inner path goes back to the inner mark, not to the start: x is value() again, as
  // the outer path left it, and `fresh` is gone.
  auto inner_delta = scopes.end_path(inner);
  EXPECT_EQ(scopes.lookup("x"), Binding::value());
  EXPECT_EQ(scopes.lookup("fresh"), std::nullopt);
  // The current state counts as an outcome, so x is value_of("C") against value(), and `fresh` is
  // bound on one side only; both come out unknown. The outer path is still open, so it records the
  // results of this merge as its own changes.
  scopes.merge_deltas({inner_delta}, true);
  EXPECT_EQ(scopes.lookup("x"), Binding::unknown());
  EXPECT_EQ(scopes.lookup("fresh"), Binding::unknown());
  auto outer_delta = scopes.end_path(outer);
  EXPECT_EQ(scopes.scope(0), (Bindings{{"x", Binding::module("before")}}));
  // An assertion that stops the test, because the next line indexes the first level. The delta
  // keeps the value x had at the end of the path, unknown, and not the value() it passed through.
  ASSERT_EQ(outer_delta.levels.size(), 1u);
  EXPECT_EQ(outer_delta.levels[0].at("x"), Binding::unknown());
}

// A project of hand-made modules.
class FakeLookup final : public frontend::names::ModuleLookup {
 public:
  TextSet modules;
  // Keyed by module, then by the name inside it.
  frontend::TextMap<Bindings> bindings;
  frontend::TextMap<BindingTable> exports;
  TextSet incomplete;
  bool is_module(std::string_view name) const override { return modules.contains(name); }
  // Null covers both an unlisted module and a name missing from a listed one. A non-null result
  // points into the map, so it lasts as long as that entry does.
  const Binding* binding(std::string_view module, std::string_view name) const override {
    const auto it = bindings.find(module);
    if (it == bindings.end()) return nullptr;
    const auto found = it->second.find(name);
    return found == it->second.end() ? nullptr : &found->second;
  }
  const BindingTable* exported(std::string_view module) const override {
    const auto it = exports.find(module);
    return it == exports.end() ? nullptr : &it->second;
  }
  // A module without an export table counts as incomplete as well, so `incomplete` need list just
  // those modules that have a table which does not tell the whole story.
  bool exports_incomplete(std::string_view module) const override {
    return !exports.contains(module) || incomplete.contains(module);
  }
};

TEST(ScopeStack, RemovedNamesInSmallAndLargeScopes) {
  // A scope scans a few names and hashes many; a removed name must neither be found nor hide the
  // scope around it, in either form, and comes back when bound again or restored by a path.
  for (const int count : {3, 200}) {
    ScopeStack scopes;
    scopes.bind("x", Binding::module("outer"));
    scopes.push_scope();
    for (int i = 0; i < count; ++i) scopes.bind("n" + std::to_string(i), Binding::value());
    scopes.bind("x", Binding::value());
    // The removed x must let the look-up fall through to the outer binding, while n1, bound
    // nowhere else, must come out as not found.
    scopes.unbind("x");
    scopes.unbind("n1");
    EXPECT_EQ(scopes.lookup("x"), Binding::module("outer")) << count;
    EXPECT_EQ(scopes.lookup("n1"), std::nullopt) << count;
    const std::size_t mark = scopes.begin_path();
    scopes.bind("n1", Binding::unknown());
    scopes.unbind("n2");
    // Ending the path undoes a binding and a removal alike: n1 goes back to being removed and n2
    // back to being bound.
    const auto delta = scopes.end_path(mark);
    EXPECT_EQ(scopes.lookup("n1"), std::nullopt) << count;
    EXPECT_EQ(scopes.lookup("n2"), Binding::value()) << count;
    // Level 1 is the inner scope. The delta holds optional bindings, so an empty one records a
    // removal, which differs from a name bound to unknown.
    EXPECT_EQ(delta.levels[1].at("n1"), Binding::unknown()) << count;
    EXPECT_EQ(delta.levels[1].at("n2"), std::nullopt) << count;
    scopes.bind("x", Binding::class_("m.X"));
    EXPECT_EQ(scopes.lookup("x"), Binding::class_("m.X")) << count;
    const Bindings names = scopes.scope(1);
    // With a count of 3 the scope holds n0, n2 and x: one name lost, one gained, so the size
    // equals the count again.
    EXPECT_EQ(names.size(), std::size_t(count)) << count;  // x back, n1 gone
    EXPECT_FALSE(names.contains("n1")) << count;
  }
}

TEST(ImportBindings, MembersOfModules) {
  FakeLookup lookup;
  lookup.modules = {"pkg", "pkg.sub", "numpyish"};
  lookup.bindings["pkg"] = {{"Thing", Binding::class_("pkg.Thing")}};
  const auto& exports = vesk::testing::profile_names().exports;
  struct Case {
    std::string module;
    std::string member;
    Binding expected;
  };
  // The export table decides for `manim` itself, so Circle gets its defining path and an unlisted
  // name is unknown. For a submodule or another library the member is simply appended to the
  // module. Inside the project's `pkg` a submodule or a known binding is found, and what is
  // missing stays unknown instead of being taken for external.
  const Case cases[] = {
      {"manim", "Circle", Binding::external("manim.mobject.geometry.arc.Circle")},
      {"manim", "NotExported", Binding::unknown()},
      {"manim.mobject.geometry", "Circle", Binding::external("manim.mobject.geometry.Circle")},
      {"numpy", "array", Binding::external("numpy.array")},
      {"pkg", "sub", Binding::module("pkg.sub")},
      {"pkg", "Thing", Binding::class_("pkg.Thing")},
      {"pkg", "missing", Binding::unknown()},
      {"pkg.gone", "x", Binding::unknown()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frontend::names::resolve_module_member(c.module, c.member, exports, lookup),
              c.expected)
        << c.module << " " << c.member;
  }
  // The path is followed one name at a time from `mod`, which the project does not have, so the
  // names are joined into one external name. An empty chain leaves the module itself.
  const std::vector<std::string_view> chain{"sub", "Thing"};
  EXPECT_EQ(frontend::names::resolve_module_path("mod", chain, exports, lookup),
            Binding::external("mod.sub.Thing"));
  EXPECT_EQ(frontend::names::resolve_module_path("mod", {}, exports, lookup),
            Binding::module("mod"));
}

TEST(ImportBindings, StarImports) {
  FakeLookup lookup;
  lookup.modules = {"common", "partial", "noexports"};
  lookup.exports["common"] = BindingTable::from_sorted(
      {{"Base", Binding::class_("common.Base")}, {"helper", Binding::unknown()}});
  lookup.exports["partial"] = BindingTable::from_sorted({{"p", Binding::value()}});
  lookup.incomplete = {"partial"};
  const auto& exports = vesk::testing::profile_names().exports;
  struct Case {
    std::optional<std::string> module;
    // Whether names may have been bound that cannot be listed. It is false where the exports are
    // fully known, as for `manim` and `common`, and true for an absent module name, an outside
    // module, or a project module whose table is partial or lacking.
    bool star;
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, true},
                                         {"manim", false},
                                         {"manim.animation", true},
                                         {"os", true},
                                         {"common", false},
                                         {"partial", true},
                                         {"noexports", true}}) {
    ScopeStack scopes;
    frontend::names::bind_star_import(c.module, frontend::names::manim_star_bindings(exports),
                                      lookup, scopes);
    EXPECT_EQ(scopes.star(), c.star) << c.module.value_or("<none>");
    if (c.module == "manim") {
      EXPECT_EQ(scopes.scope(0).size(), exports.size());
      EXPECT_EQ(scopes.lookup("Scene"), Binding::external("manim.scene.scene.Scene"));
      // With the flag unset, an unlisted name is known to be unbound, so the answer is empty
      // rather than unknown.
      EXPECT_EQ(scopes.lookup("not_exported"), std::nullopt);
    }
    if (c.module == "common") {
      // `helper` is bound to unknown in the export table and arrives as such. A listed name of
      // unknown meaning does not set the star flag.
      EXPECT_EQ(scopes.scope(0), (Bindings{{"Base", Binding::class_("common.Base")},
                                           {"helper", Binding::unknown()}}));
    }
  }
}

}  // namespace
