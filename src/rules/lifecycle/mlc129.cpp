/*
 * Reports `lag_ratio` given directly to a `Scene.play` call that has at least two positional
 * animations, where it cannot stagger one against another. `check` makes one pass over the
 * project's calls, dropping those whose shape rules them out before asking whether the call is
 * really a scene play. Each call that remains gets its own diagnostic, placed on the argument.
 */
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

// `kMetadata` needs the name before the definition, which itself uses `kMetadata`.
static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLC129",
    .title = "play(..., lag_ratio=...) does not stagger multiple animations",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

}  // namespace

const RuleMetadata& Mlc129::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  // Without a profile the rule reports nothing at all.
  if (!context.queries().has_profile()) return out;
  for (const auto& call : context.queries().calls()) {
    // Star arguments hide how many animations are passed, and a lone animation has no other to be
    // staggered against: `play(a, lag_ratio=0.5)` counts 1 and is skipped, `play(a, b,
    // lag_ratio=0.5)` counts 2 and goes on.
    if (call.has_star_args || call.positional_count < 2) continue;
    if (!is_confirmed_scene_play(context, call)) continue;
    const auto* lag_ratio = call.arguments.keyword(knowledge::api::kLagRatioParameter);
    if (lag_ratio == nullptr) continue;
    // Used here for the evidence object it returns, not as a test; the call was already confirmed
    // above.
    util::json::Object evidence = play_args::is_scene_play(call);
    evidence.insert_or_assign("positional_animations", call.positional_count);
    out.push_back(make_diagnostic(kMetadata, context, context.sources.file(call.file),
                                  lag_ratio->range.start, lag_ratio->range.end,
                                  "`lag_ratio` passed to `Scene.play` is applied to each animation "
                                  "individually and does not stagger them "
                                  "against each other; wrap the animations in `AnimationGroup(..., "
                                  "lag_ratio=...)` or `LaggedStart(...)` to get "
                                  "a stagger.",
                                  "`Scene.play` copies its keyword arguments onto every compiled "
                                  "animation via `setattr` (scene.py "
                                  "`compile_animations`); each animation's own `lag_ratio` only "
                                  "staggers its internal submobjects. "
                                  "Inter-animation staggering is a property of the animation "
                                  "*group*, so it belongs in the `AnimationGroup` / "
                                  "`LaggedStart` constructor.",
                                  std::move(evidence)));
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
