/*
 * Warns about waits that spell out frozen_frame=False although nothing on screen can change. For
 * each scene, check_scene first rules out cases where the advice has no basis: no profile, small
 * frames or an incomplete class hierarchy. Each wait then passes through filters that go from
 * recorded flags, to the call's source arguments, to its length, and last to the heap snapshot at
 * that play. A wait that survives them gets a frame count and the pixel area of each active
 * profile as evidence.
 */
#include <algorithm>

#include <fmt/format.h>

#include "cost/durations.hpp"
#include "cost/estimator.hpp"
#include "cost/thresholds.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/renderer_cost.hpp"
#include "rules/performance/static_wait.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::performance {

static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLP205",
    .title = "wait(frozen_frame=False) re-renders provably identical frames",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_each_scene<check_scene, SceneMerge::Every>,
};

// A shorter wait, or a smaller frame (`renderer_cost::large_frames`), is not worth the advice.
constexpr double kMinWaitSeconds = 2.0;

constexpr std::string_view kExplanation =
    "No scene updater, stop condition, or registered mobject updater exists over this wait, so "
    "every frame repeats the previous one; the full per-frame pipeline (family walk, raster, "
    "readback) runs anyway. Freezing skips that work — the encoder still writes the full wait "
    "duration either way, so the video length does not change.";

}  // namespace

const RuleMetadata& Mlp205::metadata() const { return kMetadata; }

// The message quotes `frozen_frame=False`: another false value (`0`) renders every frame too, but
// the rule names only the literal it can quote.
static bool frozen_frame_is_false_literal(const SceneContext& context,
                                          const semantic::heap::AllocationSite& site) {
  // One source range can hold several call records, and they must agree that the argument is the
  // literal False. The emptiness test matters because all_of is true on an empty range, which
  // would accept a site with no record at all.
  const auto& calls = context.queries().calls();
  const auto records = context.queries().calls_at(site.file, site.start, site.end);
  return !records.empty() && std::all_of(records.begin(), records.end(), [&](std::uint32_t i) {
    const auto* given = calls[i].arguments.keyword(knowledge::api::kFrozenFrameParameter);
    // The tests run in this order because each guards the next: the keyword must be present, then
    // have a literal, then be a Bool, before bool_value may be read. A plain 0 fails at the kind
    // test.
    return given != nullptr && given->literal &&
           given->literal->kind == frontend::names::LiteralValue::Kind::Bool &&
           !given->literal->bool_value;
  });
}

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  const auto& profiles = context.config.active_profiles;
  if (!context.queries().has_profile() || profiles.empty() ||
      !renderer_cost::large_frames(profiles))
    return out;
  // Computed once per scene, ahead of the loop, and reused for the snapshot of each wait.
  const static_wait::ClassSet classes =
      static_wait::intrinsic_per_frame_classes(context.queries());
  const auto& scene = context.scene();
  // With part of the class hierarchy unresolved, an unseen base class could change what happens
  // during a wait, so nothing can be proven about this scene.
  if (scene.mro_incomplete) return out;
  for (const auto& wait : scene.plays) {
    // Each condition must be positively known. A wait that only may happen, or whose dynamic state
    // is anything but a definite No, is left alone, because the message calls the frames provably
    // identical.
    if (wait.kind != semantic::summaries::PlayKind::Wait ||
        wait.certainty != semantic::heap::Presence::Present || wait.frozen_frame != false ||
        wait.has_stop_condition || wait.dynamic != semantic::heap::TriState::No) {
      continue;
    }
    // A stop condition passed by position or through a splat keeps the wait dynamic.
    if (lifecycle::wait_arguments_unseen(context, wait.site)) continue;
    if (!frozen_frame_is_false_literal(context, wait.site)) continue;
    const auto seconds = cost::proven_lower_bound(wait.recorded_duration);
    // The proven lower bound is compared, so a wait known only to last between 1 and 5 seconds is
    // skipped, while one between 2 and 5 is kept. Writing the test as a negated >= also turns away
    // a NaN.
    if (!seconds || !(*seconds >= kMinWaitSeconds)) continue;
    const auto* snapshot = renderer_cost::snapshot_at_play(scene, wait);
    // The heap is judged as it stood at this very play, since updaters can be added or removed
    // between two waits of the same scene.
    if (snapshot == nullptr || !static_wait::static_content(snapshot->heap, classes)) continue;
    const auto frames = cost::frames_over_profiles(wait.recorded_duration, profiles);
    util::json::Array areas;
    for (const config::RenderProfile& profile : profiles) {
      util::json::Object area;
      area.insert_or_assign("profile", profile.name);
      area.insert_or_assign("pixel_area", profile.pixel_area());
      areas.emplace_back(std::move(area));
    }
    util::json::Object evidence;
    evidence.insert_or_assign("duration_seconds", cost::bound_json(wait.recorded_duration));
    evidence.insert_or_assign("frames", cost::bound_json(frames));
    // A fixed text is enough here, because the filter above lets through only waits whose dynamic
    // state is No.
    evidence.insert_or_assign("dynamic_wait", "no");
    evidence.insert_or_assign("pixel_area", std::move(areas));
    out.push_back(make_diagnostic(
        kMetadata, context, context.sources.file(wait.site.file), wait.site.start, wait.site.end,
        fmt::format("`frozen_frame=False` forces this wait to re-render {} provably identical "
                    "frames: nothing in the scene can change during the wait. Drop "
                    "`frozen_frame=False` so Manim freezes the wait and renders the frame once.",
                    cost::frames_text(frames)),
        std::string(kExplanation), std::move(evidence)));
  }
  return out;
}

}  // namespace vesk::rules::performance
