// The API facts kept beside the profiles: the names they key on and the queries whose matching
// is easy to get subtly wrong.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "knowledge/api_facts.hpp"
#include "knowledge/registry.hpp"

namespace {

namespace api = vesk::knowledge::api;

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
    EXPECT_NE(profile.symbol(name), nullptr) << name;
  }
  EXPECT_NE(profile.symbol(api::mobject_method("remove_updater")), nullptr);
  EXPECT_EQ(profile.exports.at("OUT"), api::kOut);
}

TEST(ApiFacts, StyleForwardingShapeByModuleOrPackage) {
  struct Case {
    std::string qualified;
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

}  // namespace
