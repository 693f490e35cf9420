/*
 * Reports waits that would freeze if `always_update_mobjects=True` were not set. `scene_part`
 * rules out, wait by wait, each other cause of dynamic rendering it knows of, going from the facts
 * recorded on the wait to the heap snapshot and its contents. `report` turns the remaining waits
 * into findings through `static_wait::finding`. Its evidence repeats what the first step has
 * proven, so the two must be changed together.
 */
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/renderer_cost.hpp"
#include "rules/performance/static_wait.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::performance {
namespace {

// The waits of one scene that the flag alone makes dynamic.
struct Part {
  std::string scene;  // the scene's class name
  std::vector<static_wait::Wait> waits;
};
Part scene_part(const SceneContext& alone);
std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts);

constexpr std::string_view kCapabilities[] = {"lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP227",
    .title = "always_update_mobjects=True dynamicizes a provably static wait",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_in_parts<Part, scene_part, report>,
};

constexpr std::string_view kExplanation =
    "A wait freezes unless always_update_mobjects, a Scene updater, a stop_condition, or a "
    "time-based family updater makes it dynamic (DESIGN 3.3). With the flag forced on, every wait "
    "frame walks the family, runs the update pass, and re-renders — here provably reproducing the "
    "same image each time. The encoder writes the full wait duration either way, so freezing does "
    "not shorten the video.";

Part scene_part(const SceneContext& alone) {
  using semantic::heap::TriState;
  Part out;
  if (!alone.queries().has_profile()) return out;
  const semantic::interpreter::SceneAnalysis& scene = alone.scene();
  // Only the plain `Scene` kind goes on, which is what lets `report` describe the camera as
  // standard and static. An incomplete base-class chain could hide behavior, so it ends the check
  // too.
  if (scene.mro_incomplete || scene.kind != semantic::interpreter::SceneKind::Scene) return out;
  // Taken at the first wait that needs it: most scenes have none.
  std::optional<static_wait::ClassSet> classes;
  // Waits are stored among the plays. The wait must certainly run and the flag must be a definite
  // `Yes`: a wait on a branch that may not be taken, or a flag that is only `Maybe`, is passed
  // over.
  for (const auto& wait : scene.plays) {
    // A `frozen_frame` given decides whatever the flag says: a true one renders one frame, a
    // false one every frame.
    if (wait.kind != semantic::summaries::PlayKind::Wait ||
        wait.certainty != semantic::heap::Presence::Present ||
        wait.always_update_mobjects != TriState::Yes || wait.has_stop_condition ||
        wait.frozen_frame) {
      continue;
    }
    // A stop condition or `frozen_frame` passed by position or through a splat.
    if (lifecycle::wait_arguments_unseen(alone, wait.site)) continue;
    // The contents are judged as they stand at this wait, so an updater removed earlier in the
    // scene does not count.
    const auto* snapshot = renderer_cost::snapshot_at_play(scene, wait);
    if (snapshot == nullptr) continue;
    const auto* scene_state = snapshot->heap.scene(scene.scene_object);
    // A Scene updater makes the wait dynamic by itself, so dropping the flag would not help.
    // Missing scene state leaves that open and is treated the same way.
    if (scene_state == nullptr || !scene_state->updaters.empty()) continue;
    // Computed at most once per scene and reused by its later waits.
    if (!classes) classes = static_wait::intrinsic_per_frame_classes(alone.queries());
    // Last test: the content on the heap must be static, given the classes that change per frame
    // by nature.
    if (!static_wait::static_content(snapshot->heap, *classes)) continue;
    out.waits.push_back(static_wait::Wait{wait.site, wait.recorded_duration});
  }
  // A part without waits keeps an empty scene name, which is never read because `report` uses the
  // name only inside the loop over waits.
  if (!out.waits.empty()) out.scene = scene.class_name;
  return out;
}

std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts) {
  std::vector<Diagnostic> out;
  for (const Part* part : parts) {
    for (const static_wait::Wait& wait : part->waits) {
      // These values are constants, not lookups: a wait reaches this loop only after `scene_part`
      // has excluded updaters, a stop condition and other scene kinds. Loosening a test there
      // would make this evidence false.
      util::json::Object interval;
      interval.insert_or_assign("time_based_updaters", "none");
      interval.insert_or_assign("mobject_updaters", "none");
      interval.insert_or_assign("scene_updaters", "none");
      interval.insert_or_assign("stop_condition", false);
      interval.insert_or_assign("camera", "Standard (static)");
      util::json::Object evidence;
      evidence.insert_or_assign("always_update_mobjects", "yes (literal)");
      evidence.insert_or_assign("interval", std::move(interval));
      // The message is handed over with its `{}` still open, as no frame count is worked out here;
      // the wait carries only its site and recorded duration.
      out.push_back(static_wait::finding(
          kMetadata, context, part->scene, wait,
          "`always_update_mobjects=True` is the only reason this wait renders dynamically: its "
          "interval provably has no updater of any kind, no stop condition, and no camera "
          "motion, so {} identical frames run the full frame pipeline. Drop the flag (or scope "
          "it to the plays that need it) and let the wait freeze.",
          kExplanation, std::move(evidence)));
    }
  }
  return out;
}

}  // namespace

const RuleMetadata& Mlp227::metadata() const { return kMetadata; }

}  // namespace vesk::rules::performance
