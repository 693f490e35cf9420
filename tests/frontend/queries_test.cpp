// The query layer's remembered profile look-ups answer as the profile does, each its own way.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/index/project_index.hpp"
#include "frontend/names/resolution.hpp"
#include "frontend/queries.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/profile.hpp"
#include "support/index.hpp"

namespace {

using namespace vesk;
using knowledge::SymbolKind;

std::string found(const std::optional<knowledge::SymbolMatch>& match) {
  return match ? match->name : std::string("<none>");
}

// A name the two look-ups answer differently, asked of both in either order and again: neither
// memo hands out the other's answer or a first answer's copy of the wrong kind.
TEST(ProjectQueries, ResolveAndFindAreRememberedApart) {
  knowledge::KnowledgeProfile profile;
  // A's bases: uncurated U first, then curated C, which has the member.
  profile.symbols["m.A"].kind = SymbolKind::Mobject;
  profile.symbols["m.A"].bases = {"m.U", "m.C"};
  profile.symbols["m.C"].kind = SymbolKind::Mobject;
  profile.symbols["m.C.add"].kind = SymbolKind::Method;
  profile.symbols["m.C.shift"].kind = SymbolKind::Method;
  const frontend::index::ProjectIndex index;
  const frontend::names::NameResolution names;
  const frontend::ProjectQueries queries(index, names, &profile);

  EXPECT_EQ(found(queries.resolve_symbol("m.A.add")), "<none>");
  EXPECT_EQ(found(queries.find_symbol("m.A.add")), "m.C.add");
  EXPECT_EQ(found(queries.find_symbol("m.A.shift")), "m.C.shift");
  EXPECT_EQ(found(queries.resolve_symbol("m.A.shift")), "<none>");
  // Asked again, from a text that does not outlive the question, at the same place.
  const auto& first = queries.find_symbol("m.A.add");
  EXPECT_EQ(&queries.find_symbol(std::string("m.A.") + "add"), &first);
  EXPECT_EQ(found(queries.resolve_symbol(std::string("m.C.") + "add")), "m.C.add");
}

// What a class is, for curated names, project subclasses through project bases, names nobody
// knows and mixed ancestries. (A project class curated under the profile's own name: the
// membership test.)
TEST(ProjectQueries, OneAnswerToWhatAClassIs) {
  const auto project = vesk::testing::analyze(
      {{"proj.py",
        "from manim import *\n"
        "import lib\n"
        "class Morph(Transform):\n    pass\n"
        "class Slow(Morph):\n    pass\n"
        "class Orbit(Circle):\n    pass\n"
        "class Partly(Square, lib.Thing):\n    pass\n"
        "class Foreign(lib.Thing):\n    pass\n"
        "class Both(Square, Create):\n    pass\n"
        "class Intro(Scene):\n    pass\n"
        "class Plain:\n    pass\n"}});
  const auto& profile = vesk::testing::base_profile();
  const frontend::ProjectQueries queries(project.index, project.names, &profile);
  using frontend::ClassAnswer;
  using knowledge::ClassCategory;
  struct Case {
    std::string_view name;
    ClassCategory category;
    ClassAnswer expected;
  };
  const Case cases[] = {
      {knowledge::api::kTransform, ClassCategory::Animation, ClassAnswer::Yes},
      {knowledge::api::kTransform, ClassCategory::Mobject, ClassAnswer::No},
      {"manim.mobject.geometry.polygram.Square", ClassCategory::Mobject, ClassAnswer::Yes},
      {"proj.Slow", ClassCategory::Animation, ClassAnswer::Yes},
      {"proj.Slow", ClassCategory::Scene, ClassAnswer::No},
      {"proj.Orbit", ClassCategory::Mobject, ClassAnswer::Yes},
      {"proj.Orbit", ClassCategory::VMobject, ClassAnswer::Yes},
      {"proj.Intro", ClassCategory::Scene, ClassAnswer::Yes},
      {"proj.Plain", ClassCategory::Mobject, ClassAnswer::No},
      // Known to derive from Square, but the unknown base could add anything.
      {"proj.Partly", ClassCategory::Mobject, ClassAnswer::Maybe},
      {"proj.Foreign", ClassCategory::Mobject, ClassAnswer::Maybe},
      {"proj.Both", ClassCategory::Animation, ClassAnswer::Maybe},
      {"lib.Thing", ClassCategory::Animation, ClassAnswer::Maybe},
      // A function is no class.
      {"manim.animation.updaters.mobject_update_utils.always_redraw", ClassCategory::Mobject,
       ClassAnswer::Maybe},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(queries.is_a(c.name, c.category), c.expected)
        << c.name << " " << static_cast<int>(c.category);
  }

  struct Derived {
    std::string_view name;
    std::string_view ancestor;
    ClassAnswer expected;
  };
  const Derived derived[] = {
      {"manim.animation.transform.ReplacementTransform", knowledge::api::kTransform,
       ClassAnswer::Yes},
      {knowledge::api::kTransform, knowledge::api::kTransform, ClassAnswer::Yes},
      {knowledge::api::kFadeIn, knowledge::api::kTransform, ClassAnswer::Yes},
      {"manim.animation.creation.Create", knowledge::api::kTransform, ClassAnswer::No},
      {"proj.Slow", knowledge::api::kTransform, ClassAnswer::Yes},
      {"proj.Both", knowledge::api::kTransform, ClassAnswer::No},
      {"proj.Foreign", knowledge::api::kTransform, ClassAnswer::Maybe},
      {"lib.Thing", knowledge::api::kTransform, ClassAnswer::Maybe},
  };
  for (const Derived& d : derived) {
    EXPECT_EQ(queries.derives_from(d.name, d.ancestor), d.expected) << d.name;
  }

  // Without a profile nothing is known.
  const frontend::ProjectQueries bare(project.index, project.names, nullptr);
  EXPECT_EQ(bare.is_a("proj.Slow", ClassCategory::Animation), ClassAnswer::Maybe);
  EXPECT_FALSE(bare.profile_symbol(knowledge::api::kTransform));
}

// The call's one candidate, curated under exactly that name: no search through owners or bases.
TEST(ProjectQueries, UniqueProfileSymbolIsTheOneCandidateCurated) {
  const auto& profile = vesk::testing::base_profile();
  const frontend::index::ProjectIndex index;
  const frontend::names::NameResolution names;
  const frontend::ProjectQueries queries(index, names, &profile);
  const std::string play = "manim.scene.scene.Scene.play";
  struct Case {
    std::vector<std::string_view> candidates;
    std::string expected;
  };
  const Case cases[] = {
      {{play}, play},
      {{}, "<none>"},
      {{play, "manim.scene.scene.Scene.wait"}, "<none>"},
      {{"project.Helper"}, "<none>"},
      // Inherited, so not curated under this name.
      {{"manim.mobject.geometry.arc.Circle.shift"}, "<none>"},
  };
  for (const Case& c : cases) {
    frontend::names::RecordStore store;
    frontend::names::CallSite call;
    call.callee.candidates = store.list(c.candidates);
    const auto symbol = queries.unique_profile_symbol(call);
    EXPECT_EQ(symbol ? std::string(symbol->name) : "<none>", c.expected);
    if (symbol) {
      EXPECT_EQ(symbol->entry, profile.symbol(c.expected));
    }
  }
}

}  // namespace
