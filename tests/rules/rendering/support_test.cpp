/*
 * Checks the questions the rendering rules ask about a project: which curated method a call leads
 * to, whether a class is vectorized, and which render profiles use a renderer. The first two go
 * through ProjectQueries, built from a project index, an empty name resolution and the base
 * profile. Class answers come in two forms, a walk started per question and a table made from all
 * the classes, and the tests hold the two to the same results. The table is made after the index
 * has been filled.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.hpp"
#include "frontend/names/call_records.hpp"
#include "frontend/names/resolution.hpp"
#include "frontend/queries.hpp"
#include "rules/rendering/support.hpp"
#include "support/index.hpp"

namespace {

using namespace vesk;
using rules::rendering::class_vectorization;
using rules::rendering::Vectorization;

std::string method_of(const std::vector<std::string_view>& candidates) {
  frontend::names::RecordStore store;
  frontend::names::CallSite call;
  call.callee.candidates = store.list(candidates);
  const frontend::index::ProjectIndex index;
  const frontend::names::NameResolution names;
  const frontend::ProjectQueries queries(index, names, &vesk::testing::base_profile());
  const auto target = queries.method_target(call);
  return target ? target->name : "<none>";
}

TEST(MethodTarget, FindsTheOneCuratedMethodEveryCandidateLeadsTo) {
  const std::string shift = "manim.mobject.mobject.Mobject.shift";
  struct Case {
    std::vector<std::string_view> candidates;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{}, "<none>"},
      // A curated method is its own target.
      {{"manim.mobject.mobject.Mobject.shift"}, shift},
      // Found over the curated bases: Circle -> Arc -> ... -> VMobject -> Mobject.
      {{"manim.mobject.geometry.arc.Circle.shift"}, shift},
      {{"manim.mobject.geometry.arc.Circle.shift", "manim.mobject.geometry.polygram.Square.shift"},
       shift},
      // Curated under another kind: no search through the bases.
      {{"manim.mobject.geometry.arc.Circle"}, "<none>"},
      {{"manim.constants.OUT"}, "<none>"},
      // Two different methods, or one candidate without any.
      {{"manim.mobject.geometry.arc.Circle.shift", "manim.scene.scene.Scene.add"}, "<none>"},
      {{"manim.mobject.geometry.arc.Circle.shift", "project.Thing.shift"}, "<none>"},
      // The project's own classes are not consulted; a bare name has no owner.
      {{"project.Orbit.shift"}, "<none>"},
      {{"shift"}, "<none>"},
  };
  for (const auto& c : cases) {
    // The first case has no candidates, and front() on an empty vector is undefined, so that case
    // is labelled `{}`.
    EXPECT_EQ(method_of(c.candidates), c.expected)
        << (c.candidates.empty() ? std::string("{}") : std::string(c.candidates.front()));
  }
}

// Makes an index entry from base names. A leading `?` makes the base an unresolved reference, and
// the mark stays part of the text passed on.
frontend::index::ClassInfo project_class(std::vector<std::string> bases, bool complete = true) {
  frontend::index::ClassInfo info;
  for (auto& base : bases) {
    info.bases.push_back(base.starts_with("?") ? frontend::index::BaseRef::unresolved(base)
                                               : frontend::index::BaseRef::resolved(base));
  }
  // p.Picture and p.OpenPicture below differ only in this flag: with complete ancestors the image
  // base proves NotVectorized, without them the answer drops to Unknown.
  info.ancestors_complete = complete;
  return info;
}

TEST(ClassVectorization, ProfileFirstThenEveryProjectBase) {
  const std::string vm = "manim.mobject.types.vectorized_mobject.VMobject";
  const std::string image = "manim.mobject.types.image_mobject.ImageMobject";
  frontend::index::ProjectIndex index;
  const frontend::names::NameResolution names;
  // Made while the index is still empty: the expected answers hold only if queries reads the index
  // it was given, including classes added later, and not a copy taken here.
  const frontend::ProjectQueries queries(index, names, &vesk::testing::base_profile());
  // A project class under a curated name does not change the curated answer.
  index.classes.emplace(image, project_class({vm}));
  // The unknown base comes first, so a walk that gave up on it would miss vm behind it.
  index.classes.emplace("p.Shape", project_class({"p.Unknown", vm}));
  index.classes.emplace("p.Deep", project_class({"p.Shape"}));
  index.classes.emplace("p.Picture", project_class({image}));
  index.classes.emplace("p.OpenPicture", project_class({image}, false));
  // p.Unknown could itself be vectorized, so the image base alone does not settle the answer.
  index.classes.emplace("p.Mixed", project_class({image, "p.Unknown"}));
  index.classes.emplace("p.Unresolved", project_class({"?Base", image}));
  index.classes.emplace("p.Bare", project_class({}));
  // Base cycles exist in real projects; the index marks them incomplete.
  index.classes.emplace("p.A", project_class({"p.B"}, false));
  index.classes.emplace("p.B", project_class({"p.A"}, false));
  // This cycle has a way out: p.C -> p.D -> vm gives Vectorized, while p.A and p.B lead only to
  // each other and stay Unknown.
  index.classes.emplace("p.C", project_class({"p.D"}, false));
  index.classes.emplace("p.D", project_class({"p.C", vm}, false));
  const std::vector<std::pair<std::string, Vectorization>> cases = {
      {vm, Vectorization::Vectorized},
      {"manim.mobject.geometry.arc.Circle", Vectorization::Vectorized},
      {image, Vectorization::NotVectorized},
      {"manim.scene.scene.Scene", Vectorization::Unknown},
      {"manim.animation.creation.Create", Vectorization::Unknown},
      {"p.Shape", Vectorization::Vectorized},
      {"p.Deep", Vectorization::Vectorized},
      {"p.Picture", Vectorization::NotVectorized},
      {"p.OpenPicture", Vectorization::Unknown},
      {"p.Mixed", Vectorization::Unknown},
      {"p.Unresolved", Vectorization::Unknown},
      {"p.Bare", Vectorization::Unknown},
      {"p.Missing", Vectorization::Unknown},
      {"p.A", Vectorization::Unknown},
      {"p.C", Vectorization::Vectorized},
  };
  // Some names asked below, such as Circle and p.Missing, are not in the index, yet the table must
  // answer for them just as the walk does.
  const rules::rendering::ClassVectorizations table(queries.classes());
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(class_vectorization(queries, name), expected) << name;
    EXPECT_EQ(table(name), expected) << name;
  }
}

// Where a walk enters a base cycle decides which base it cuts, so a class answers differently
// as the start of a walk and as a base met inside one; the table answered up front must still
// give what a walk from the asked class gives, for the cycle's classes and for those below them.
TEST(ClassVectorization, TableAnswersAsAWalkFromTheAskedClass) {
  const std::string vm = "manim.mobject.types.vectorized_mobject.VMobject";
  const std::string image = "manim.mobject.types.image_mobject.ImageMobject";
  frontend::index::ProjectIndex index;
  const frontend::names::NameResolution names;
  const frontend::ProjectQueries queries(index, names, &vesk::testing::base_profile());
  index.classes.emplace("p.P", project_class({"p.S", vm}, false));
  index.classes.emplace("p.S", project_class({"p.P"}, false));
  // The shortest cycle: the class is its own first base, and vm is found only if the walk carries
  // on past the repeat.
  index.classes.emplace("p.Self", project_class({"p.Self", vm}, false));
  index.classes.emplace("p.Below", project_class({"p.S"}, false));
  // Reaches p.P directly and again over p.Below -> p.S -> p.P, so the same cycle is entered at two
  // of its classes.
  index.classes.emplace("p.Above", project_class({"p.P", "p.Below"}, false));
  // A base met twice without any cycle: image is a direct base and also the base of p.Plain.
  index.classes.emplace("p.Beside", project_class({image, "p.Plain"}));
  index.classes.emplace("p.Plain", project_class({image}));
  // Puts a branch that ends at image before one that leads to vm, so the first branch must not
  // decide alone.
  index.classes.emplace("p.Both", project_class({"p.Plain", "p.Above"}, false));
  const rules::rendering::ClassVectorizations table(queries.classes());
  // Entered at p.P, p.S cuts back to it and has no other base; entered at p.S, p.P is vectorized.
  EXPECT_EQ(table("p.S"), Vectorization::Vectorized);
  EXPECT_EQ(table("p.Plain"), Vectorization::NotVectorized);
  // This loop only compares table and walk with each other and would pass if both erred alike; the
  // two fixed answers before it tie the table to known values.
  for (const auto& [name, info] : index.classes) {
    EXPECT_EQ(table(name), class_vectorization(queries, name)) << name;
  }
}

// A walk that called itself once per base would nest 100000 calls here and could exhaust the
// stack, so both the single walk and the table are tried on the whole chain.
TEST(ClassVectorization, LongBaseChainsNeedNoDeepStack) {
  frontend::index::ProjectIndex index;
  const frontend::names::NameResolution names;
  const frontend::ProjectQueries queries(index, names, &vesk::testing::base_profile());
  constexpr int length = 100000;
  for (int i = 0; i < length; ++i) {
    // p.C0 stands on the curated image class and each later class on the one before it, so the
    // answer for p.C99999 lies 100000 steps away.
    const std::string base = i == 0 ? "manim.mobject.types.image_mobject.ImageMobject"
                                    : "p.C" + std::to_string(i - 1);
    index.classes.emplace("p.C" + std::to_string(i), project_class({base}));
  }
  EXPECT_EQ(class_vectorization(queries, "p.C" + std::to_string(length - 1)),
            Vectorization::NotVectorized);
  const rules::rendering::ClassVectorizations table(queries.classes());
  EXPECT_EQ(table("p.C" + std::to_string(length - 1)), Vectorization::NotVectorized);
  EXPECT_EQ(table("p.C0"), Vectorization::NotVectorized);
}

// The names are not in alphabetical order and the Opengl profile stands between the two Cairo
// ones, so a result that was sorted, or grouped by renderer in all_profiles, would fail.
TEST(ProfilesWithRenderer, KeepConfigurationOrder) {
  config::Config config;
  for (const auto& [name, renderer] :
       std::vector<std::pair<std::string, config::Renderer>>{{"print", config::Renderer::Cairo},
                                                             {"gl", config::Renderer::Opengl},
                                                             {"draft", config::Renderer::Cairo}}) {
    config::RenderProfile profile;
    profile.name = name;
    profile.renderer = renderer;
    config.active_profiles.push_back(profile);
  }
  using rules::rendering::profiles_with_renderer;
  EXPECT_EQ(profiles_with_renderer(config, config::Renderer::Cairo),
            (std::vector<std::string>{"print", "draft"}));
  EXPECT_EQ(profiles_with_renderer(config, config::Renderer::Opengl),
            std::vector<std::string>{"gl"});
  EXPECT_EQ(rules::rendering::all_profiles(config),
            (std::vector<std::string>{"print", "gl", "draft"}));
}

}  // namespace
