#pragma once

// What the analysis knows of the Manim API beyond the profile documents: the symbols it
// recognizes by qualified name, and what some of them do. Names are the profiles' qualified
// names; the facts hold for the Manim release the base profile describes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk::knowledge::api {

// The package a `from manim import *` binds its names from, and what every name under it
// starts with.
inline constexpr std::string_view kPackage = "manim";
inline constexpr std::string_view kPackagePrefix = "manim.";

// A name under the package: one of its modules or what they define.
constexpr bool in_package(std::string_view qualified) {
  return qualified.starts_with(kPackagePrefix);
}
// The package or one of its modules, which the profile describes rather than the project.
constexpr bool is_package_module(std::string_view module) {
  return module == kPackage || in_package(module);
}
// Whether a dotted name ends in the member `name` of something: `….name`.
constexpr bool is_member_named(std::string_view dotted, std::string_view name) {
  return dotted.size() > name.size() && dotted.ends_with(name) &&
         dotted[dotted.size() - name.size() - 1] == '.';
}

// Scenes and their methods.
inline constexpr std::string_view kScene = "manim.scene.scene.Scene";
inline constexpr std::string_view kScenePlay = "manim.scene.scene.Scene.play";
inline constexpr std::string_view kSceneWait = "manim.scene.scene.Scene.wait";
inline constexpr std::string_view kScenePause = "manim.scene.scene.Scene.pause";
inline constexpr std::string_view kSceneWaitUntil = "manim.scene.scene.Scene.wait_until";
inline constexpr std::string_view kSceneReplace = "manim.scene.scene.Scene.replace";
inline constexpr std::string_view kSceneAddUpdater = "manim.scene.scene.Scene.add_updater";
inline constexpr std::string_view kSceneBringToFront = "manim.scene.scene.Scene.bring_to_front";
inline constexpr std::string_view kBringToFrontMethod = "bring_to_front";
inline constexpr std::string_view kSceneModulePrefix = "manim.scene.";
inline constexpr std::string_view kThreeDScene = "manim.scene.three_d_scene.ThreeDScene";
inline constexpr std::string_view kSetCameraOrientation =
    "manim.scene.three_d_scene.ThreeDScene.set_camera_orientation";
inline constexpr std::string_view kMoveCamera = "manim.scene.three_d_scene.ThreeDScene.move_camera";
inline constexpr std::string_view kMovingCameraScene =
    "manim.scene.moving_camera_scene.MovingCameraScene";
// The 3D scene's methods that move its camera.
inline constexpr std::array<std::string_view, 4> kCameraMethods = {
    "begin_ambient_camera_rotation", "move_camera", "set_camera_orientation",
    "stop_ambient_camera_rotation"};
// The method a scene draws itself in, and a scene's lifecycle methods, in the order Manim calls
// them.
inline constexpr std::string_view kConstructMethod = "construct";
inline constexpr std::array<std::string_view, 4> kSceneLifecycleMethods = {
    "__init__", "setup", kConstructMethod, "tear_down"};
// What a play and each animation take their length from, and what a wait or a pause does.
inline constexpr std::string_view kRunTimeParameter = "run_time";
inline constexpr std::string_view kWaitDurationParameter = "duration";
// `Scene.wait(duration, stop_condition, frozen_frame)` and `Wait(run_time, ...)`: the length first.
inline constexpr std::size_t kWaitDurationPosition = 0;
inline constexpr std::size_t kWaitRunTimePosition = 0;
inline constexpr std::string_view kFrozenFrameParameter = "frozen_frame";
// Both take `stop_condition` and `frozen_frame` after the length, in that order.
inline constexpr std::size_t kWaitStopConditionPosition = 1;
inline constexpr std::size_t kWaitFrozenFramePosition = 2;
// `Scene.wait_until(stop_condition, max_time)` waits `max_time` with that stop condition.
inline constexpr std::string_view kMaxTimeParameter = "max_time";
inline constexpr std::size_t kWaitUntilStopConditionPosition = 0;
inline constexpr std::size_t kWaitUntilMaxTimePosition = 1;
// A play's keyword that each of its animations receives.
inline constexpr std::string_view kLagRatioParameter = "lag_ratio";
// `self.camera`, and a moving camera's `frame` and `auto_zoom`.
inline constexpr std::string_view kSceneCameraAttribute = "camera";
inline constexpr std::string_view kCameraFrameAttribute = "frame";
inline constexpr std::string_view kCameraAutoZoomAttribute = "auto_zoom";
// The 3D scene's methods that take mobjects out of its fixed registries.
inline constexpr std::string_view kRemoveFixedOrientationMethod =
    "remove_fixed_orientation_mobjects";
inline constexpr std::string_view kRemoveFixedInFrameMethod = "remove_fixed_in_frame_mobjects";
// The camera setters' focal distance, which the OpenGL camera cannot set.
inline constexpr std::string_view kFocalDistanceParameter = "focal_distance";

// Mobjects and their methods.
inline constexpr std::string_view kMobjectModulePrefix = "manim.mobject.";
inline constexpr std::string_view kMobject = "manim.mobject.mobject.Mobject";
inline constexpr std::string_view kMobjectAdd = "manim.mobject.mobject.Mobject.add";
inline constexpr std::string_view kMobjectRemove = "manim.mobject.mobject.Mobject.remove";
inline constexpr std::string_view kMobjectCopy = "manim.mobject.mobject.Mobject.copy";
inline constexpr std::string_view kMobjectBecome = "manim.mobject.mobject.Mobject.become";
inline constexpr std::string_view kMobjectSetZIndex = "manim.mobject.mobject.Mobject.set_z_index";
inline constexpr std::string_view kMobjectAddUpdater = "manim.mobject.mobject.Mobject.add_updater";
inline constexpr std::string_view kOverrideAnimate = "manim.mobject.mobject.override_animate";
inline constexpr std::string_view kGroup = "manim.mobject.mobject.Group";
inline constexpr std::string_view kVMobject = "manim.mobject.types.vectorized_mobject.VMobject";
inline constexpr std::string_view kVMobjectSetFill =
    "manim.mobject.types.vectorized_mobject.VMobject.set_fill";
inline constexpr std::string_view kVMobjectSetStroke =
    "manim.mobject.types.vectorized_mobject.VMobject.set_stroke";
inline constexpr std::string_view kVMobjectSetOpacity =
    "manim.mobject.types.vectorized_mobject.VMobject.set_opacity";
// Manim's OpenGL mobjects, which the profile describes only down to these two bases of its
// classes (`OpenGLSurface`, `OpenGLSurfaceMesh`).
inline constexpr std::array<std::string_view, 2> kOpenGLMobjectRoots = {
    "manim.mobject.opengl.opengl_mobject.OpenGLMobject",
    "manim.mobject.opengl.opengl_vectorized_mobject.OpenGLVGroup"};
// The methods of those mobjects that place or style them and end in `return self`, also where
// their OpenGL subclasses redefine them (opengl_mobject.py:1038-1065, 1622-1716, 1839-1842,
// 1878-1931, 2091-2105, 2233-2258, 2553-2576; opengl_vectorized_mobject.py:358-369;
// opengl_surface.py:453-456).
bool opengl_gives_back_receiver(std::string_view method);
inline constexpr std::string_view kVGroup = "manim.mobject.types.vectorized_mobject.VGroup";
inline constexpr std::string_view kArc = "manim.mobject.geometry.arc.Arc";
inline constexpr std::string_view kCircle = "manim.mobject.geometry.arc.Circle";
inline constexpr std::string_view kDot = "manim.mobject.geometry.arc.Dot";
inline constexpr std::string_view kLine = "manim.mobject.geometry.line.Line";
inline constexpr std::string_view kSquare = "manim.mobject.geometry.polygram.Square";
inline constexpr std::string_view kRectangle = "manim.mobject.geometry.polygram.Rectangle";
inline constexpr std::string_view kFullScreenRectangle = "manim.mobject.frame.FullScreenRectangle";
inline constexpr std::string_view kText = "manim.mobject.text.text_mobject.Text";
inline constexpr std::string_view kMarkupText = "manim.mobject.text.text_mobject.MarkupText";
inline constexpr std::string_view kRegisterFont = "manim.mobject.text.text_mobject.register_font";
inline constexpr std::string_view kTex = "manim.mobject.text.tex_mobject.Tex";
inline constexpr std::string_view kMathTex = "manim.mobject.text.tex_mobject.MathTex";
inline constexpr std::string_view kSingleStringMathTex =
    "manim.mobject.text.tex_mobject.SingleStringMathTex";
inline constexpr std::string_view kSvgMobject = "manim.mobject.svg.svg_mobject.SVGMobject";
inline constexpr std::string_view kImageMobject = "manim.mobject.types.image_mobject.ImageMobject";
inline constexpr std::string_view kSurface = "manim.mobject.three_d.three_dimensions.Surface";
inline constexpr std::string_view kParametricFunction =
    "manim.mobject.graphing.functions.ParametricFunction";
inline constexpr std::string_view kAxesPlot = "manim.mobject.graphing.coordinate_systems.Axes.plot";
// Not in the profile; Manim's star import binds it.
inline constexpr std::string_view kFAlways = "manim.animation.updaters.mobject_update_utils.f_always";
inline constexpr std::string_view kFAlwaysName = "f_always";
inline constexpr std::string_view kValueTrackerModulePrefix = "manim.mobject.value_tracker.";

// A mobject's points, and methods of it by their short names.
inline constexpr std::string_view kPointsAttribute = "points";
inline constexpr std::string_view kShiftMethod = "shift";
inline constexpr std::string_view kSetZMethod = "set_z";
inline constexpr std::string_view kPointFromProportionMethod = "point_from_proportion";
inline constexpr std::string_view kAddLineToMethod = "add_line_to";
inline constexpr std::string_view kClosePathMethod = "close_path";
inline constexpr std::string_view kSetFillMethod = "set_fill";
inline constexpr std::string_view kSetStrokeMethod = "set_stroke";
inline constexpr std::string_view kSetOpacityMethod = "set_opacity";
// The methods that set a mobject's style by values with a valid range.
inline constexpr std::array<std::string_view, 3> kStyleMethods = {kSetFillMethod, kSetStrokeMethod,
                                                                  kSetOpacityMethod};

// The style values with a valid range: an opacity is in [0, 1], a stroke width at least 0.
enum class StyleValue : std::uint8_t { Opacity, StrokeWidth };
struct StyleParameter {
  std::string_view method;  // empty: a keyword of a mobject's constructor
  std::string_view name;
  std::optional<std::size_t> position;  // among the method's positional arguments
  StyleValue value;
};
// The constructors' style keywords, then the style methods' parameters.
std::span<const StyleParameter> style_parameters();
// The constructors' style keywords; `set_stroke`'s width; the plain `opacity` of the methods, a
// keyword `VMobject.__init__` does not take.
inline constexpr std::string_view kFillOpacityParameter = "fill_opacity";
inline constexpr std::string_view kStrokeOpacityParameter = "stroke_opacity";
inline constexpr std::string_view kStrokeWidthParameter = "stroke_width";
inline constexpr std::string_view kSetStrokeWidthParameter = "width";
inline constexpr std::string_view kOpacityParameter = "opacity";

// Keywords of mobject constructors: `Text`'s and `MarkupText`'s text, font and size, `Arc`'s
// sweep, `Square`'s grid, the arcs' curve count, `Line`'s (and a transform's) arc,
// `FullScreenRectangle`'s aspect ratio, `Surface`'s resolution, the sampled functions' ranges
// and switch, the SVG cache switch.
inline constexpr std::string_view kTextParameter = "text";
inline constexpr std::string_view kFontParameter = "font";
inline constexpr std::string_view kFontSizeParameter = "font_size";
inline constexpr std::string_view kArcAngleParameter = "angle";
inline constexpr std::string_view kGridXStepParameter = "grid_xstep";
inline constexpr std::string_view kGridYStepParameter = "grid_ystep";
inline constexpr std::string_view kNumComponentsParameter = "num_components";
inline constexpr std::string_view kPathArcParameter = "path_arc";
inline constexpr std::string_view kAspectRatioParameter = "aspect_ratio";
inline constexpr std::string_view kSurfaceResolutionParameter = "resolution";
inline constexpr std::string_view kParametricRangeParameter = "t_range";
inline constexpr std::string_view kPlotRangeParameter = "x_range";
inline constexpr std::string_view kUseVectorizedParameter = "use_vectorized";
inline constexpr std::string_view kUseSvgCacheParameter = "use_svg_cache";
// `SVGMobject`'s fourteenth positional parameter; the TeX and text classes take it by keyword only.
inline constexpr std::size_t kUseSvgCacheSvgPosition = 13;
// The TeX classes' keywords: how the strings are joined and wrapped, the template, and the two
// that split the TeX into parts.
inline constexpr std::string_view kArgSeparatorParameter = "arg_separator";
inline constexpr std::string_view kTexEnvironmentParameter = "tex_environment";
inline constexpr std::string_view kTexTemplateParameter = "tex_template";
inline constexpr std::string_view kSubstringsToIsolateParameter = "substrings_to_isolate";
inline constexpr std::string_view kTexToColorMapParameter = "tex_to_color_map";
// The piece of text the by-TeX part finders look for.
inline constexpr std::string_view kByTexParameter = "tex";

// Constants: `OUT` where it is defined, and as `manim` exports it.
inline constexpr std::string_view kOut = "manim.constants.OUT";
inline constexpr std::string_view kOutExport = "manim.OUT";
inline constexpr std::string_view kOutName = kOutExport.substr(kPackagePrefix.size());

// The global configuration, the context manager that changes it for a while, the method that
// changes several settings, and the renderer setting.
inline constexpr std::string_view kConfigName = "config";
inline constexpr std::string_view kTempconfigName = "tempconfig";
inline constexpr std::string_view kConfigUpdateMethod = "update";
inline constexpr std::string_view kRendererSetting = "renderer";

// Animations.
inline constexpr std::string_view kWait = "manim.animation.animation.Wait";
// Where an animation class takes its `run_time` among its positional arguments: `Wait`'s is its
// first; the others' are read by keyword alone.
constexpr std::optional<std::size_t> run_time_position(std::string_view animation) {
  if (animation == kWait) return kWaitRunTimePosition;
  return std::nullopt;
}
inline constexpr std::string_view kAnimationGroup = "manim.animation.composition.AnimationGroup";
// `UpdateFromFunc(mobject, update_function, suspend_mobject_updating=False)`: the flag third.
inline constexpr std::string_view kUpdateFromFunc = "manim.animation.updaters.update.UpdateFromFunc";
inline constexpr std::size_t kUpdateFromFuncSuspendPosition = 2;
inline constexpr std::string_view kSuccession = "manim.animation.composition.Succession";
// The mobject a composition suspends as a whole, given in place of the group of its members'.
inline constexpr std::string_view kCompositionGroupParameter = "group";
// `Animation`'s own mobject and `Transform`'s target, which a call may give by name
// (animation.py:130, transform.py:137-138): read as given by position.
inline constexpr std::string_view kAnimationMobjectParameter = "mobject";
inline constexpr std::string_view kTransformTargetParameter = "target_mobject";
inline constexpr std::string_view kFadingModulePrefix = "manim.animation.fading.";
inline constexpr std::string_view kFadeIn = "manim.animation.fading.FadeIn";
inline constexpr std::string_view kFadeOut = "manim.animation.fading.FadeOut";
inline constexpr std::string_view kCreationModulePrefix = "manim.animation.creation.";
inline constexpr std::string_view kShowPartial = "manim.animation.creation.ShowPartial";
inline constexpr std::string_view kDrawBorderThenFill =
    "manim.animation.creation.DrawBorderThenFill";
inline constexpr std::string_view kTransform = "manim.animation.transform.Transform";
inline constexpr std::string_view kReplacementTransform =
    "manim.animation.transform.ReplacementTransform";
inline constexpr std::string_view kApplyMethod = "manim.animation.transform.ApplyMethod";
inline constexpr std::string_view kApplyFunction = "manim.animation.transform.ApplyFunction";
inline constexpr std::string_view kMethodAnimation = "manim.animation.transform._MethodAnimation";
// What `.animate` builds (`_MethodAnimation`) is a `MoveToTarget`: it suspends its mobject's
// updaters as that class does unless the keyword, given to `.animate(...)`, to the play or to the
// animation, says otherwise.
inline constexpr std::string_view kMoveToTarget = "manim.animation.transform.MoveToTarget";
inline constexpr std::string_view kSuspendUpdatingParameter = "suspend_mobject_updating";
inline constexpr std::string_view kTransformMatchingAbstractBase =
    "manim.animation.transform_matching_parts.TransformMatchingAbstractBase";
inline constexpr std::string_view kTransformMatchingShapes =
    "manim.animation.transform_matching_parts.TransformMatchingShapes";
inline constexpr std::string_view kTransformMatchingTex =
    "manim.animation.transform_matching_parts.TransformMatchingTex";
inline constexpr std::string_view kTracedPath = "manim.animation.changing.TracedPath";
// The method `TracedPath.__init__` attaches to the path as its updater (changing.py:159): the
// path's bound `update_path` is that updater.
inline constexpr std::string_view kTracedPathUpdateMethod = "update_path";
inline constexpr std::string_view kAlwaysRedraw =
    "manim.animation.updaters.mobject_update_utils.always_redraw";
// The methods an animation draws its frames with, in the order they are looked up.
inline constexpr std::array<std::string_view, 3> kAnimationInterpolateMethods = {
    "interpolate", "interpolate_mobject", "interpolate_submobject"};
// The methods of an animation's lifecycle: a class overriding one may not do what the profile
// says of its base.
inline constexpr std::array<std::string_view, 7> kAnimationLifecycleMethods = {
    "begin",
    "finish",
    "clean_up_from_scene",
    "interpolate",
    "interpolate_mobject",
    "interpolate_submobject",
    "_setup_scene"};
// Wait-like calls that end when this parameter's callable first returns true.
inline constexpr std::string_view kStopConditionParameter = "stop_condition";
// Where `Wait.__init__` keeps its `frozen_frame`.
inline constexpr std::string_view kIsStaticWaitAttribute = "is_static_wait";
// An animation's easing, a transform's path, a traced path's fading.
inline constexpr std::string_view kRateFuncParameter = "rate_func";
inline constexpr std::string_view kPathFuncParameter = "path_func";
inline constexpr std::string_view kDissipatingTimeParameter = "dissipating_time";
// `TracedPath(traced_point_func, stroke_width, stroke_color, dissipating_time)`.
inline constexpr std::size_t kDissipatingTimePosition = 3;
// The callbacks' keywords: `Mobject.add_updater`'s and `UpdateFromFunc`'s, `Scene.add_updater`'s,
// `TracedPath`'s and `ApplyFunction`'s.
inline constexpr std::string_view kUpdateFunctionParameter = "update_function";
inline constexpr std::string_view kSceneUpdaterParameter = "func";
inline constexpr std::string_view kTracedPointFuncParameter = "traced_point_func";
inline constexpr std::string_view kApplyFunctionParameter = "function";

// The qualified name a bare `name` has where only `from manim import *` binds it.
std::string star_import_name(std::string_view name);

// `Mobject`'s own method `method` (for receivers whose class is unknown but surely a mobject).
std::string mobject_method(std::string_view method);

// The short name of a Manim shape the profile does not describe whose constructor hands
// `fill_opacity`, `stroke_opacity` and `stroke_width` on to `VMobject.__init__` unchanged and
// draws its own points with them, when `qualified` names one (by its module or as `manim`
// exports it).
std::optional<std::string_view> style_forwarding_shape(std::string_view qualified);

// Whether the animation class, and so each subclass, ends on the copy of its target it takes
// when it begins (`Create`, `Write` and their kin).
bool ends_on_target_copy(std::string_view class_name);

// The three TeX classes' names, in the order `tex_classes` holds them.
inline constexpr std::array<std::string_view, 3> kTexClassNames = {kMathTex, kSingleStringMathTex,
                                                                   kTex};
// The three TeX classes, each with the separator that joins its strings and the environment it
// compiles them in by default.
struct TexClass {
  std::string_view name;
  std::string_view separator;
  std::string_view environment;
};
std::span<const TexClass> tex_classes();
// `set_color_by_tex` and `get_part_by_tex`: a TeX mobject's methods that find its parts by a
// piece of their text.
bool finds_part_by_tex(std::string_view method);

// The two constructors that read an asset file.
struct AssetConstructor {
  std::string_view name;
  std::string_view keyword;                      // the path parameter
  std::span<const std::string_view> extensions;  // appended under the assets directory, in order
};
std::span<const AssetConstructor> asset_constructors();

// Calls into the numeric libraries: they never register updaters on what they are given.
bool is_numeric_library(std::string_view qualified);
// Numeric library calls that are pure: those of `numpy.random` are not.
bool is_pure_numeric(std::string_view qualified);
// Pure numeric calls that write into none of their arguments either (`numpy.copyto`, a ufunc's
// `at`, an array method through its class do): what they give is a new value.
bool gives_new_numeric_value(std::string_view qualified);
// The functions of Python's `random` that draw a number or pick from what they are given, and
// set the generator's state: they change nothing they are given (`random.shuffle` does).
bool draws_at_random(std::string_view qualified);

// `ValueTracker.get_value` and its kin: the tracker's current value.
bool is_tracker_value_read(std::string_view qualified);

// Updaters: Manim passes the frame's time step to a parameter of this name.
inline constexpr std::string_view kUpdaterTimeParameter = "dt";
// A scene's clock, `self.time` or `self.renderer.time`.
inline constexpr std::string_view kSceneTimeAttribute = "time";
inline constexpr std::string_view kSceneRendererAttribute = "renderer";
// Method names on a mobject or tracker, whatever its class.
inline constexpr std::string_view kTrackerValueMethod = "get_value";
inline constexpr std::string_view kCenterMethod = "get_center";
inline constexpr std::string_view kAddUpdaterMethod = "add_updater";
inline constexpr std::string_view kCopyMethod = "copy";
// A mobject's `target` (what `generate_target` made), `animate` (the animation builder) and
// `z_index`, which its constructor also takes.
inline constexpr std::string_view kTargetAttribute = "target";
inline constexpr std::string_view kAnimateAttribute = "animate";
inline constexpr std::string_view kZIndexAttribute = "z_index";
// A scene's displayed top-level mobjects, and its switch to update every mobject each frame,
// which its constructor also takes.
inline constexpr std::string_view kSceneMobjectsAttribute = "mobjects";
inline constexpr std::string_view kSceneAlwaysUpdateAttribute = "always_update_mobjects";

// `remove_updater` and `clear_updaters`: they take updaters off their receiver.
bool removes_updaters(std::string_view method);
// Manim's mobject methods that move, size, align or style a mobject and run nothing they are
// given: they keep every updater list as it is, and so do the methods they run
// (mobject.py:1262-1894, 2036-2130, 2432-2598, 3314-3344; vectorized_mobject.py:282-796, 1233),
// unless the project defines a method of any of these names (`updater_keeping_methods`).
bool keeps_updaters(std::string_view method);
std::span<const std::string_view> updater_keeping_methods();
// `clear_updaters`, `suspend_updating` and `resume_updating` also do what they do to the whole
// family below their receiver, unless `recursive` (first after self) is false.
bool recurses_into_family(std::string_view method);
inline constexpr std::string_view kRecursiveParameter = "recursive";
// `suspend_updating` and `resume_updating`: they switch the updaters of what they reach off or on.
bool switches_updating(std::string_view method);
inline constexpr std::string_view kSuspendUpdatingMethod = "suspend_updating";
// A mobject's list of children, its list of updaters and the flag that suspends them.
inline constexpr std::string_view kSubmobjectsAttribute = "submobjects";
inline constexpr std::string_view kUpdatersAttribute = "updaters";
inline constexpr std::string_view kUpdatingSuspendedAttribute = "updating_suspended";
// `match_updaters`: its receiver takes another mobject's updaters for its own, which it drops.
bool replaces_updaters(std::string_view method);

// A mobject method that moves its receiver by arguments that are all steps: the step is none
// where each is zero. Either every positional argument is a step (and no keyword may be
// given), or the first positional argument or the keyword `keyword` is.
struct StepArguments {
  bool every_positional = false;
  std::string_view keyword;
};
std::optional<StepArguments> step_arguments(std::string_view method);

// `shift`, `rotate`, `scale`: a step relative to where the receiver is.
bool is_relative_step(std::string_view method);
// Methods that set what they are given on their receiver: the relative steps, `move_to` and
// every `set_*`.
bool is_setter(std::string_view method);
// Manim's methods that only read their receiver and run nothing they or it were given: every
// `get_*` but those that run a function their receiver was made with (`get_area` runs a graph's,
// `get_vector` a field's), `copy`, the queries `family_work` names
// (`family_members_with_points`, `point_from_proportion`, `proportion_from_point`) and the tests
// `has_points`, `has_no_points`, `has_time_based_updater`, `is_off_screen`, `is_closed`,
// `has_new_path_started`.
bool only_reads_receiver(std::string_view method);
// Of those, the methods of Manim's `VMobject` that give back a curve's points (a slice of the
// receiver's point array), their count, or Manim's function of them, never a mobject
// (vectorized_mobject.py:1469-1499, 1579-1588); what they read and run on the receiver, by its
// name, for a project that may redefine it.
std::span<const std::string_view> curve_point_queries();
std::span<const std::string_view> curve_point_query_reads();
// Of those, the ones whose result holds nothing of the receiver: a number, a point, a colour, a
// text or an array (`get_center`, `get_width`, `has_points`); not the receiver or a part of its
// family (`get_family`, `get_part_by_tex`, `get_x_axis`, `family_members_with_points`,
// mobject.py:2538; tex_mobject.py:543; coordinate_systems.py:234), nor a copy of it.
bool gives_back_no_part(std::string_view method);
// Methods beyond the setters that change their receiver.
bool changes_receiver(std::string_view method);
// Of those, the ones that change what the receiver's family holds.
bool changes_membership(std::string_view method);

// Every `set_*` and the methods that put their receiver at a place given whatever its last
// one: what they do is the same each time they run with the same arguments.
bool is_absolute_setter(std::string_view method);
// `shift`, `scale`, `rotate` and a tracker's `increment_value`: each moves its receiver on from
// where it is by its arguments.
inline constexpr std::array<std::string_view, 4> kStepMethods = {"shift", "scale", "rotate",
                                                                 "increment_value"};
// Methods whose numbers go into the receiver's points.
inline constexpr std::array<std::string_view, 6> kPlacingMethods = {"shift",  "move_to", "scale",
                                                                    "rotate", "next_to", "to_edge"};
// Methods that change how a mobject is drawn: its place, shape, style or depth.
inline constexpr std::array<std::string_view, 13> kVisualMutators = {
    "scale",   "shift",    "become",    "rotate",     "move_to",     "next_to",    "restore",
    "to_edge", "set_fill", "set_color", "set_stroke", "set_opacity", "set_z_index"};
// The `VMobject` methods whose first argument is an array of points.
inline constexpr std::array<std::string_view, 5> kPointArrayMethods = {
    "set_points", "set_points_as_corners", "set_points_smoothly", "append_points",
    "add_points_as_corners"};

// `shift`, `move_to`, `next_to` and their kin: they move, turn or resize the receiver's points
// and change nothing else, so its sizes stay those it was built with.
bool only_moves_points(std::string_view method);

// What a method that only moves or restyles its receiver changes of how it looks: the moving
// methods, `become`, `set_fill`, `set_stroke`, `set_color` and `set_opacity`.
struct LookChanges {
  bool points = false;
  bool style = false;
  bool opacity = false;
};
std::optional<LookChanges> look_changes(std::string_view method);

// Methods that replace the receiver's points, so what is done to them next starts from the
// same place whatever it was before: `become`, `match_points`, `set_points*` and the like.
bool rebuilds_points(std::string_view method);

// Mobject methods whose work grows with the receiver's whole family or all of its points, by
// what they do there.
enum class FamilyWork : std::uint8_t {
  DeepCopy,  // `copy`, `generate_target`: copy every member
  Rewrite,   // `become`, `restore`: rewrite the receiver from another mobject
  Realign,   // `align_data`, `align_points`, `insert_n_curves`: re-align the points
  Query,     // `get_family`, `get_all_points`, `get_arc_length` and their kin: walk it to answer
};
std::optional<FamilyWork> family_work(std::string_view method);

// The methods that build a mobject's points, by what they do to the count. All but
// `reset_points`, which every mobject has, are `VMobject`'s.
enum class PointBuilding : std::uint8_t {
  Replace,       // `set_points`: the points given
  Append,        // `append_points`: the points given after those there
  Resize,        // `resize_points`: the count given
  Clear,         // `clear_points`, `reset_points`: none
  AddCurve,      // `add_line_to` and the Bézier curves: one curve joined to the last point
  StartNewPath,  // `start_new_path`: pads the last curve, then one point
  ClosePath,     // `close_path`: one curve back to the start, when not already closed
  Other,         // smooth curves and corners: a count that depends on the points
};
struct PointBuilder {
  PointBuilding kind;
  bool vectorized;        // `VMobject`'s method, else `Mobject`'s
  bool returns_receiver;  // else `None`
};
std::optional<PointBuilder> point_builder(std::string_view method);

}  // namespace vesk::knowledge::api
