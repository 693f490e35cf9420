/*
 * Answers questions about Manim, numpy, math and random names from constant tables and string
 * tests, with no mutable state, so the calls need no order. Some functions take a qualified name
 * and compare it whole or by prefix and suffix; others take a bare method name and know nothing of
 * the receiver's class. A name that fits no rule gives false or an empty optional, which means no
 * fact is recorded rather than that the opposite holds. Several answers build on others, as
 * `gives_back_no_part` does on `only_reads_receiver` and `look_changes` on `only_moves_points`, so
 * editing one table can change more than one function.
 */
#include "knowledge/api_facts.hpp"

#include <algorithm>
#include <array>

#include "util/dotted_name.hpp"

namespace vesk::knowledge::api {
namespace {

// Checked against each constructor in Manim: its style keywords reach `VMobject.__init__`
// through `**kwargs` or by name, and nothing draws the shape with other values.
constexpr std::string_view kStyleForwarders[] = {
    "manim.mobject.geometry.arc.AnnotationDot",
    "manim.mobject.geometry.arc.AnnularSector",
    "manim.mobject.geometry.arc.Annulus",
    "manim.mobject.geometry.arc.ArcBetweenPoints",
    "manim.mobject.geometry.arc.ArcPolygon",
    "manim.mobject.geometry.arc.ArcPolygonFromArcs",
    "manim.mobject.geometry.arc.CubicBezier",
    "manim.mobject.geometry.arc.CurvedArrow",
    "manim.mobject.geometry.arc.CurvedDoubleArrow",
    "manim.mobject.geometry.arc.Ellipse",
    "manim.mobject.geometry.arc.LabeledDot",
    "manim.mobject.geometry.arc.Sector",
    "manim.mobject.geometry.arc.TangentialArc",
    "manim.mobject.geometry.boolean_ops.Difference",
    "manim.mobject.geometry.boolean_ops.Exclusion",
    "manim.mobject.geometry.boolean_ops.Intersection",
    "manim.mobject.geometry.boolean_ops.Union",
    "manim.mobject.geometry.labeled.LabeledArrow",
    "manim.mobject.geometry.labeled.LabeledLine",
    "manim.mobject.geometry.labeled.LabeledPolygram",
    "manim.mobject.geometry.line.Angle",
    "manim.mobject.geometry.line.DoubleArrow",
    "manim.mobject.geometry.line.Elbow",
    "manim.mobject.geometry.line.RightAngle",
    "manim.mobject.geometry.line.TangentLine",
    "manim.mobject.geometry.line.Vector",
    "manim.mobject.geometry.polygram.ConvexHull",
    "manim.mobject.geometry.polygram.Cutout",
    "manim.mobject.geometry.polygram.RegularPolygon",
    "manim.mobject.geometry.polygram.RegularPolygram",
    "manim.mobject.geometry.polygram.RoundedRectangle",
    "manim.mobject.geometry.polygram.Star",
    "manim.mobject.geometry.polygram.Triangle",
    "manim.mobject.geometry.shape_matchers.BackgroundRectangle",
    "manim.mobject.geometry.shape_matchers.SurroundingRectangle",
    "manim.mobject.geometry.shape_matchers.Underline",
    "manim.mobject.geometry.tips.ArrowCircleFilledTip",
    "manim.mobject.geometry.tips.ArrowCircleTip",
    "manim.mobject.geometry.tips.ArrowSquareFilledTip",
    "manim.mobject.geometry.tips.ArrowSquareTip",
    "manim.mobject.geometry.tips.ArrowTriangleFilledTip",
    "manim.mobject.geometry.tips.ArrowTriangleTip",
    "manim.mobject.geometry.tips.StealthTip",
    "manim.mobject.svg.brace.ArcBrace",
    "manim.mobject.svg.brace.Brace",
    "manim.mobject.svg.brace.BraceBetweenPoints",
};

// The rows index `kTexClassNames` to stay in its order; a name added there needs a row here and a
// larger array size.
constexpr std::array<TexClass, 3> kTexClasses = {{
    {kTexClassNames[0], " ", "align*"},
    {kTexClassNames[1], " ", "align*"},
    {kTexClassNames[2], "", "center"},
}};

// A row with an empty method is a constructor keyword, so it has no position. The other positions
// count from 0 without self: in `set_stroke(color, width, opacity)` the width is 1 and the opacity
// 2. `opacity` therefore appears once for constructors and once for each style method, with a
// different position in each.
constexpr std::array<StyleParameter, 8> kStyleParameters = {{
    {"", kFillOpacityParameter, std::nullopt, StyleValue::Opacity},
    {"", kStrokeOpacityParameter, std::nullopt, StyleValue::Opacity},
    {"", kOpacityParameter, std::nullopt, StyleValue::Opacity},
    {"", kStrokeWidthParameter, std::nullopt, StyleValue::StrokeWidth},
    {kSetStrokeMethod, kSetStrokeWidthParameter, 1, StyleValue::StrokeWidth},
    {kSetStrokeMethod, kOpacityParameter, 2, StyleValue::Opacity},
    {kSetFillMethod, kOpacityParameter, 1, StyleValue::Opacity},
    {kSetOpacityMethod, kOpacityParameter, 0, StyleValue::Opacity},
}};

constexpr std::array<std::string_view, 1> kSvgExtensions = {".svg"};
// The order is part of the data, since it is the order the extensions are to be appended in: for a
// path `logo`, `logo.jpg` comes before `logo.png`.
constexpr std::array<std::string_view, 5> kImageExtensions = {".jpg", ".jpeg", ".png", ".gif",
                                                              ".ico"};
// Each row holds a span over one of the arrays above, not a copy, so those arrays must keep static
// storage for the rows to stay valid and constant.
constexpr std::array<AssetConstructor, 2> kAssetConstructors = {{
    {kSvgMobject, "file_name", kSvgExtensions},
    {kImageMobject, "filename_or_array", kImageExtensions},
}};

// Methods whose result does not depend on how often they run with the same arguments. `shift`,
// `scale`, `rotate`, `flip` and `stretch` are left out because each starts from the receiver's
// present state, so a second run moves it on.
constexpr std::string_view kPositioners[] = {"center",  "move_to",  "next_to",
                                             "to_edge", "align_to", "to_corner"};

// Unlike the positioners, this list also holds the relative moves. `look_changes` reads it too, so
// a name added here is also reported there as changing points and nothing else.
constexpr std::string_view kPointMovers[] = {"flip",    "shift",   "scale",   "rotate",
                                             "center",  "move_to", "next_to", "to_edge",
                                             "stretch", "align_to"};

struct NamedPointBuilder {
  std::string_view method;
  PointBuilder builder;
};
// The two flags are independent of the kind: `clear_points` and `reset_points` both clear, yet the
// first is `VMobject`'s and gives back `None`, while the second is `Mobject`'s and gives back its
// receiver. Names must stay unique, because `point_builder` stops at the first match.
constexpr NamedPointBuilder kPointBuilders[] = {
    {"set_points", {PointBuilding::Replace, true, true}},
    {"append_points", {PointBuilding::Append, true, true}},
    {"resize_points", {PointBuilding::Resize, true, true}},
    {"clear_points", {PointBuilding::Clear, true, false}},
    {"reset_points", {PointBuilding::Clear, false, true}},
    {kAddLineToMethod, {PointBuilding::AddCurve, true, true}},
    {"add_cubic_bezier_curve_to", {PointBuilding::AddCurve, true, true}},
    {"add_quadratic_bezier_curve_to", {PointBuilding::AddCurve, true, true}},
    {"start_new_path", {PointBuilding::StartNewPath, true, true}},
    {kClosePathMethod, {PointBuilding::ClosePath, true, false}},
    {"add_smooth_curve_to", {PointBuilding::Other, true, true}},
    {"set_points_smoothly", {PointBuilding::Other, true, true}},
    {"set_points_as_corners", {PointBuilding::Other, true, true}},
    {"add_points_as_corners", {PointBuilding::Other, true, true}},
};

// This list and the three after it share no name, so the order in which `family_work` tries them
// does not affect its answer. A name put in two of them would take the kind tried first.
constexpr std::string_view kDeepCopies[] = {"copy", "generate_target"};
constexpr std::string_view kRewrites[] = {"become", "restore"};
constexpr std::string_view kRealigners[] = {"align_data", "align_points", "insert_n_curves"};
// Also read by `only_reads_receiver`, so a method added here is taken to leave its receiver
// unchanged. That matters most for names without `get_`, such as `proportion_from_point`, which
// pass as reads only through this list.
constexpr std::string_view kFamilyQueries[] = {
    "get_family",     "family_members_with_points", "get_all_points",
    "get_arc_length", kPointFromProportionMethod,   "proportion_from_point"};

// The getters that run a function their receiver was made with: a graph's (through
// `input_to_graph_point`, coordinate_systems.py:1023-1070), a field's (vector_field.py:636-645),
// a parametric function's (functions.py:139, 238), an animation's rate function
// (animation.py:389).
constexpr std::string_view kGettersRunningGiven[] = {
    "get_area",        "get_colored_background_image", "get_graph_label",
    "get_point_from_function", "get_riemann_rectangles", "get_secant_slope_group",
    "get_sub_alpha",   "get_T_label",                  "get_vector",
    "get_vertical_lines_to_graph"};
// The queries of a mobject's points and updaters (mobject.py:981-1013, 1744-1752, 2422-2428;
// vectorized_mobject.py:1052-1062).
constexpr std::string_view kReadingTests[] = {"has_points",      "has_no_points",
                                               "has_time_based_updater", "is_off_screen",
                                               "is_closed",       "has_new_path_started"};
// The getters that give the receiver itself or parts of its family: its family
// (mobject.py:2538), a TeX mobject's parts (tex_mobject.py:543), axes and their labels
// (coordinate_systems.py:234, 2297), a table's or a matrix's entries, rows, columns, labels and
// lines (table.py, matrix.py), a number line's ticks, an arc's tips (arc.py:249-269), an angle's
// lines.
constexpr std::string_view kPartGetters[] = {
    "get_axes",         "get_axis",          "get_axis_labels",  "get_brackets",
    "get_col_labels",   "get_columns",       "get_coordinate_labels", "get_entries",
    "get_entries_without_labels", "get_family", "get_horizontal_lines", "get_labels",
    "get_lines",        "get_mob_matrix",    "get_part_by_tex",  "get_parts_by_tex",
    "get_row_labels",   "get_rows",          "get_tick_marks",   "get_tip",
    "get_tips",         "get_vertical_lines", "get_x_axis",      "get_y_axis",
    "get_z_axis"};

// `become` and `restore` are also in `kRewrites`: there they count for the cost of the work, here
// for the change to the receiver.
constexpr std::array<std::string_view, 9> kReceiverChangers = {
    "add",         "remove",         "become",         "restore",        "save_state",
    "add_updater", "remove_updater", "clear_updaters", "generate_target"};

}  // namespace

// Builds the name by text alone and does not check that Manim exports it: `Circle` gives
// `manim.Circle`.
std::string star_import_name(std::string_view name) {
  std::string out(kPackage);
  out += '.';
  out += name;
  return out;
}

// Joins the names without checking that `Mobject` has such a method: `shift` gives
// `manim.mobject.mobject.Mobject.shift`.
std::string mobject_method(std::string_view method) {
  std::string out(kMobject);
  out += '.';
  out += method;
  return out;
}

// Accepts a shape under exactly two owners, the package itself or the module that defines it.
// `manim.Star` and `manim.mobject.geometry.polygram.Star` both give `Star`, while
// `manim.mobject.geometry.line.Star` gives nothing.
std::optional<std::string_view> style_forwarding_shape(std::string_view qualified) {
  for (const std::string_view shape : kStyleForwarders) {
    // The result is taken from the table's entry, not from `qualified`, so it does not depend on
    // how long the caller's string lives.
    const std::string_view name = util::short_name(shape);
    if (!qualified.ends_with(name) || qualified.size() == name.size()) continue;
    // For `manim.Star`, 10 characters less 4 for the name and 1 for the dot leave the owner
    // `manim`. The test above has ruled out a bare `Star`, for which this unsigned subtraction
    // would wrap around.
    const std::string_view owner = qualified.substr(0, qualified.size() - name.size() - 1);
    // A matching ending is not enough, since one shape's name can end in another's:
    // `manim.RightAngle` also ends in `Angle`, but a `t` stands where the dot must be. The loop
    // then goes on and finds `RightAngle` itself.
    if (qualified[owner.size()] != '.') continue;
    if (owner == kPackage || owner == shape.substr(0, shape.size() - name.size() - 1)) {
      return name;
    }
  }
  return std::nullopt;
}

// Compares with the two base classes only, so `Create` itself gives false; to cover subclasses a
// caller has to ask about their bases too.
bool ends_on_target_copy(std::string_view class_name) {
  return class_name == kShowPartial || class_name == kDrawBorderThenFill;
}

// This span and the others returned from these tables view constants with static storage, so
// callers may keep them.
std::span<const TexClass> tex_classes() { return kTexClasses; }

std::span<const StyleParameter> style_parameters() { return kStyleParameters; }

bool finds_part_by_tex(std::string_view method) {
  return method == "set_color_by_tex" || method == "get_part_by_tex";
}

std::span<const AssetConstructor> asset_constructors() { return kAssetConstructors; }

// The dot in each prefix keeps out names that merely begin alike, such as `numpy_helpers.load`.
bool is_numeric_library(std::string_view qualified) {
  return qualified.starts_with("numpy.") || qualified.starts_with("math.");
}

bool is_pure_numeric(std::string_view qualified) {
  return qualified.starts_with("math.") ||
         (qualified.starts_with("numpy.") && !qualified.starts_with("numpy.random."));
}

// Array methods named through `numpy.ndarray.` are refused as a group, the ones that write and the
// ones that do not, so false does not prove a write. The test for a ufunc's `at` includes the dot:
// `numpy.add.at` is refused, while `numpy.repeat` passes.
bool gives_new_numeric_value(std::string_view qualified) {
  static constexpr std::array<std::string_view, 6> kWriting = {
      "numpy.copyto", "numpy.fill_diagonal",  "numpy.place",
      "numpy.put",    "numpy.put_along_axis", "numpy.putmask"};
  return is_pure_numeric(qualified) && !qualified.starts_with("numpy.ndarray.") &&
         !qualified.ends_with(".at") &&
         std::find(kWriting.begin(), kWriting.end(), qualified) == kWriting.end();
}

// Only functions directly in the module match: `random.choice` does, but `random.Random.choice`
// leaves `Random.choice`, which is not listed.
bool draws_at_random(std::string_view qualified) {
  static constexpr std::array<std::string_view, 22> kDrawing = {
      "betavariate",   "choice",    "choices",     "expovariate",    "gammavariate",
      "gauss",         "getrandbits", "getstate",  "lognormvariate", "normalvariate",
      "paretovariate", "randbytes", "randint",     "random",         "randrange",
      "sample",        "seed",      "setstate",    "triangular",     "uniform",
      "vonmisesvariate", "weibullvariate"};
  constexpr std::string_view kModule = "random.";
  // The prefix must be tested first, because `substr` throws when its start lies beyond the end of
  // a shorter name.
  return qualified.starts_with(kModule) &&
         std::find(kDrawing.begin(), kDrawing.end(), qualified.substr(kModule.size())) !=
             kDrawing.end();
}

// Matches by module and method rather than by class, so it holds for each tracker class defined in
// that module.
bool is_tracker_value_read(std::string_view qualified) {
  return qualified.starts_with(kValueTrackerModulePrefix) && qualified.ends_with(".get_value");
}

// `scale` has no entry although it is a relative step: its argument is a factor, and a factor of
// zero is not the absence of a step.
std::optional<StepArguments> step_arguments(std::string_view method) {
  if (method == "shift") return StepArguments{true, {}};
  if (method == "rotate") return StepArguments{false, "angle"};
  return std::nullopt;
}

bool is_relative_step(std::string_view method) {
  return method == "shift" || method == "rotate" || method == "scale";
}

// The prefix takes in any `set_*` name, including one a project defines itself. `become` and `add`
// are not setters here; `changes_receiver` covers them, so finding all known changes takes both
// questions.
bool is_setter(std::string_view method) {
  return method == "move_to" || is_relative_step(method) || method.starts_with("set_");
}

// A getter counts as a read unless it is listed as running a given function, so an unknown `get_*`
// gives true. A new getter that calls a stored function has to be added to `kGettersRunningGiven`,
// or it will pass as a plain read.
bool only_reads_receiver(std::string_view method) {
  const auto listed = [&](const auto& list) {
    return std::find(std::begin(list), std::end(list), method) != std::end(list);
  };
  // The queries that walk the family or the points only read it too: one answer for both.
  return (method.starts_with("get_") && !listed(kGettersRunningGiven)) || method == "copy" ||
         listed(kFamilyQueries) || listed(kReadingTests);
}

// `get_center` passes; `get_tip` reads its receiver but gives a part of it, so it fails.
// `get_area` fails already at the first test, so false does not mean that a part is given back. A
// getter of parts missing from `kPartGetters` would be taken as giving none.
bool gives_back_no_part(std::string_view method) {
  return only_reads_receiver(method) && method != "copy" &&
         method != "family_members_with_points" &&
         std::find(std::begin(kPartGetters), std::end(kPartGetters), method) ==
             std::end(kPartGetters);
}

namespace {

constexpr std::array<std::string_view, 3> kCurvePointQueries = {
    "get_nth_curve_function", "get_nth_curve_points", "get_num_curves"};
// Holds the three queries again, since they may run one another, and the two attributes they read.
// A project class that redefines one of these names can change what the queries answer.
constexpr std::array<std::string_view, 5> kCurvePointQueryReads = {
    "get_nth_curve_function", "get_nth_curve_points", "get_num_curves",
    "n_points_per_cubic_curve", kPointsAttribute};

}  // namespace

std::span<const std::string_view> curve_point_queries() { return kCurvePointQueries; }
std::span<const std::string_view> curve_point_query_reads() { return kCurvePointQueryReads; }

bool changes_receiver(std::string_view method) {
  return std::find(kReceiverChangers.begin(), kReceiverChangers.end(), method) !=
         kReceiverChangers.end();
}

// An explicit list rather than a `set_` prefix: `set_fill` gives false here although `is_setter`
// accepts it.
bool opengl_gives_back_receiver(std::string_view method) {
  static constexpr std::array<std::string_view, 11> kGivingBack = {
      "align_to", "arrange", "center", "move_to", "next_to", "rotate",
      "scale", "set_color", "set_opacity", "shift", "stretch"};
  return std::find(kGivingBack.begin(), kGivingBack.end(), method) != kGivingBack.end();
}

bool changes_membership(std::string_view method) { return method == "add" || method == "remove"; }

namespace {

// The methods of `keeps_updaters`, then those they run.
constexpr std::array<std::string_view, 52> kUpdaterKeeping = {
    "align_to", "arrange", "center", "fade", "flip", "match_color", "match_height",
    "match_points", "match_style", "match_width", "move_to", "next_to", "rotate", "scale",
    "scale_to_fit_height", "scale_to_fit_width", "set_color", "set_fill", "set_opacity",
    "set_points", "set_sheen", "set_stroke", "set_style", "set_x", "set_y", "set_z",
    "set_z_index", "shift", "stretch", "stretch_to_fit_height", "stretch_to_fit_width",
    "to_corner", "to_edge",
    // run by the methods above
    "align_on_border", "apply_points_function_about_point", "color_using_background_image",
    "family_members_with_points", "get_critical_point", "get_family", "get_fill_color",
    "get_fill_opacity", "get_stroke_color", "get_stroke_opacity", "get_stroke_width",
    "get_style", "match_dim_size", "rescale_to_fit", "rotate_sheen_direction",
    "set_background_stroke", "set_coord", "set_sheen_direction", "update_rgbas_array"};
// The number of leading entries that `keeps_updaters` answers for; the entries from this index on
// are the methods those run. A method added to the first group must raise both this count and the
// array's size.
constexpr std::size_t kUpdaterKeepingCalled = 33;
// Ties the count to the two entries on either side of the boundary, so an insertion in the first
// group without a new count fails to compile. The last test catches an array size larger than the
// list, which would leave empty names at the end.
static_assert(kUpdaterKeeping[kUpdaterKeepingCalled - 1] == "to_edge" &&
              kUpdaterKeeping[kUpdaterKeepingCalled] == "align_on_border" &&
              !kUpdaterKeeping.back().empty());

}  // namespace

// Searches the first group only: `set_x` gives true, but `set_coord`, which stands in the second
// group, gives false.
bool keeps_updaters(std::string_view method) {
  const auto* end = kUpdaterKeeping.begin() + kUpdaterKeepingCalled;
  return std::find(kUpdaterKeeping.begin(), end, method) != end;
}

// Gives both groups, because a project that redefines a helper such as `set_coord` breaks the
// promise for the methods that run it as much as one that redefines `set_x`.
std::span<const std::string_view> updater_keeping_methods() { return kUpdaterKeeping; }

bool removes_updaters(std::string_view method) {
  return method == "clear_updaters" || method == "remove_updater";
}

// `remove_updater` is left out although `removes_updaters` accepts it: it works on its receiver
// alone.
bool recurses_into_family(std::string_view method) {
  return method == "clear_updaters" || switches_updating(method);
}

bool switches_updating(std::string_view method) {
  return method == kSuspendUpdatingMethod || method == "resume_updating";
}

// Kept apart from `removes_updaters`: the receiver loses its own updaters but gains those of
// another mobject, so its list need not end up empty.
bool replaces_updaters(std::string_view method) { return method == "match_updaters"; }

bool is_absolute_setter(std::string_view method) {
  if (method.starts_with("set_")) return true;
  return std::find(std::begin(kPositioners), std::end(kPositioners), method) !=
         std::end(kPositioners);
}

bool only_moves_points(std::string_view method) {
  return std::find(std::begin(kPointMovers), std::end(kPointMovers), method) !=
         std::end(kPointMovers);
}

// An empty result means the method is not one of those described, not that the look stays the
// same: `set_z_index` gives nothing. Flags that a branch does not name stay false, so
// `set_opacity` reports opacity but not style.
std::optional<LookChanges> look_changes(std::string_view method) {
  if (only_moves_points(method)) return LookChanges{.points = true};
  if (method == "become") return LookChanges{.points = true, .style = true};
  if (method == "set_fill" || method == "set_color" || method == "set_stroke")
    return LookChanges{.style = true};
  if (method == "set_opacity") return LookChanges{.opacity = true};
  return std::nullopt;
}

// The prefix also takes in `set_points_as_corners` and `set_points_smoothly`. `append_points` is
// rightly outside it, as its result still depends on the points already there.
bool rebuilds_points(std::string_view method) {
  return method == "become" || method == "match_points" || method.starts_with("set_points") ||
         method == "set_anchors_and_handles" || method == "put_start_and_end_on";
}

std::optional<FamilyWork> family_work(std::string_view method) {
  const auto in = [method](std::span<const std::string_view> names) {
    return std::find(names.begin(), names.end(), method) != names.end();
  };
  if (in(kDeepCopies)) return FamilyWork::DeepCopy;
  if (in(kRewrites)) return FamilyWork::Rewrite;
  if (in(kRealigners)) return FamilyWork::Realign;
  if (in(kFamilyQueries)) return FamilyWork::Query;
  return std::nullopt;
}

// Gives a copy of the row's builder; a method without a row, such as `shift`, gives nothing.
std::optional<PointBuilder> point_builder(std::string_view method) {
  for (const NamedPointBuilder& named : kPointBuilders) {
    if (named.method == method) return named.builder;
  }
  return std::nullopt;
}

}  // namespace vesk::knowledge::api
