/*
 * Reports a focal distance passed to `set_camera_orientation` or `move_camera` when a profile
 * targets the OpenGL renderer. Calls are resolved to their method and matched against a small
 * table, which gives the position of the argument and the wording of the consequence. The argument
 * is then looked for by keyword or position, and a call that leaves it out is passed over. The
 * diagnostic is placed on the argument itself.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>

#include "analysis/project_analysis.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/symbol_entry.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/support.hpp"
#include "rules/rendering/rendering.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR120",
    .title = "focal_distance camera setter has no effect under the OpenGL renderer",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

// The camera setters that take a focal distance, at this positional index (the receiver not
// counted), and what the OpenGL camera does with it.
struct Setter {
  // Compared whole with the name of the resolved target, so an entry needs the full form of the
  // name. It is shortened only for the message.
  std::string_view method;
  // Counted from 0, so 4 is the fifth argument after the receiver, as in `f(a, b, c, d, focal)`.
  std::size_t focal_index;
  // Completes the message after the method name, so it starts with a verb and has no full stop.
  std::string_view consequence;
};
// The two methods fail in different ways, one with an exception and one with a warning, which is
// why the wording is stored per entry. A new setter needs only a new entry here, as the check
// itself does not name the methods.
constexpr std::array kSetters = {
    Setter{knowledge::api::kSetCameraOrientation, 4,
           "raises AttributeError (OpenGLCamera has no set_focal_distance)"},
    Setter{knowledge::api::kMoveCamera, 4,
           "is ignored with a runtime warning (\"focal distance of OpenGLCamera can not be "
           "adjusted\")"},
};

}  // namespace

const RuleMetadata& Mlr120::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  using frontend::names::CallArgument;
  using frontend::names::LiteralValue;
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const auto profiles = profiles_with_renderer(context.config, config::Renderer::Opengl);
  // The effect exists only under OpenGL, so a run without such a profile ends before any call is
  // resolved.
  if (profiles.empty()) return out;
  for (const auto& call : context.queries().calls()) {
    const auto target = context.queries().method_target(call);
    // A call that does not resolve to a known method cannot be matched to the table by its name
    // alone.
    if (!target) continue;
    const auto setter = std::find_if(kSetters.begin(), kSetters.end(),
                                     [&](const Setter& s) { return s.method == target->name; });
    if (setter == kSetters.end()) continue;
    // The keyword name and the index from the table are both passed, so `focal_distance=5` and a
    // fifth positional value are both candidates. A null result ends the work on this call.
    const CallArgument* examined =
        call.argument_for(knowledge::api::kFocalDistanceParameter, setter->focal_index,
                          frontend::names::StarArgs::Unknown);
    if (examined == nullptr) continue;
    // An explicit None leaves the focal distance unchanged.
    if (examined->literal && examined->literal->kind == LiteralValue::Kind::None) continue;
    util::json::Object evidence;
    // The evidence keeps the full method name, while the message shows the short one.
    evidence.insert_or_assign("method", target->name);
    evidence.insert_or_assign("parameter", knowledge::api::kFocalDistanceParameter);
    out.push_back(make_diagnostic_explicit(
        kMetadata, context.sources.file(call.file), examined->range.start, examined->range.end,
        Confidence::High,
        fmt::format("`focal_distance` passed to `{}()` {} under the OpenGL renderer this run "
                    "targets ({})",
                    short_name(target->name), setter->consequence, fmt::join(profiles, ", ")),
        "Only the Cairo ThreeDCamera exposes focal-distance control "
        "(ThreeDCamera.set_focal_distance and its value tracker). The OpenGLCamera has no "
        "focal-distance setter: set_camera_orientation crashes and move_camera warns and drops "
        "the value. Guard the call by renderer or restrict this scene to Cairo profiles.",
        std::move(evidence), profiles, std::nullopt));
  }
  return out;
}

}  // namespace vesk::rules::rendering
