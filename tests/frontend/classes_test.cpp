// What a class is: the classifier's answers on hand-made profiles and the embedded one, and the
// named questions that answer differently on purpose, each where it says it does.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/classes.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/profile.hpp"
#include "support/index.hpp"
#include "util/enum_names.hpp"

namespace {

using namespace vesk::knowledge;
using vesk::frontend::ClassAnswer;
using vesk::frontend::ClassClassifier;
using vesk::frontend::classify_class;
using vesk::frontend::index::ClassKind;

// Only the kind and the bases are set; the other fields keep their defaults. With `bases` left out
// the entry has no parents, so a test that uses it depends on the kind alone.
SymbolEntry entry(SymbolKind kind, std::vector<std::string> bases = {}) {
  SymbolEntry e;
  e.kind = kind;
  e.bases = std::move(bases);
  return e;
}

// The curated classes through the profile's own maps, as the interpreter's tables answer.
class ProfileClasses final : public vesk::frontend::CuratedClasses {
 public:
  // Holds a bare pointer to the profile and takes no ownership, so the profile must outlive this
  // object.
  explicit ProfileClasses(const KnowledgeProfile& profile) : profile_(&profile) {}
  const SymbolEntry* profile_symbol(std::string_view name) const override {
    return profile_->symbol(name);
  }
  // Walks up from `name`, with the first callback looking entries up in the profile and the second
  // stopping the walk on a match. The match compares names only, which is why the entry passed to
  // it goes unnamed.
  bool profile_inherits(std::string_view name, std::string_view base) const override {
    return walk_mro(
        name, [&](std::string_view n) { return profile_->symbol(n); },
        [&](std::string_view n, const SymbolEntry*) { return n == base; });
  }

 private:
  const KnowledgeProfile* profile_;
};

TEST(Classify, CuratedNamesByKind) {
  KnowledgeProfile p;
  // The second value of a classification tells whether the category is certain. A camera is still
  // a class, so it gets a certain `Other`, while functions, methods and constants get no
  // classification at all.
  const std::pair<SymbolKind, std::optional<ClassClassification>> table[] = {
      {SymbolKind::Scene, ClassClassification{ClassCategory::Scene, true}},
      {SymbolKind::Mobject, ClassClassification{ClassCategory::Mobject, true}},
      {SymbolKind::Vmobject, ClassClassification{ClassCategory::VMobject, true}},
      {SymbolKind::Animation, ClassClassification{ClassCategory::Animation, true}},
      {SymbolKind::Camera, ClassClassification{ClassCategory::Other, true}},
      {SymbolKind::Function, std::nullopt},
      {SymbolKind::Method, std::nullopt},
      {SymbolKind::Constant, std::nullopt},
  };
  for (const auto& [kind, expected] : table) {
    // The same key is overwritten on each round, so the profile holds one symbol at a time and the
    // answer can only come from the kind under test.
    p.symbols["m.X"] = entry(kind);
    // Curated names never consult the project class.
    NameSet none;
    // These facts contradict the curated answers on purpose: no ancestors, an unresolved base and
    // three kinds at once. As a project class that mix would have no category, so a certain
    // `Camera` or `Scene` answer shows that the facts were passed over.
    ProjectClassFacts facts{&none, false, AncestorKinds{true, true, true}};
    EXPECT_EQ(classify_class(p, "m.X", &facts), expected) << vesk::util::enum_name(kind);
  }
}

TEST(Classify, ProjectClasses) {
  KnowledgeProfile p;
  p.symbols["m.Scene"] = entry(SymbolKind::Scene);
  p.symbols["m.Mobject"] = entry(SymbolKind::Mobject);
  p.symbols["m.VMobject"] = entry(SymbolKind::Vmobject);
  p.symbols["m.Animation"] = entry(SymbolKind::Animation);
  p.symbols["m.func"] = entry(SymbolKind::Function);

  struct Case {
    const char* label;
    // `ProjectClassFacts` takes the address of this set, so the case has to stay alive while its
    // facts are in use.
    NameSet ancestors;
    bool resolved;
    // The flags stand in the order scene, mobject, animation, as the rows below show: `{false,
    // false, true}` goes with `m.Animation`.
    AncestorKinds kinds;
    std::optional<ClassClassification> expected;
  };
  // One kind flag gives a category and two give none. The category is certain only if the bases
  // resolved and no ancestor is foreign: `lib.Thing` beside `m.Scene` turns the flag to false,
  // just as `resolved` being false does. The mobject and vmobject rows have the same kind flags,
  // so only the `m.VMobject` ancestor tells them apart. Without a kind flag, `Other` needs either
  // no bases or known ones: `m.func` is in the profile and passes, `lib.Thing` is not and gives no
  // answer.
  const Case cases[] = {
      {"scene", {"m.Scene"}, true, {true, false, false}, {{ClassCategory::Scene, true}}},
      {"scene and foreign base",
       {"m.Scene", "lib.Thing"},
       true,
       {true, false, false},
       {{ClassCategory::Scene, false}}},
      {"scene, unresolved base",
       {"m.Scene"},
       false,
       {true, false, false},
       {{ClassCategory::Scene, false}}},
      {"scene and animation", {"m.Scene", "m.Animation"}, true, {true, false, true}, std::nullopt},
      {"scene and mobject", {"m.Scene", "m.Mobject"}, true, {true, true, false}, std::nullopt},
      {"mobject", {"m.Mobject"}, true, {false, true, false}, {{ClassCategory::Mobject, true}}},
      {"vmobject",
       {"m.Mobject", "m.VMobject"},
       true,
       {false, true, false},
       {{ClassCategory::VMobject, true}}},
      {"mobject and animation",
       {"m.Mobject", "m.Animation"},
       true,
       {false, true, true},
       std::nullopt},
      {"animation",
       {"m.Animation"},
       true,
       {false, false, true},
       {{ClassCategory::Animation, true}}},
      {"no bases", {}, true, {}, {{ClassCategory::Other, true}}},
      {"curated function base", {"m.func"}, true, {}, {{ClassCategory::Other, true}}},
      {"uncurated resolved bases", {"lib.Thing"}, true, {}, std::nullopt},
      {"unresolved base", {}, false, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // `proj.C` is never added to the profile, so the classifier has to fall back on these facts.
    ProjectClassFacts facts{&c.ancestors, c.resolved, c.kinds};
    EXPECT_EQ(classify_class(p, "proj.C", &facts), c.expected) << c.label;
  }
  // With neither a profile entry nor project facts there is nothing to classify, and a null
  // pointer is a valid way to say so.
  EXPECT_EQ(classify_class(p, "proj.Missing", nullptr), std::nullopt);
}

TEST(Classify, EmbeddedProfile) {
  const KnowledgeProfile& p = vesk::testing::base_profile();
  // `play` is a method of a scene, not a class, so the path through `Scene` must not lend it the
  // scene category.
  EXPECT_EQ(classify_class(p, "manim.scene.scene.Scene.play", nullptr), std::nullopt);
  EXPECT_EQ(classify_class(p, "manim.mobject.types.vectorized_mobject.VMobject", nullptr),
            (ClassClassification{ClassCategory::VMobject, true}));
  // Like the camera in the hand-made table, a curated class outside the scene, mobject and
  // animation families is a certain `Other`.
  EXPECT_EQ(classify_class(p, "manim.camera.moving_camera.MovingCamera", nullptr),
            (ClassClassification{ClassCategory::Other, true}));

  // Ancestors are given under their full defining path, the form in which the embedded profile is
  // asked about them.
  NameSet ancestors{"manim.scene.scene.Scene"};
  ProjectClassFacts scene_subclass{&ancestors, true, AncestorKinds{true, false, false}};
  EXPECT_EQ(classify_class(p, "project.Intro", &scene_subclass),
            (ClassClassification{ClassCategory::Scene, true}));
  // The facts say no more than "mobject", and `VMobject` itself is not among the ancestors. The
  // finer answer therefore has to come from what the profile knows about `Graph`.
  NameSet graph_ancestors{"manim.mobject.graph.Graph"};
  ProjectClassFacts graph_subclass{&graph_ancestors, true, AncestorKinds{false, true, false}};
  EXPECT_EQ(classify_class(p, "project.MyGraph", &graph_subclass),
            (ClassClassification{ClassCategory::VMobject, true}));
}

// Where the named questions part: the category (`classify`, `is_a`), the kinds the index lists
// and the interpreter constructs by (`meets`), the interpreter's mobject test
// (`all_ancestors_mobjects`) and the rendering checks' `vectorization`.
TEST(ClassClassifier, NamedQuestionsDifferWhereTheySay) {
  // The file name gives the `proj.` prefix used in the cases. `lib` is not part of the project, so
  // `lib.Thing` stays a base about which nothing is known.
  const auto project = vesk::testing::analyze({{"proj.py",
                                                "from manim import *\n"
                                                "import lib\n"
                                                "class Both(Square, Create):\n    pass\n"
                                                "class Partly(Square, lib.Thing):\n    pass\n"
                                                "class Orbit(Circle):\n    pass\n"
                                                "class Photo(ImageMobject):\n    pass\n"
                                                "class Intro(Scene):\n    pass\n"}});
  const KnowledgeProfile& profile = vesk::testing::base_profile();
  const ClassClassifier classes(project.index, &profile);
  // Built on the same profile as `classes`, so where the two disagree the question differs and not
  // the data.
  const ProfileClasses curated(profile);
  struct Case {
    std::string_view name;
    std::optional<ClassClassification> category;
    std::vector<ClassKind> meets;
    bool mobject;     // all_ancestors_mobjects
    bool vectorized;  // all_ancestors_mobjects, vectorized
    // Has three values, so that a class with no mobject side, such as the scene, answers `Unknown`
    // and not `NotVectorized`.
    vesk::frontend::Vectorization vectorization;
  };
  using V = vesk::frontend::Vectorization;
  const Case cases[] = {
      // A mix of kinds has no category, but the index lists it under both and the interpreter
      // constructs it as the animation; to the rendering checks its vectorized base is enough.
      {"proj.Both",
       std::nullopt,
       {ClassKind::Mobject, ClassKind::Animation},
       false,
       false,
       V::Vectorized},
      // A vmobject maybe, since the unknown base could add anything; never a mobject to the
      // interpreter, and vectorized to the rendering checks.
      {"proj.Partly",
       ClassClassification{ClassCategory::VMobject, false},
       {ClassKind::Mobject},
       false,
       false,
       V::Vectorized},
      {"proj.Orbit",
       ClassClassification{ClassCategory::VMobject, true},
       {ClassKind::Mobject},
       true,
       true,
       V::Vectorized},
      {"proj.Photo",
       ClassClassification{ClassCategory::Mobject, true},
       {ClassKind::Mobject},
       true,
       false,
       V::NotVectorized},
      {"proj.Intro",
       ClassClassification{ClassCategory::Scene, true},
       {ClassKind::Scene},
       false,
       false,
       V::Unknown},
      {"lib.Thing", std::nullopt, {}, false, false, V::Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classes.classify(c.name), c.category) << c.name;
    for (const ClassKind kind : {ClassKind::Scene, ClassKind::Mobject, ClassKind::Animation}) {
      // Kinds left out of `meets` are expected to answer false, so a row also fails when the index
      // lists a class under one kind too many.
      const bool expected = std::find(c.meets.begin(), c.meets.end(), kind) != c.meets.end();
      EXPECT_EQ(vesk::frontend::meets(project.index, c.name, kind), expected)
          << c.name << " " << static_cast<int>(kind);
    }
    // The last argument asks for vectorized ancestors as well. `proj.Photo` shows the difference:
    // its `ImageMobject` base is a mobject but not a vectorized one, so it passes with false and
    // fails with true.
    EXPECT_EQ(all_ancestors_mobjects(project.index, curated, c.name, false), c.mobject) << c.name;
    EXPECT_EQ(all_ancestors_mobjects(project.index, curated, c.name, true), c.vectorized) << c.name;
    EXPECT_EQ(classes.vectorization(c.name), c.vectorization) << c.name;
  }
  // `classify` gives no category for this class, yet `is_a` does not turn that into a no: one of
  // its two bases is an animation, so the answer stays open.
  EXPECT_EQ(classes.is_a("proj.Both", ClassCategory::Animation), ClassAnswer::Maybe);

  // The curated tests follow curated bases; a curated name answers by its kind and hierarchy.
  EXPECT_TRUE(is_curated_mobject(curated, api::kVMobject, true));
  EXPECT_TRUE(is_curated_mobject(curated, "manim.mobject.geometry.arc.Circle", true));
  EXPECT_FALSE(is_curated_mobject(curated, "manim.mobject.types.image_mobject.ImageMobject", true));
  EXPECT_TRUE(is_curated_mobject(curated, "manim.mobject.types.image_mobject.ImageMobject", false));
  // `Transform` is an animation, so it fails even with the vectorized demand dropped.
  EXPECT_FALSE(is_curated_mobject(curated, api::kTransform, false));
}

}  // namespace
