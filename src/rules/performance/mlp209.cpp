/*
 * Reports plays in which a moving object near the start of Cairo's display order forces many
 * unmoving objects behind it to be drawn again each frame. scene_part walks the display order of
 * one scene and keeps the suffixes with enough static members, copying what is needed into plain
 * Suffix values. report later receives the parts of the scenes, adds the frame count and turns
 * each suffix into a diagnostic. Both steps stop early when no active profile uses Cairo, as the
 * cost described belongs to that renderer.
 */
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cost/durations.hpp"
#include "cost/estimator.hpp"
#include "cost/thresholds.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/performance/display_order.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/renderer_cost.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::performance {
namespace {

using semantic::heap::MovingCause;
using semantic::heap::Num;

// A play whose static suffix is large enough to report.
struct Suffix {
  semantic::heap::AllocationSite play;
  Num duration;
  // Position in the display order of the first moving member, which is where the redrawn stretch
  // begins.
  std::int64_t first_moving_index = 0;
  std::int64_t suffix_len = 0;
  // Members of the suffix that do not move themselves. This is the number the gate judges, not
  // suffix_len, which also counts the moving ones.
  std::int64_t statics = 0;
  std::string placement;
  // Left empty when the cause of the movement is not known; report then falls back to a neutral
  // phrase.
  std::optional<MovingCause> mover;
  semantic::heap::TriState camera = semantic::heap::TriState::No;
};
// The result of one scene. It owns its strings and values, so it holds no pointers into the scene
// it came from.
struct Part {
  std::string scene;
  std::vector<Suffix> suffixes;
};
Part scene_part(const SceneContext& alone);
std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts);

constexpr std::string_view kCapabilities[] = {"lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP209",
    .title = "Animated or updater-bearing object early in Cairo's display order re-rasterizes a "
             "large static suffix",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_in_parts<Part, scene_part, report>,
};

constexpr std::string_view kExplanation =
    "Cairo partitions the effective z-ordered display list at the first moving (animated, "
    "foreground, or updater-bearing) member: everything after it is re-rasterized and composited "
    "every frame (scene.py get_moving_mobjects), so a dynamic object near the front turns the "
    "whole static remainder into per-frame work. Reordering changes what draws over what, so this "
    "is advisory — verify the visual stacking before moving anything.";

// Returns the opening words of the message, so each phrase must read on into the placement text.
// The return after the switch covers a value outside the listed causes.
std::string_view mover_text(MovingCause cause) {
  switch (cause) {
    case MovingCause::Animated:
      return "An animated object";
    case MovingCause::Foreground:
      return "A foreground object";
    case MovingCause::UpdaterBearing:
      return "An updater-bearing object";
  }
  return "A moving object";
}

Part scene_part(const SceneContext& alone) {
  Part out;
  // An empty part is a valid result: report loops over its suffixes and finds none.
  if (renderer_cost::cairo_profile_names(alone.config.active_profiles).empty()) return out;
  out.scene = alone.scene().class_name;
  for (const display_order::StaticSuffix& suffix :
       display_order::display_walk(alone).static_suffixes) {
    // Moving members behind the first one would be redrawn anyway, so they are taken off before
    // the size is judged. A suffix of 60 members with 5 further moving ones leaves 55 static
    // members, and 55 is what the gate sees.
    const std::int64_t statics = suffix.suffix_len - suffix.moving_after_first;
    if (!cost::gates::kStaticSuffix.passes(Num::exact_int(statics))) continue;
    // The play is reduced to its site and duration here, because the suffix refers to it by
    // pointer and the part has to stand on its own.
    out.suffixes.push_back(Suffix{.play = suffix.play->site,
                                  .duration = suffix.play->recorded_duration,
                                  .first_moving_index = suffix.first_moving_index,
                                  .suffix_len = suffix.suffix_len,
                                  .statics = statics,
                                  .placement = suffix.placement,
                                  .mover = suffix.mover,
                                  .camera = suffix.camera});
  }
  return out;
}

std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts) {
  std::vector<Diagnostic> out;
  const std::vector<std::string> cairo =
      renderer_cost::cairo_profile_names(context.config.active_profiles);
  if (cairo.empty()) return out;
  for (const Part* part : parts) {
    for (const Suffix& suffix : part->suffixes) {
      const std::string_view mover = suffix.mover ? mover_text(*suffix.mover) : "A moving object";
      // Rebuilt from the stored integer so that the evidence shows the very quantity that passed
      // the gate in scene_part.
      const Num statics = Num::exact_int(suffix.statics);
      util::json::Object evidence;
      evidence.insert_or_assign("scene", part->scene);
      evidence.insert_or_assign("threshold", cost::gates::kStaticSuffix.evidence(statics));
      evidence.insert_or_assign("citation", cost::gates::kStaticSuffix.describe());
      evidence.insert_or_assign("first_moving_index",
                                static_cast<long long>(suffix.first_moving_index));
      evidence.insert_or_assign("static_suffix_members", static_cast<long long>(suffix.statics));
      // The whole suffix, static and moving members together, so with the numbers 60 and 5 this is
      // 60 while static_suffix_members is 55.
      evidence.insert_or_assign("moving_suffix_members", static_cast<long long>(suffix.suffix_len));
      // Frames are worked out in this step, from the cost facts along with the stored site and
      // duration, so scene_part need not carry them.
      evidence.insert_or_assign("frames", cost::bound_json(cost::play_frames(
                                              context.cost_facts(), context.queries(), suffix.play,
                                              suffix.duration, context.config.active_profiles)));
      evidence.insert_or_assign("camera_moving", util::enum_name(suffix.camera));
      Diagnostic d = make_diagnostic(
          kMetadata, context, context.sources.file(suffix.play.file), suffix.play.start,
          suffix.play.end,
          fmt::format("{} {} If z-order permits, move the dynamic object later or separate the "
                      "static layer.",
                      mover, suffix.placement),
          std::string(kExplanation), std::move(evidence));
      // Limits the finding to the Cairo profiles, since other active profiles do not pay this
      // cost.
      d.applicable_profiles = cairo;
      out.push_back(std::move(d));
    }
  }
  return out;
}

}  // namespace

const RuleMetadata& Mlp209::metadata() const { return kMetadata; }

}  // namespace vesk::rules::performance
