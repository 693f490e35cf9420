#include <fmt/format.h>

#include "cost/estimator.hpp"
#include "cost/thresholds.hpp"
#include "frontend/names/call_records.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/renderer_cost.hpp"
#include "rules/performance/support.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP213",
    .title = "Calibrated large Surface workload rendered under Cairo",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
};

using knowledge::api::kSurface;

constexpr std::string_view kExplanation =
    "Cairo represents Surface as one VMobject face per u/v cell and repeatedly sorts, projects, "
    "shades, strokes, and rasterizes those faces when the Surface moves. The 1,024-face advisory "
    "boundary comes from the versioned calibration evidence, while the diagnostic keeps cost "
    "symbolic and never turns the recorded machine's milliseconds into a portable claim. OpenGL "
    "uses its mesh path for this workload.";

using frontend::names::CallArgument;
using semantic::heap::Num;
using frontend::names::CallSite;
using frontend::names::LiteralValue;

std::optional<std::int64_t> positive_int(const LiteralValue& value) {
  if (value.kind != LiteralValue::Kind::Int || value.int_value <= 0) return std::nullopt;
  return value.int_value;
}

// The faces a literal resolution gives: n × n for an int, u × v for a pair of ints.
std::optional<std::int64_t> literal_faces(const CallArgument& argument) {
  if (!argument.literal) return std::nullopt;
  const LiteralValue& value = *argument.literal;
  std::optional<std::int64_t> u;
  std::optional<std::int64_t> v;
  if (value.kind == LiteralValue::Kind::Int) {
    u = v = positive_int(value);
  } else if ((value.kind == LiteralValue::Kind::Tuple || value.kind == LiteralValue::Kind::List) &&
             value.elements.size() == 2) {
    u = positive_int(value.elements[0]);
    v = positive_int(value.elements[1]);
  }
  std::int64_t faces = 0;
  if (!u || !v || __builtin_mul_overflow(*u, *v, &faces)) return std::nullopt;
  return faces;
}

std::optional<std::int64_t> surface_faces(const CallSite& call) {
  if (call.has_star_args || call.has_star_kwargs || call.arguments.empty()) return std::nullopt;
  if (const CallArgument* resolution = call.arguments.keyword("resolution")) {
    return literal_faces(*resolution);
  }
  // `Surface(func, u_range, v_range, resolution)`; no default resolution is assumed.
  if (call.arguments.size() < 4 || call.positional_count < 4) return std::nullopt;
  return literal_faces(call.arguments[3]);
}

}  // namespace

const RuleMetadata& Mlp213::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp213::check(const RuleContext& context) const {
  std::vector<Diagnostic> out;
  const auto& profiles = context.config.active_profiles;
  const std::vector<std::string> cairo_names = renderer_cost::cairo_profile_names(profiles);
  if (cairo_names.empty() || context.knowledge_profile == nullptr) return out;
  if (renderer_cost::program_may_set_renderer(context.sources)) return out;
  const std::vector<config::RenderProfile> cairo = renderer_cost::cairo_profiles(profiles);
  for (const CallSite& call : context.analysis.names.call_sites) {
    const auto target = call_target(context, call);
    if (!target || *target != kSurface) continue;
    const auto faces = surface_faces(call);
    if (!faces || !cost::gates::kCairoSurfaceFace.passes(Num::exact_int(*faces))) continue;
    for (const auto& scene : context.analysis.semantics.scenes) {
      std::vector<const semantic::interpreter::PlayRecord*> plays;
      for (const auto& object : renderer_cost::surface_objects(call, scene)) {
        plays = renderer_cost::targeting_plays(object, scene);
        if (!plays.empty()) break;
      }
      if (plays.empty()) continue;
      Num frames = Num::exact_int(0);
      for (const auto* play : plays) {
        frames = Num::add(frames, Num::mul(cost::frames_over_profiles(play->duration, cairo),
                                           play->repetitions));
      }
      util::json::Object calibration;
      calibration.insert_or_assign("source", "docs/research/perf-evidence.md");
      calibration.insert_or_assign("workload", "Cairo Surface (32, 32), 1,024 faces");
      calibration.insert_or_assign("portable_wall_time_claim", false);
      util::json::Object evidence;
      evidence.insert_or_assign("scene", scene.class_name);
      evidence.insert_or_assign("object_kind", kSurface);
      evidence.insert_or_assign("face_gate",
                                cost::gates::kCairoSurfaceFace.evidence(Num::exact_int(*faces)));
      evidence.insert_or_assign("frames", cost::bound_json(frames));
      evidence.insert_or_assign("calibration", std::move(calibration));
      Diagnostic d = make_diagnostic(
          kMetadata, context, context.sources.file(call.file), call.range.start, call.range.end,
          fmt::format("This {}-face Surface is captured for {} under Cairo. The calibrated "
                      "workload is renderer-mismatched; consider OpenGL or a lower literal "
                      "resolution.",
                      *faces, cost::frames_text(frames)),
          std::string(kExplanation), std::move(evidence));
      d.applicable_profiles = cairo_names;
      d.related_locations = renderer_cost::surface_play_locations(context, plays);
      out.push_back(std::move(d));
    }
  }
  return out;
}

}  // namespace vesk::rules::performance
