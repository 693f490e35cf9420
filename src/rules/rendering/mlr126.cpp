#include <algorithm>
#include <array>

#include "frontend/names/module_names.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/literals.hpp"
#include "rules/rendering/rendering.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR126",
    .title = "Literal opacity outside [0, 1] or negative stroke width",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
};

enum class ParameterKind : std::uint8_t { Opacity, StrokeWidth };

struct Parameter {
  std::string_view method;  // empty: a constructor keyword
  std::string_view name;
  std::optional<std::size_t> position;
  ParameterKind kind;
};

constexpr std::array<Parameter, 8> kParameters = {{
    {"", "fill_opacity", std::nullopt, ParameterKind::Opacity},
    {"", "stroke_opacity", std::nullopt, ParameterKind::Opacity},
    {"", "opacity", std::nullopt, ParameterKind::Opacity},
    {"", "stroke_width", std::nullopt, ParameterKind::StrokeWidth},
    {"set_stroke", "width", 1, ParameterKind::StrokeWidth},
    {"set_stroke", "opacity", 2, ParameterKind::Opacity},
    {"set_fill", "opacity", 1, ParameterKind::Opacity},
    {"set_opacity", "opacity", 0, ParameterKind::Opacity},
}};

constexpr std::array<std::string_view, 3> kMethods = {"set_fill", "set_stroke", "set_opacity"};

// Manim shapes the profile does not describe whose constructors hand `fill_opacity`,
// `stroke_opacity` and `stroke_width` on to `VMobject.__init__` unchanged (through `**kwargs`
// or by name), and whose own points are drawn with them.
struct StyleForwarder {
  std::string_view module;
  std::string_view name;
};
constexpr StyleForwarder kForwarders[] = {
    {"manim.mobject.geometry.arc", "AnnotationDot"},
    {"manim.mobject.geometry.arc", "AnnularSector"},
    {"manim.mobject.geometry.arc", "Annulus"},
    {"manim.mobject.geometry.arc", "ArcBetweenPoints"},
    {"manim.mobject.geometry.arc", "ArcPolygon"},
    {"manim.mobject.geometry.arc", "ArcPolygonFromArcs"},
    {"manim.mobject.geometry.arc", "CubicBezier"},
    {"manim.mobject.geometry.arc", "CurvedArrow"},
    {"manim.mobject.geometry.arc", "CurvedDoubleArrow"},
    {"manim.mobject.geometry.arc", "Ellipse"},
    {"manim.mobject.geometry.arc", "LabeledDot"},
    {"manim.mobject.geometry.arc", "Sector"},
    {"manim.mobject.geometry.arc", "TangentialArc"},
    {"manim.mobject.geometry.boolean_ops", "Difference"},
    {"manim.mobject.geometry.boolean_ops", "Exclusion"},
    {"manim.mobject.geometry.boolean_ops", "Intersection"},
    {"manim.mobject.geometry.boolean_ops", "Union"},
    {"manim.mobject.geometry.labeled", "LabeledArrow"},
    {"manim.mobject.geometry.labeled", "LabeledLine"},
    {"manim.mobject.geometry.labeled", "LabeledPolygram"},
    {"manim.mobject.geometry.line", "Angle"},
    {"manim.mobject.geometry.line", "DoubleArrow"},
    {"manim.mobject.geometry.line", "Elbow"},
    {"manim.mobject.geometry.line", "RightAngle"},
    {"manim.mobject.geometry.line", "TangentLine"},
    {"manim.mobject.geometry.line", "Vector"},
    {"manim.mobject.geometry.polygram", "ConvexHull"},
    {"manim.mobject.geometry.polygram", "Cutout"},
    {"manim.mobject.geometry.polygram", "RegularPolygon"},
    {"manim.mobject.geometry.polygram", "RegularPolygram"},
    {"manim.mobject.geometry.polygram", "RoundedRectangle"},
    {"manim.mobject.geometry.polygram", "Star"},
    {"manim.mobject.geometry.polygram", "Triangle"},
    {"manim.mobject.geometry.shape_matchers", "BackgroundRectangle"},
    {"manim.mobject.geometry.shape_matchers", "SurroundingRectangle"},
    {"manim.mobject.geometry.shape_matchers", "Underline"},
    {"manim.mobject.geometry.tips", "ArrowCircleFilledTip"},
    {"manim.mobject.geometry.tips", "ArrowCircleTip"},
    {"manim.mobject.geometry.tips", "ArrowSquareFilledTip"},
    {"manim.mobject.geometry.tips", "ArrowSquareTip"},
    {"manim.mobject.geometry.tips", "ArrowTriangleFilledTip"},
    {"manim.mobject.geometry.tips", "ArrowTriangleTip"},
    {"manim.mobject.geometry.tips", "StealthTip"},
    {"manim.mobject.svg.brace", "ArcBrace"},
    {"manim.mobject.svg.brace", "Brace"},
    {"manim.mobject.svg.brace", "BraceBetweenPoints"},
};

// The name of the forwarding shape a call constructs, when its callee names one of Manim's:
// through its resolved target, its imports, or a name that only `from manim import *` binds.
std::optional<std::string_view> forwarding_shape(const RuleContext& context,
                                                 const frontend::names::CallSite& call) {
  std::optional<std::string> qualified;
  if (call.callee.candidates.size() == 1) {
    qualified = std::string(*call.callee.candidates.begin());
  } else if (call.callee.candidates.empty() && call.callee_path) {
    const auto tables = context.analysis.names.names_by_file.find(call.file);
    if (tables == context.analysis.names.names_by_file.end()) return std::nullopt;
    const frontend::names::ModuleNames& names = tables->second;
    const std::vector<std::string> parts(call.callee_path->begin(), call.callee_path->end());
    if (parts.empty() || names.bound_names.contains(parts.front())) return std::nullopt;
    if (parts.size() == 1 && names.is_unbound(parts.front())) {
      if (!names.has_star_import_from("manim") || names.has_other_star_import("manim")) {
        return std::nullopt;
      }
      qualified = "manim." + parts.front();
    } else {
      qualified = names.qualify_dotted(parts);
    }
  }
  if (!qualified) return std::nullopt;
  for (const StyleForwarder& shape : kForwarders) {
    const std::string_view text = *qualified;
    if (!text.ends_with(shape.name) || text.size() == shape.name.size()) continue;
    const std::string_view owner = text.substr(0, text.size() - shape.name.size() - 1);
    if (text[owner.size()] == '.' && (owner == "manim" || owner == shape.module)) {
      return shape.name;
    }
  }
  return std::nullopt;
}

const frontend::names::CallArgument* argument_for(const frontend::names::CallSite& call,
                                                  const Parameter& parameter) {
  if (const auto* named = call.arguments.keyword(parameter.name)) return named;
  if (!parameter.position || call.has_star_args) return nullptr;
  const std::size_t at = *parameter.position;
  if (at >= call.arguments.size() || at >= call.positional_count || call.arguments[at].keyword) {
    return nullptr;
  }
  return &call.arguments[at];
}

}  // namespace

const RuleMetadata& Mlr126::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr126::check(const RuleContext& context) const {
  std::vector<Diagnostic> out;
  if (context.knowledge_profile == nullptr) return out;
  const auto profiles = all_profiles(context.config);
  for (const auto& call : context.analysis.names.call_sites) {
    // Only a number outside [0, 1] can be reported: most calls pass none, and are not looked up.
    const bool suspect = std::any_of(call.arguments.begin(), call.arguments.end(),
                                     [](const frontend::names::CallArgument& argument) {
                                       const auto value = number_literal(argument);
                                       return value && !(*value >= 0.0 && *value <= 1.0);
                                     });
    if (!suspect) continue;
    auto recognised = recognise_style_call(context, call, kMethods);
    bool forwarded_only = false;
    if (!recognised) {
      const auto shape = forwarding_shape(context, call);
      if (!shape) continue;
      recognised = RecognisedCall{std::string(*shape) + "()", {}};
      forwarded_only = true;
    }
    const source::SourceFile& file = context.sources.file(call.file);
    for (const Parameter& parameter : kParameters) {
      if (parameter.method != recognised->method) continue;
      // `VMobject.__init__` takes no `opacity`: on these shapes it fails as an unknown keyword.
      if (forwarded_only && parameter.name == "opacity") continue;
      const auto* argument = argument_for(call, parameter);
      if (argument == nullptr) continue;
      const auto value = number_literal(*argument);
      if (!value) continue;
      const bool opacity = parameter.kind == ParameterKind::Opacity;
      if (opacity ? (*value >= 0.0 && *value <= 1.0) : *value >= 0.0) continue;
      util::json::Object evidence;
      evidence.insert_or_assign("call", recognised->display);
      evidence.insert_or_assign("keyword", std::string(parameter.name));
      evidence.insert_or_assign("value", *value);
      out.push_back(make_diagnostic_explicit(
          kMetadata, file, argument->range.start, argument->range.end, Confidence::High,
          "`" + recognised->display + "` " + std::string(parameter.name) + "=" +
              std::string(file.slice(argument->range.start, argument->range.end)) +
              " is invalid: " +
              (opacity ? "opacities are alpha values in [0.0, 1.0]" : "stroke widths must be >= 0"),
          "Opacity is an alpha channel: values outside [0, 1] are not meaningful and render as "
          "clamped or corrupted colors. A negative stroke width is never a valid pen size.",
          std::move(evidence), profiles, std::nullopt));
    }
  }
  return out;
}

}  // namespace vesk::rules::rendering
