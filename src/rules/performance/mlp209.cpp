#include <fmt/format.h>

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
};

constexpr std::string_view kExplanation =
    "Cairo partitions the effective z-ordered display list at the first moving (animated, "
    "foreground, or updater-bearing) member: everything after it is re-rasterized and composited "
    "every frame (scene.py get_moving_mobjects), so a dynamic object near the front turns the "
    "whole static remainder into per-frame work. Reordering changes what draws over what, so this "
    "is advisory — verify the visual stacking before moving anything.";

using semantic::heap::MovingCause;
using semantic::heap::Num;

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

}  // namespace

const RuleMetadata& Mlp209::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp209::check(const RuleContext& context) const {
  std::vector<Diagnostic> out;
  const std::vector<std::string> cairo =
      renderer_cost::cairo_profile_names(context.config.active_profiles);
  if (cairo.empty()) return out;
  for (const display_order::StaticSuffix& suffix :
       display_order::display_walk(context).static_suffixes) {
    const auto& scene = *suffix.scene;
    const auto& play = *suffix.play;
    const std::int64_t f = suffix.first_moving_index;
    const std::int64_t k = suffix.suffix_len;
    const std::string_view mover = suffix.mover ? mover_text(*suffix.mover) : "A moving object";
    const std::int64_t s = k - suffix.moving_after_first;
    const Num statics = Num::exact_int(s);
    if (!cost::gates::kStaticSuffix.passes(statics)) continue;

    util::json::Object evidence;
    evidence.insert_or_assign("scene", scene.class_name);
    evidence.insert_or_assign("threshold", cost::gates::kStaticSuffix.evidence(statics));
    evidence.insert_or_assign("citation", cost::gates::kStaticSuffix.describe());
    evidence.insert_or_assign("first_moving_index", static_cast<long long>(f));
    evidence.insert_or_assign("static_suffix_members", static_cast<long long>(s));
    evidence.insert_or_assign("moving_suffix_members", static_cast<long long>(k));
    evidence.insert_or_assign("frames", cost::bound_json(play_frames(context, play)));
    evidence.insert_or_assign("camera_moving", util::enum_name(suffix.camera));
    Diagnostic d = make_diagnostic(
        kMetadata, context, context.sources.file(play.site.file), play.site.start,
        play.site.end,
        fmt::format("{} {} If z-order permits, move the dynamic object later or separate the "
                    "static layer.",
                    mover, suffix.placement),
        std::string(kExplanation), std::move(evidence));
    d.applicable_profiles = cairo;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace vesk::rules::performance
