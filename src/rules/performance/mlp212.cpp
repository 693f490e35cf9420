/*
 * Reports long plays that animate a translucent `FullScreenRectangle` while all active profiles
 * are 16 by 9. The work has two steps: `scene_part` looks at one scene and collects the qualifying
 * pairs of play and layer, then `report` takes the parts of the scenes together, drops repeats and
 * builds the diagnostics. `Part` is the only thing passed between them, so whatever `report` needs
 * from a scene has to be copied into it.
 */
#include <algorithm>
#include <cmath>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "cost/durations.hpp"
#include "cost/estimator.hpp"
#include "cost/thresholds.hpp"
#include "frontend/names/call_records.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/renderer_cost.hpp"
#include "semantic/interpreter/modelled_call.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::performance {
namespace {

using semantic::heap::AllocationSite;
using semantic::heap::Num;
using semantic::heap::ObjectId;

// A full-screen translucent layer that a long play certainly animates.
struct LayerPlay {
  AllocationSite play;  // the play's call
  Num duration;         // the play's
  ObjectId layer;
  double opacity = 0;        // its exact fill opacity at the play
  AllocationSite animation;  // the first animation that targets it
};
// The result for one scene. An empty `layers` means that nothing qualified or that the scene could
// not be judged; `report` treats both alike.
struct Part {
  std::string scene;  // the scene's class name
  std::vector<LayerPlay> layers;
};
// Both steps are declared here because `kMetadata` takes them as template arguments before their
// bodies appear.
Part scene_part(const SceneContext& alone);
std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts);

constexpr std::string_view kCapabilities[] = {"lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP212",
    .title = "Long animation of a full-screen translucent object or layer",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_in_parts<Part, scene_part, report>,
};

using knowledge::api::kFullScreenRectangle;

constexpr std::string_view kExplanation =
    "FullScreenRectangle is sized to Manim's frame height and aspect ratio. With a fill opacity "
    "strictly between zero and one, compositing must read and blend the pixels beneath it instead "
    "of replacing them. The diagnostic requires a literal-derived stable opacity, no active "
    "updater, a certain direct target animation, and a proven duration of at least five seconds; "
    "unknown or opacity-changing plays stay silent.";

bool is_16_by_9(const config::RenderProfile& profile) {
  // Cross-multiplying keeps the test exact, without division or rounding. 1920 by 1080 gives 17280
  // on both sides and passes, while 1366 by 768 gives 12294 against 12288 and fails. Widening to
  // 64 bits first keeps large sizes from wrapping.
  return std::uint64_t{profile.pixel_width} * 9 == std::uint64_t{profile.pixel_height} * 16;
}

bool all_16_by_9(const CheckContext& context) {
  const auto& profiles = context.config.active_profiles;
  // `all_of` is true for an empty range, so the explicit test is what makes a run without active
  // profiles fail.
  return !profiles.empty() && std::all_of(profiles.begin(), profiles.end(), is_16_by_9);
}

// A FullScreenRectangle built without arguments that could change its size or hide its style.
bool plain_construction(const CheckContext& context, const ObjectId& id) {
  const frontend::names::CallSite* call =
      semantic::interpreter::modelled_call(context.queries(), id.site);
  // Star arguments could carry an aspect ratio or a style that cannot be seen here, so such a call
  // counts as not plain, as does an object whose site has no modelled call.
  if (call == nullptr || call->has_star_args || call->has_star_kwargs) return false;
  // Other keywords, such as a fill opacity, are allowed; the opacity itself is read from the heap
  // state, not from the call.
  return call->positional_count == 0 &&
         call->arguments.keyword(knowledge::api::kAspectRatioParameter) == nullptr;
}

Part scene_part(const SceneContext& alone) {
  const auto& scene = alone.scene();
  Part out{.scene = scene.class_name, .layers = {}};
  // With an incomplete class hierarchy some of the scene's behaviour may be unknown, so the scene
  // yields no layers. The class name is already filled in at this point, but without layers
  // nothing reads it.
  if (!all_16_by_9(alone) || scene.mro_incomplete) return out;
  for (const auto& play : scene.plays) {
    // The cheapest test comes first: short plays are dropped before a heap snapshot is looked up.
    if (!cost::gates::kFullScreenTranslucentSeconds.passes(play.recorded_duration)) continue;
    const auto* snapshot = renderer_cost::snapshot_at_play(scene, play);
    // The state has to be the one at this play, because opacity can change between plays. Updaters
    // could alter the layer while the play runs, so a snapshot that is not free of them is skipped
    // as a whole.
    if (snapshot == nullptr || !renderer_cost::updater_free_at(*snapshot, scene.scene_object))
      continue;
    for (const auto& [id, state] : snapshot->heap.objects) {
      // A non-singleton id can stand for several runtime objects, and then one opacity and one
      // animation target would not describe a definite layer.
      if (id.cardinality != semantic::heap::Cardinality::Singleton) continue;
      const auto& names = state->kind.names();
      // Each possible class name must be the full-screen rectangle. The empty test is needed
      // because `all_of` would accept an object with no names.
      if (!state->kind.is_known() || names.empty() ||
          !std::all_of(names.begin(), names.end(),
                       [](const std::string& name) { return name == kFullScreenRectangle; })) {
        continue;
      }
      if (!plain_construction(alone, id) || !state->fill_opacity.is_exact()) continue;
      const double opacity = state->fill_opacity.scalar().to_double();
      // Written as a negated range test so that a NaN opacity is rejected too. The ends are
      // excluded: 0 and 1 are skipped, 0.35 is kept.
      if (!(opacity > 0 && opacity < 1)) continue;
      const auto animations = renderer_cost::direct_target_animations(play, id);
      if (!animations) continue;
      // `front()` relies on an engaged result holding at least one animation. That first animation
      // becomes the place the diagnostic points at, so several animations of the same layer in one
      // play still give one entry.
      out.layers.push_back(LayerPlay{.play = play.site,
                                     .duration = play.recorded_duration,
                                     .layer = id,
                                     .opacity = opacity,
                                     .animation = animations->front()->site});
    }
  }
  return out;
}

std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts) {
  std::vector<Diagnostic> out;
  if (!all_16_by_9(context)) return out;
  const auto& profiles = context.config.active_profiles;
  // Scenes can share a play through inherited code, so a layer is identified by the play's file,
  // its start offset and the object id. The first part that holds it is reported and its scene
  // named in the evidence; two layers in the same play remain separate findings.
  std::set<std::tuple<source::FileId, std::uint32_t, ObjectId>> reported;
  for (const Part* part : parts) {
    for (const LayerPlay& layer : part->layers) {
      const ObjectId& id = layer.layer;
      if (!reported.emplace(layer.play.file, layer.play.start, id).second) continue;

      // Frames are computed here rather than in `scene_part`, since the cost facts are taken from
      // the report step's context.
      const auto frames = cost::play_frames(context.cost_facts(), context.queries(), layer.play,
                                            layer.duration, context.config.active_profiles);
      util::json::Object evidence;
      evidence.insert_or_assign("scene", part->scene);
      evidence.insert_or_assign("object_kind", kFullScreenRectangle);
      // The evidence keeps the raw fraction, while the message below shows a rounded percentage:
      // 0.35 is stored as 0.35 and printed as "35% opaque".
      evidence.insert_or_assign("fill_opacity", layer.opacity);
      evidence.insert_or_assign(
          "duration_gate", cost::gates::kFullScreenTranslucentSeconds.evidence(layer.duration));
      evidence.insert_or_assign("frames", cost::bound_json(frames));
      evidence.insert_or_assign("profiles",
                                renderer_cost::profile_pixel_evidence(profiles, frames));
      const AllocationSite& site = layer.animation;
      Diagnostic d = make_diagnostic(
          kMetadata, context, context.sources.file(site.file), site.start, site.end,
          fmt::format("This full-screen layer remains {:.0f}% opaque for {} ({}): every frame "
                      "blends the full output area. Consider animating a smaller region or "
                      "shortening the translucent interval.",
                      layer.opacity * 100, cost::seconds_text(layer.duration),
                      cost::frames_text(frames)),
          std::string(kExplanation), std::move(evidence));
      // The main range marks the animation, which is often far from the construction, so the
      // construction is attached as a second location.
      d.related_locations.push_back(
          RelatedLocation::from_range(context, id.site.file, id.site.start, id.site.end,
                                      "the full-screen translucent layer is created here"));
      out.push_back(std::move(d));
    }
  }
  return out;
}

}  // namespace

const RuleMetadata& Mlp212::metadata() const { return kMetadata; }

}  // namespace vesk::rules::performance
