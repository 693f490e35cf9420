/*
 * Reports calls that build an AnimationGroup or Succession with no positional arguments, and so
 * with no animations. It works on the project's resolved calls rather than on scenes: calls that
 * may receive animations are dropped first, then the resolved target is compared with the two
 * known names. A single pass gives at most one finding per call.
 */
#include <fmt/format.h>

#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "source/source_file.hpp"
#include "util/dotted_name.hpp"

namespace vesk::rules::lifecycle {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLC109",
    .title = "AnimationGroup / Succession constructed without animations",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

}  // namespace

const RuleMetadata& Mlc109::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  // Without a profile no call is judged and the result is empty.
  if (!context.queries().has_profile()) return out;
  for (const auto& call : context.queries().calls()) {
    // A starred argument may supply animations that the call text does not show.
    // `AnimationGroup(lag_ratio=0.5)` goes on to the target test, while `AnimationGroup(*items)`
    // and `AnimationGroup(a)` stop here.
    if (call.has_star_args || call.positional_count != 0) continue;
    const auto target = context.queries().call_target(call);
    // An unresolved call has no target, which differs from both names and is skipped here; this is
    // what makes the dereference of target below valid.
    if (target != knowledge::api::kAnimationGroup && target != knowledge::api::kSuccession) {
      continue;
    }
    const std::string_view short_name = util::short_name(*target);
    util::json::Object evidence;
    evidence.insert_or_assign("candidates", candidate_names(call));
    evidence.insert_or_assign("resolved", *target);
    out.push_back(make_diagnostic(
        kMetadata, context, context.sources.file(call.file), call.range.start, call.range.end,
        fmt::format("Pass at least one animation to `{}(...)`: keyword arguments such as "
                    "`lag_ratio` configure timing but provide no animations, so this group "
                    "animates nothing and playing it on its own aborts the render.",
                    short_name),
        fmt::format("`{}` derives its run time from its members, and with zero members that run "
                    "time is 0. Nesting the empty group inside a non-empty group is harmless — "
                    "it contributes nothing — but passing it to `Scene.play` as the whole "
                    "animation raises `ValueError` in `Scene.validate_run_time`, which rejects a "
                    "duration of 0. Use the group only if something can populate it.",
                    short_name),
        std::move(evidence)));
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
