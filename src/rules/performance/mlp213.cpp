/*
 * Reports `Surface` calls whose literal resolution gives many faces and whose object is animated
 * under a Cairo profile. `scene_part` works on one scene: it finds the qualifying calls, matches
 * them to the plays that target their objects and adds up the frames. `report` then joins the
 * scenes, leaves out those where a module may choose another renderer, and orders the findings by
 * call. Calls travel between the two steps as indices into `calls()`, so both steps must see the
 * same list.
 */
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cost/durations.hpp"
#include "cost/estimator.hpp"
#include "cost/thresholds.hpp"
#include "frontend/index/search_folders.hpp"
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

using frontend::names::CallArgument;
using frontend::names::CallSite;
using frontend::names::LiteralValue;
using semantic::heap::AllocationSite;
using semantic::heap::Num;

// A large Surface built at one call and played in one scene.
struct SurfaceCapture {
  std::size_t call = 0;  // into the run's call sites
  std::int64_t faces = 0;
  Num frames;                         // over the Cairo profiles
  std::vector<AllocationSite> plays;  // the plays that animate it
};
// The scene name and file are filled in only when there is at least one capture, so read them only
// after checking that `captures` is not empty.
struct Part {
  std::string scene;
  source::FileId file = 0;  // where the scene's class is
  std::vector<SurfaceCapture> captures;  // in call order
};
// Both steps are declared here because `kMetadata` names them as template arguments ahead of their
// bodies.
Part scene_part(const SceneContext& alone);
std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts);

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
    .checks = check_in_parts<Part, scene_part, report>,
};

using knowledge::api::kSurface;

constexpr std::string_view kExplanation =
    "Cairo represents Surface as one VMobject face per u/v cell and repeatedly sorts, projects, "
    "shades, strokes, and rasterizes those faces when the Surface moves. The 1,024-face advisory "
    "boundary comes from the versioned calibration evidence, while the diagnostic keeps cost "
    "symbolic and never turns the recorded machine's milliseconds into a portable claim. OpenGL "
    "uses its mesh path for this workload.";

std::optional<std::int64_t> positive_int(const LiteralValue& value) {
  // Zero and negative counts give no value, so a product of two results is positive unless it
  // overflows.
  if (value.kind != LiteralValue::Kind::Int || value.int_value <= 0) return std::nullopt;
  return value.int_value;
}

// The faces a literal resolution gives: n × n for an int, u × v for a pair of ints.
std::optional<std::int64_t> literal_faces(const CallArgument& argument) {
  // A resolution that is not known as a literal gives no face count; nothing is estimated for it.
  if (!argument.literal) return std::nullopt;
  const LiteralValue& value = *argument.literal;
  std::optional<std::int64_t> u;
  std::optional<std::int64_t> v;
  if (value.kind == LiteralValue::Kind::Int) {
    // A single integer sets both directions, so 32 means 32 × 32 = 1024 faces. If it is not
    // positive, both stay empty and the test below rejects the call.
    u = v = positive_int(value);
  } else if ((value.kind == LiteralValue::Kind::Tuple || value.kind == LiteralValue::Kind::List) &&
             value.elements.size() == 2) {
    u = positive_int(value.elements[0]);
    v = positive_int(value.elements[1]);
  }
  std::int64_t faces = 0;
  // The empty tests short-circuit before the dereferences. The builtin returns true when the
  // product does not fit in 64 bits, and such a resolution is treated as unknown instead of
  // wrapping to a small or negative count. A pair such as (64, 16) gives 1024, while (0, 32) gives
  // nothing.
  if (!u || !v || __builtin_mul_overflow(*u, *v, &faces)) return std::nullopt;
  return faces;
}

std::optional<std::int64_t> surface_faces(const CallSite& call) {
  // Unpacked arguments could shift the positions or supply the resolution unseen, so these calls
  // are left out.
  if (call.has_star_args || call.has_star_kwargs || call.arguments.empty()) return std::nullopt;
  // `Surface(func, u_range, v_range, resolution)`; no default resolution is assumed.
  const CallArgument* resolution = call.argument_for(knowledge::api::kSurfaceResolutionParameter, 3,
                                                     frontend::names::StarArgs::Unknown);
  if (resolution == nullptr) return std::nullopt;
  return literal_faces(*resolution);
}

Part scene_part(const SceneContext& alone) {
  const semantic::interpreter::SceneAnalysis& scene = alone.scene();
  Part out;
  // The active profiles are narrowed to the Cairo ones once, and the frame counts below use only
  // this list. Profiles with another renderer therefore add no frames to a capture.
  const std::vector<config::RenderProfile> cairo =
      renderer_cost::cairo_profiles(alone.config.active_profiles);
  if (cairo.empty() || !alone.queries().has_profile()) return out;
  // Most scenes hold no Surface: they need not look at every call of the project.
  const bool any_surface =
      std::any_of(scene.final_heap.objects.begin(), scene.final_heap.objects.end(),
                  [](const auto& entry) {
                    const auto& [id, state] = entry;
                    return id.cardinality == semantic::heap::Cardinality::Singleton &&
                           state->kind.is_known() && !state->kind.names().empty() &&
                           std::all_of(state->kind.names().begin(), state->kind.names().end(),
                                       [](const std::string& name) { return name == kSurface; });
                  });
  // The final heap only serves as a quick filter. Holding a `Surface` there does not qualify a
  // scene; the calls and plays below still have to match.
  if (!any_surface) return out;
  const auto& calls = alone.queries().calls();
  // Walking by index gives the captures in call order and provides the index that is stored in
  // `SurfaceCapture::call`.
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const CallSite& call = calls[i];
    const auto target = alone.queries().call_target(call);
    if (!target || *target != kSurface) continue;
    const auto faces = surface_faces(call);
    // The face gate runs before the search for objects and plays, so small surfaces cost little. A
    // call without a literal face count stops here as well.
    if (!faces || !cost::gates::kCairoSurfaceFace.passes(Num::exact_int(*faces))) continue;
    std::vector<const semantic::interpreter::PlayRecord*> plays;
    // One call can stand for several objects in the scene. The first object that has targeting
    // plays represents the call, and the others are not added, so the frame count describes one
    // surface and not their sum.
    for (const auto& object : renderer_cost::surface_objects(call, scene)) {
      plays = renderer_cost::targeting_plays(object, scene);
      if (!plays.empty()) break;
    }
    // A large `Surface` that no play targets is silent, however many faces it has.
    if (plays.empty()) continue;
    // The frame sum starts at an exact zero, so adding exact play counts keeps it exact. Two plays
    // of 60 and 120 frames give 180.
    SurfaceCapture capture{i, *faces, Num::exact_int(0), {}};
    for (const auto* play : plays) {
      capture.frames = Num::add(capture.frames, cost::repeated_play_frames(*play, cairo));
      // The plays are kept next to the sum so that `report` can point at the same plays that were
      // counted.
      capture.plays.push_back(play->site);
    }
    out.captures.push_back(std::move(capture));
  }
  if (!out.captures.empty()) {
    out.scene = scene.class_name;
    out.file = scene.file;
  }
  return out;
}

std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts) {
  std::vector<Diagnostic> out;
  const std::vector<std::string> cairo_names =
      renderer_cost::cairo_profile_names(context.config.active_profiles);
  // With no Cairo profile there is no profile to attach a finding to, so the step ends before it
  // searches the sources for renderer settings.
  if (cairo_names.empty() || !context.queries().has_profile()) return out;
  // A scene's renders run only the modules they load: a renderer chosen in a module that none
  // of them loads leaves its profiles as they are.
  const auto setters = renderer_cost::files_that_may_set_renderer(context.sources);
  // The module runs are requested only when some file may set the renderer. The pointer stays null
  // otherwise, which the lambda below tolerates: `any_of` over an empty list never calls its
  // predicate.
  const frontend::index::ModuleRuns* renders = nullptr;
  if (!setters.empty()) renders = &context.queries().module_runs();
  const auto may_choose_renderer = [&](source::FileId scene) {
    // A scene is excluded as soon as it shares one run with one such file, since its active
    // profile might then not describe the renderer in use.
    return std::any_of(setters.begin(), setters.end(),
                       [&](source::FileId setter) { return renders->share_a_run(scene, setter); });
  };
  // Call by call, and for each call scene by scene.
  std::vector<std::pair<const Part*, const SurfaceCapture*>> found;
  for (const Part* part : parts) {
    // The empty test comes first because `file` still has its default value in a part without
    // captures.
    if (part->captures.empty() || may_choose_renderer(part->file)) continue;
    for (const SurfaceCapture& capture : part->captures) found.emplace_back(part, &capture);
  }
  // Stability matters here: captures of the same call compare equal and so keep the scene order of
  // `parts`, which keeps the output order repeatable.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.second->call < b.second->call;
  });
  // A call that two scenes animate gives two diagnostics at the same range, each with its own
  // scene name, frames and plays.
  for (const auto& [part, capture] : found) {
    const CallSite& call = context.queries().calls()[capture->call];
    util::json::Object calibration;
    calibration.insert_or_assign("source", "docs/research/perf-evidence.md");
    calibration.insert_or_assign("workload", "Cairo Surface (32, 32), 1,024 faces");
    calibration.insert_or_assign("portable_wall_time_claim", false);
    util::json::Object evidence;
    evidence.insert_or_assign("scene", part->scene);
    evidence.insert_or_assign("object_kind", kSurface);
    evidence.insert_or_assign("face_gate",
                              cost::gates::kCairoSurfaceFace.evidence(Num::exact_int(capture->faces)));
    evidence.insert_or_assign("frames", cost::bound_json(capture->frames));
    evidence.insert_or_assign("calibration", std::move(calibration));
    Diagnostic d = make_diagnostic(
        kMetadata, context, context.sources.file(call.file), call.range.start, call.range.end,
        fmt::format("This {}-face Surface is captured for {} under Cairo. The calibrated "
                    "workload is renderer-mismatched; consider OpenGL or a lower literal "
                    "resolution.",
                    capture->faces, cost::frames_text(capture->frames)),
        std::string(kExplanation), std::move(evidence));
    // The finding is limited to the Cairo profiles by name, because the frames were counted for
    // those alone.
    d.applicable_profiles = cairo_names;
    d.related_locations = renderer_cost::surface_play_locations(context, capture->plays);
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace

const RuleMetadata& Mlp213::metadata() const { return kMetadata; }

}  // namespace vesk::rules::performance
