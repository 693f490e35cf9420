/*
 * Finds play and wait calls whose duration is positive yet shorter than one frame in each active
 * profile. The check first makes sure that the frame rates can be divided by, then walks the
 * project's calls, resolves each target, and compares the upper bound of its duration with the
 * frame periods. The finding states a frame count of exactly one and lists the period per profile,
 * so the reader can see how far the duration falls short.
 */
#include <fmt/format.h>

#include <cmath>

#include "cost/durations.hpp"
#include "cost/estimator.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/support.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::performance {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP206",
    .title = "Literal play duration shorter than one frame is clamped",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::Certain,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

using knowledge::api::kScenePlay;
using knowledge::api::kSceneWait;

// One object per active profile: its name and its frame period.
util::json::Array profile_frame_evidence(std::span<const config::RenderProfile> profiles) {
  util::json::Array out;
  for (const config::RenderProfile& profile : profiles) {
    util::json::Object entry;
    entry.insert_or_assign("profile", profile.name);
    // The caller has already rejected rates that are zero, negative or not finite, so this
    // division is well defined. A 50 fps profile gives 0.02 seconds.
    entry.insert_or_assign("frame_seconds", 1.0 / profile.frame_rate);
    out.emplace_back(std::move(entry));
  }
  return out;
}

}  // namespace

const RuleMetadata& Mlp206::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  using frontend::names::CalleeKind;
  std::vector<Diagnostic> out;
  const auto& profiles = context.config.active_profiles;
  if (!context.queries().has_profile() || profiles.empty()) return out;
  for (const config::RenderProfile& profile : profiles) {
    // One unusable rate ends the whole check instead of dropping that profile, because a finding
    // claims to hold for each active profile and the divisions below rely on it.
    if (!std::isfinite(profile.frame_rate) || profile.frame_rate <= 0) return out;
  }
  std::vector<std::string> rates;
  for (const config::RenderProfile& profile : profiles)
    rates.push_back(cost::number_text(profile.frame_rate) + " fps");
  // Joined once before the loop, since the same list of rates appears in each message.
  const std::string rate_list = fmt::format("{}", fmt::join(rates, ", "));
  const auto& calls = context.queries().calls();
  for (const auto& call : calls) {
    // Only method calls on self or on an instance can reach Scene.play or Scene.wait here; the
    // cheap kind test comes before the target lookup.
    if (call.callee.kind != CalleeKind::SelfMethod && call.callee.kind != CalleeKind::InstanceMethod)
      continue;
    const auto target = context.queries().call_target(call);
    if (!target || (*target != kScenePlay && *target != kSceneWait)) continue;
    // Dereferenced without a test, which relies on call_duration having a result for the two
    // targets let through above. Allowing a third target means checking that first.
    const cost::Num duration = *cost::call_duration(*target, call, context.queries());
    const cost::BoundEnds ends = cost::bound_ends(duration);
    // Both ends must be known. The lower end must be above zero, so a duration that is zero, or
    // might be, is not reported.
    if (!ends.lower || !ends.upper || !(*ends.lower > 0)) continue;
    bool below_every_frame = true;
    for (const config::RenderProfile& profile : profiles) {
      // The upper bound has to lie strictly below the period, so a play of exactly one frame is
      // not reported. With profiles at 50 and 25 fps the periods are 0.02 and 0.04: a duration of
      // 0.03 is short only for the second and is skipped, while 0.01 is short for both and is
      // reported.
      if (!(*ends.upper < 1.0 / profile.frame_rate)) below_every_frame = false;
    }
    if (!below_every_frame) continue;
    util::json::Object frames;
    // Both bounds are the constant 1, since a positive duration below one frame period renders a
    // single frame at each of the listed rates.
    frames.insert_or_assign("lower", 1);
    frames.insert_or_assign("upper", 1);
    util::json::Object evidence;
    evidence.insert_or_assign("resolved", *target);
    evidence.insert_or_assign("duration_seconds", cost::bound_json(duration));
    evidence.insert_or_assign("profiles", profile_frame_evidence(profiles));
    evidence.insert_or_assign("frames", std::move(frames));
    std::string message = fmt::format(
        "The literal duration {} is shorter than one frame at {}: Manim clamps this to a single "
        "rendered frame, so the whole play startup (compile, hash, begin copies, cleanup) is paid "
        "for one frame of output.",
        cost::seconds_text(duration), rate_list);
    const source::SourceFile& file = context.sources.file(call.file);
    out.push_back(make_diagnostic(
        kMetadata, context, file, call.range.start, call.range.end, std::move(message),
        std::string(
            "The frame grid is `np.arange(0, run_time, 1/frame_rate)`: a run time below one frame "
            "period renders exactly one frame, sampled at t=0 — a single frame near the start "
            "state of the animation. `finish()` then moves the live geometry to its final state "
            "but writes no extra frame, so the intended motion is never shown while the per-play "
            "fixed costs remain. Either extend the duration to cover the intended motion or apply "
            "the final state directly without a play."),
        std::move(evidence)));
  }
  return out;
}

}  // namespace vesk::rules::performance
