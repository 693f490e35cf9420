/*
 * Flags number literals that set an opacity outside [0, 1] or a stroke width below zero in Manim
 * style calls. A cheap scan first drops calls without a suspicious number; the rest must be
 * recognised as a style method or, failing that, as the constructor of a shape that forwards style
 * keywords. The recognised method then selects rows of the style parameter table, and each row
 * looks up its argument and applies its own range, so one call can give several findings.
 */
#include <algorithm>

#include "frontend/names/module_names.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/literals.hpp"
#include "rules/rendering/rendering.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check(const RuleContext& context);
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
    .checks = check_once<check>,
};

using knowledge::api::StyleParameter;

// The name of the forwarding shape a call constructs, when its callee names one of Manim's:
// through its resolved target, its imports, or a name that only `from manim import *` binds.
std::optional<std::string_view> forwarding_shape(const RuleContext& context,
                                                 const frontend::names::CallSite& call) {
  std::optional<std::string> qualified;
  // A single resolved target is used as it is. With two or more candidates neither branch runs and
  // the result is none, since the call cannot be tied to one class.
  if (call.callee.candidates.size() == 1) {
    qualified = std::string(*call.callee.candidates.begin());
  } else if (call.callee.candidates.empty() && call.callee_path) {
    const frontend::names::ModuleNames* tables = context.queries().module_names(call.file);
    if (tables == nullptr) return std::nullopt;
    const frontend::names::ModuleNames& names = *tables;
    const std::vector<std::string> parts(call.callee_path->begin(), call.callee_path->end());
    // The empty test must come first, because front() on an empty vector is undefined.
    if (parts.empty() || names.bound_names.contains(parts.front())) return std::nullopt;
    // A lone unbound name is accepted only when the file star-imports Manim and nothing else.
    // `Circle()` passes under `from manim import *`, but not beside a second star import, which
    // could supply the same name.
    if (parts.size() == 1 && names.is_unbound(parts.front())) {
      if (!names.has_star_import_from(knowledge::api::kPackage) ||
          names.has_other_star_import(knowledge::api::kPackage)) {
        return std::nullopt;
      }
      qualified = knowledge::api::star_import_name(parts.front());
    } else {
      // Dotted paths and names that are not unbound go through the file's own name tables instead.
      qualified = names.qualify_dotted(parts);
    }
  }
  if (!qualified) return std::nullopt;
  return knowledge::api::style_forwarding_shape(*qualified);
}

}  // namespace

const RuleMetadata& Mlr126::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const auto profiles = all_profiles(context.config);
  for (const auto& call : context.queries().calls()) {
    // Only a number outside [0, 1] can be reported: most calls pass none, and are not looked up.
    const bool suspect = std::any_of(call.arguments.begin(), call.arguments.end(),
                                     [](const frontend::names::CallArgument& argument) {
                                       const auto value = argument.literal_number();
                                       // This range is wide enough for both checks made later, as
                                       // a negative width also lies outside it. A width of 4
                                       // passes here too and is let go by the row's own range
                                       // test.
                                       return value && !(*value >= 0.0 && *value <= 1.0);
                                     });
    if (!suspect) continue;
    auto recognised = recognise_style_call(context, call, knowledge::api::kStyleMethods);
    bool forwarded_only = false;
    if (!recognised) {
      const auto shape = forwarding_shape(context, call);
      if (!shape) continue;
      // Gives a constructor the same kind of record as a method call, so the loop below serves
      // both. The display is the class name followed by `()`.
      recognised = RecognisedCall{std::string(*shape) + "()", {}};
      forwarded_only = true;
    }
    const source::SourceFile& file = context.sources.file(call.file);
    for (const StyleParameter& parameter : knowledge::api::style_parameters()) {
      if (parameter.method != recognised->method) continue;
      // `VMobject.__init__` takes no `opacity`: on these shapes it fails as an unknown keyword.
      if (forwarded_only && parameter.name == knowledge::api::kOpacityParameter) continue;
      // A row without a position can only be matched by keyword. The optional itself is tested,
      // since position 0 is a valid place.
      const auto* argument = parameter.position
                                 ? call.argument_for(parameter.name, *parameter.position,
                                                     frontend::names::StarArgs::Unknown)
                                 : call.arguments.keyword(parameter.name);
      if (argument == nullptr) continue;
      const auto value = argument->literal_number();
      // The number that made the call suspect may belong to another argument. With
      // `fill_opacity=x, run_time=2` the call gets this far, but the opacity is no literal and is
      // skipped.
      if (!value) continue;
      const bool opacity = parameter.value == knowledge::api::StyleValue::Opacity;
      // The bounds themselves are allowed. A value of 1.5 is reported as an opacity but accepted
      // as a width, while -1 is reported as either.
      if (opacity ? (*value >= 0.0 && *value <= 1.0) : *value >= 0.0) continue;
      util::json::Object evidence;
      evidence.insert_or_assign("call", recognised->display);
      evidence.insert_or_assign("keyword", std::string(parameter.name));
      evidence.insert_or_assign("value", *value);
      // The message quotes the argument as written in the source, while the evidence holds the
      // parsed number.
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
