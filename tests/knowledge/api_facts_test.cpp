// The API facts kept beside the profiles: the names they key on and the queries whose matching
// is easy to get subtly wrong.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "knowledge/api_facts.hpp"
#include "knowledge/registry.hpp"

namespace {

namespace api = vesk::knowledge::api;

// Holds the API names and the name-matching queries against the curated profile and against small
// tables of near misses. This list gathers the qualified constants; the first test looks each one
// up in the base profile, and the second ties short method and parameter names to members and
// signatures found there. The remaining tests need no profile: they feed literal names to the
// matching functions, pairing those that must match with ones that differ by a prefix, a suffix or
// a module. A qualified constant belongs in this list if its spelling is to be checked.
constexpr std::string_view kRecognized[] = {api::kScene,
                                            api::kScenePlay,
                                            api::kSceneWait,
                                            api::kScenePause,
                                            api::kSceneReplace,
                                            api::kSceneAddUpdater,
                                            api::kSceneBringToFront,
                                            api::kThreeDScene,
                                            api::kSetCameraOrientation,
                                            api::kMoveCamera,
                                            api::kMovingCameraScene,
                                            api::kMobject,
                                            api::kMobjectAdd,
                                            api::kMobjectRemove,
                                            api::kMobjectCopy,
                                            api::kMobjectSetZIndex,
                                            api::kMobjectAddUpdater,
                                            api::kOverrideAnimate,
                                            api::kGroup,
                                            api::kVMobject,
                                            api::kVMobjectSetFill,
                                            api::kVMobjectSetStroke,
                                            api::kVMobjectSetOpacity,
                                            api::kVGroup,
                                            api::kArc,
                                            api::kCircle,
                                            api::kDot,
                                            api::kLine,
                                            api::kSquare,
                                            api::kRectangle,
                                            api::kFullScreenRectangle,
                                            api::kText,
                                            api::kMarkupText,
                                            api::kRegisterFont,
                                            api::kTex,
                                            api::kMathTex,
                                            api::kSingleStringMathTex,
                                            api::kSvgMobject,
                                            api::kImageMobject,
                                            api::kSurface,
                                            api::kParametricFunction,
                                            api::kAxesPlot,
                                            api::kOut,
                                            api::kWait,
                                            api::kAnimationGroup,
                                            api::kSuccession,
                                            api::kFadeIn,
                                            api::kFadeOut,
                                            api::kShowPartial,
                                            api::kDrawBorderThenFill,
                                            api::kTransform,
                                            api::kReplacementTransform,
                                            api::kApplyMethod,
                                            api::kApplyFunction,
                                            api::kTransformMatchingAbstractBase,
                                            api::kTransformMatchingShapes,
                                            api::kTransformMatchingTex,
                                            api::kTracedPath,
                                            api::kAlwaysRedraw};

// A misspelt name would only silence the code that compares against it.
TEST(ApiFacts, RecognizedNamesAreCuratedInTheBaseProfile) {
  const vesk::knowledge::KnowledgeProfile profile =
      vesk::knowledge::resolve_knowledge_profile("upstream_0_20").value();
  for (const std::string_view name : kRecognized) {
    // A non-fatal check, so one run reports the whole set of names the profile lacks and not just
    // the first.
    EXPECT_NE(profile.symbol(name), nullptr) << name;
  }
  // Built from a short method name instead of taken from a constant, so it tests the prefix that
  // mobject_method puts in front as well as the method.
  EXPECT_NE(profile.symbol(api::mobject_method("remove_updater")), nullptr);
  // Exports lead from a short name to the qualified one, so the two constants must describe the
  // same entry: looking up kOutName has to give kOut.
  EXPECT_EQ(profile.exports.at(std::string(api::kOutName)), api::kOut);
}

// The short names the rules look for, held against the profile where it curates the member or
// the signature that has them.
TEST(ApiFacts, ShortNamesAreThoseOfCuratedMembers) {
  const vesk::knowledge::KnowledgeProfile profile =
      vesk::knowledge::resolve_knowledge_profile("upstream_0_20").value();
  // The qualified names on the left are in kRecognized, so the first test ties them to the
  // profile. It is then enough that the short name is their last part. kAddUpdaterMethod appears
  // twice because mobjects and scenes both have a method of that name.
  const std::pair<std::string_view, std::string_view> members[] = {
      {api::kVMobjectSetFill, api::kSetFillMethod},
      {api::kVMobjectSetStroke, api::kSetStrokeMethod},
      {api::kVMobjectSetOpacity, api::kSetOpacityMethod},
      {api::kSceneBringToFront, api::kBringToFrontMethod},
      {api::kMobjectAddUpdater, api::kAddUpdaterMethod},
      {api::kSceneAddUpdater, api::kAddUpdaterMethod},
  };
  for (const auto& [qualified, method] : members) {
    EXPECT_TRUE(api::is_member_named(qualified, method)) << qualified;
  }
  // These methods have no qualified constant in the list above, so the full name is put together
  // here and looked up directly.
  EXPECT_NE(profile.symbol(api::mobject_method(api::kShiftMethod)), nullptr);
  for (const std::string_view method :
       {api::kRemoveFixedOrientationMethod, api::kRemoveFixedInFrameMethod}) {
    // Both views are copied into strings before joining, since `+` on two string views is not
    // available.
    EXPECT_NE(profile.symbol(std::string(api::kThreeDScene) + "." + std::string(method)), nullptr)
        << method;
  }
  // Pairs a callable with a parameter that its curated signature must list. The same parameter
  // name is checked under each callable that has it, as kUseVectorizedParameter is for both kinds
  // of curve, because one signature could change without the other.
  const std::pair<std::string_view, std::string_view> parameters[] = {
      {api::kWait, api::kRunTimeParameter},
      {api::kWait, api::kStopConditionParameter},
      {api::kWait, api::kFrozenFrameParameter},
      {api::kParametricFunction, api::kParametricRangeParameter},
      {api::kParametricFunction, api::kUseVectorizedParameter},
      {api::kAxesPlot, api::kPlotRangeParameter},
      {api::kAxesPlot, api::kUseVectorizedParameter},
  };
  for (const auto& [callable, parameter] : parameters) {
    const auto* entry = profile.symbol(callable);
    // The entry and then its signature are dereferenced below, so both checks are fatal. A failure
    // ends the test, and later pairs go unchecked until it is mended.
    ASSERT_NE(entry, nullptr) << callable;
    ASSERT_TRUE(entry->signature.has_value()) << callable;
    const auto& params = entry->signature->params;
    // Compares whole parameter names and ignores their position, so reordering a signature does
    // not fail the test.
    EXPECT_TRUE(std::any_of(params.begin(), params.end(),
                            [&](const auto& param) { return param.name == parameter; }))
        << callable << " " << parameter;
  }
}

// A member's name must follow a dot: a name that only ends alike, or the bare name, is not one.
TEST(ApiFacts, MemberNamed) {
  struct Case {
    std::string_view dotted;
    bool member;
  };
  // The text must end in the method's name with a dot right before it. Nothing is required before
  // the dot, so ".add_updater" counts. In "Scene.xadd_updater" the ending fits but the character
  // before it is `x`; in "add_updater_x" the name is there but not at the end. The empty string is
  // shorter than the name and must simply give false.
  const Case cases[] = {
      {"manim.scene.scene.Scene.add_updater", true},
      {"dot.add_updater", true},
      {".add_updater", true},
      {"add_updater", false},
      {"manim.scene.scene.Scene.xadd_updater", false},
      {"manim.Scene.add_updater_x", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(api::is_member_named(c.dotted, api::kAddUpdaterMethod), c.member) << c.dotted;
  }
}

// A shape is recognized under the module that defines it or under the name star_import_name builds
// for it, and both spellings give the same short name. Module and class have to fit together, so
// neither a familiar last part nor a familiar module is enough on its own.
TEST(ApiFacts, StyleForwardingShapeByModuleOrPackage) {
  struct Case {
    std::string qualified;
    // The short class name on a match, empty otherwise. Callers can thus tell shapes apart without
    // splitting the qualified name again.
    std::optional<std::string_view> shape;
  };
  const Case cases[] = {
      {"manim.mobject.svg.brace.Brace", "Brace"},
      {api::star_import_name("Brace"), "Brace"},
      {api::star_import_name("ArcBrace"), "ArcBrace"},
      {"manim.mobject.geometry.tips.StealthTip", "StealthTip"},
      {"manim.mobject.svg.brace.XBrace", std::nullopt},    // a longer name with the same ending
      {"manim.mobject.geometry.arc.Brace", std::nullopt},  // the right name in another module
      {"project.shapes.Brace", std::nullopt},
      {"Brace", std::nullopt},
      {"manim.mobject.svg.brace", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(api::style_forwarding_shape(c.qualified), c.shape) << c.qualified;
}

// Two questions about the same libraries: `numpy.random` registers no updaters, but is not pure.
TEST(ApiFacts, NumericLibrariesAndPureNumericCalls) {
  struct Case {
    std::string_view name;
    bool library;
    bool pure;
  };
  // In these rows a pure name is a library name too, but not the reverse: "numpy.random.rand" lies
  // under numpy and yet its result is not fixed by its arguments. The standard `random` module is
  // neither, and "mathx.sin" shows that the library's name must end at a dot.
  const Case cases[] = {
      {"math.sin", true, true},           {"numpy.linspace", true, true},
      {"numpy.random.rand", true, false}, {"random.random", false, false},
      {"mathx.sin", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(api::is_numeric_library(c.name), c.library) << c.name;
    EXPECT_EQ(api::is_pure_numeric(c.name), c.pure) << c.name;
  }
}

// The package is `manim` itself or a dotted name under it, never a name that only starts alike.
TEST(ApiFacts, PackageMembership) {
  struct Case {
    std::string_view name;
    bool module;
    bool member;
  };
  // The two questions part at "manim" itself: it is a package module, but it is not a name inside
  // the package, as nothing follows it. "manimlib" and "manim_slides.slide" continue without a
  // dot, and "project.manim" has the word in the wrong place, so both answers are false for them.
  const Case cases[] = {
      {"manim", true, false},          {"manim.mobject.mobject", true, true},
      {"manimlib", false, false},      {"manim_slides.slide", false, false},
      {"project.manim", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(api::is_package_module(c.name), c.module) << c.name;
    EXPECT_EQ(api::in_package(c.name), c.member) << c.name;
  }
}

// What a method does to its receiver's points, where one name answers two questions or a
// prefix stands for several methods.
TEST(ApiFacts, MethodsOnPoints) {
  using api::PointBuilding;
  struct Case {
    std::string_view method;
    // Asked of rebuilds_points, independently of `builds`: "become" rebuilds without being a point
    // builder, and "append_points" is a builder that does not rebuild.
    bool rebuilds;
    // Empty when point_builder should not know the method; the two flags below are then not looked
    // at.
    std::optional<PointBuilding> builds;
    // The defaults fit the common builder, so rows spell out the flags where they differ from it.
    bool vectorized = true;
    bool returns_receiver = true;
  };
  // "set_points" replaces the points, while the longer "set_points_as_corners" is a different
  // kind, so the exact name must be tried before the shared prefix. "reset_points" and
  // "clear_points" are both Clear but have opposite flags, which is why the kind alone does not
  // describe a method.
  const Case cases[] = {
      {"set_points", true, PointBuilding::Replace},
      {"set_points_as_corners", true, PointBuilding::Other},
      {"become", true, std::nullopt},
      {"put_start_and_end_on", true, std::nullopt},
      {"append_points", false, PointBuilding::Append},
      {"reset_points", false, PointBuilding::Clear, false, true},
      {"clear_points", false, PointBuilding::Clear, true, false},
      {"close_path", false, PointBuilding::ClosePath, true, false},
      {"add_quadratic_bezier_curve_to", false, PointBuilding::AddCurve},
      {"get_points", false, std::nullopt},
      {"shift", false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(api::rebuilds_points(c.method), c.rebuilds) << c.method;
    const std::optional<api::PointBuilder> builder = api::point_builder(c.method);
    // Fatal, so that past the `continue` both optionals are known to hold a value and can be
    // dereferenced.
    ASSERT_EQ(builder.has_value(), c.builds.has_value()) << c.method;
    if (!builder) continue;
    EXPECT_EQ(builder->kind, *c.builds) << c.method;
    EXPECT_EQ(builder->vectorized, c.vectorized) << c.method;
    EXPECT_EQ(builder->returns_receiver, c.returns_receiver) << c.method;
  }
  // `become` moves the points and restyles; a setter of style alone leaves the points.
  ASSERT_TRUE(api::look_changes("become").has_value());
  // The fatal check before this line keeps the dereference valid. Both flags must be set, since
  // `become` counts for code that watches points and for code that watches style.
  EXPECT_TRUE(api::look_changes("become")->points && api::look_changes("become")->style);
  ASSERT_TRUE(api::look_changes("set_color").has_value());
  EXPECT_FALSE(api::look_changes("set_color")->points);
  // look_changes has no entry for "set_points" although rebuilds_points accepts it, so an empty
  // answer here does not mean that the points stay as they were.
  EXPECT_FALSE(api::look_changes("set_points").has_value());
}

// "set_" needs nothing after it; the positioners are named whole.
TEST(ApiFacts, AbsoluteSetters) {
  // The prefix counts up to and including the underscore, so "set_" passes with an empty remainder
  // and "set" fails. "to_corner" lacks the prefix and passes by its full name; "scale" has
  // neither, being relative to the current size.
  EXPECT_TRUE(api::is_absolute_setter("set_"));
  EXPECT_FALSE(api::is_absolute_setter("set"));
  EXPECT_TRUE(api::is_absolute_setter("to_corner"));
  EXPECT_FALSE(api::is_absolute_setter("scale"));
}

}  // namespace
