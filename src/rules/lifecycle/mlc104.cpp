/*
 * Reports literal run times and wait durations of zero or less, working from the plays recorded
 * for a scene and not from the list of calls. `check_scene` runs once per scene and feeds each
 * record to a fresh `Check`, which maps it back to its call in the source. For a play, a run time
 * on the play itself takes precedence over those on its animations. For a wait, the recorded
 * duration decides and the literal argument only gives the place to mark. Both paths end in
 * `report`, which drops spans it has already seen.
 */
#include <fmt/format.h>

#include <cmath>
#include <set>
#include <tuple>

#include "analysis/project_analysis.hpp"
#include "frontend/duration_arguments.hpp"
#include "frontend/index/project_index.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/symbol_entry.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "semantic/interpreter/modelled_call.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC104",
    .title = "Literal non-positive run_time or wait duration",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::Certain,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_each_scene<check_scene, SceneMerge::SpanOnce>,
};

using frontend::names::CallArgument;
using frontend::names::CallSite;
using SiteKey = std::tuple<source::FileId, std::uint32_t, std::uint32_t>;

// Gathers the findings of one scene. It keeps a reference to the context, so it must not outlive
// it; `check_scene` holds it as a local variable.
class Check {
 public:
  explicit Check(const CheckContext& context) : context_(context) {}

  void play(const semantic::interpreter::PlayRecord& play) {
    const CallSite* call = semantic::interpreter::modelled_call(context_.queries(), play.site);
    if (call == nullptr) return;
    // This branch returns even when the value is not a literal. In `play(FadeIn(x, run_time=0),
    // run_time=t)` the inner 0 is overridden, and `t` is unknown, so nothing is reported.
    if (const CallArgument* run_time = call->arguments.keyword(knowledge::api::kRunTimeParameter)) {
      // A play-level run time governs every animation of the play.
      report_if_non_positive(*call, *run_time, "play-run-time");
      return;
    }
    // The starred keywords may contain a `run_time` that would override those of the animations,
    // so none of them can be judged.
    if (call->has_star_kwargs) return;
    for (const auto& animation : play.animations) {
      const CallSite* constructed =
          semantic::interpreter::modelled_call(context_.queries(), animation.site);
      // An animation without a call in the source, or without a known target, is skipped; the
      // others in the same play are still checked.
      if (constructed == nullptr) continue;
      const auto name = context_.queries().call_target(*constructed);
      if (!name) continue;
      if (context_.queries().is_a(*name, knowledge::ClassCategory::Animation) !=
          frontend::ClassAnswer::Yes)
        continue;
      if (const CallArgument* run_time = frontend::run_time_argument(*constructed, *name))
        report_if_non_positive(*constructed, *run_time, "animation-run-time");
    }
  }

  void wait(const semantic::interpreter::PlayRecord& wait) {
    // `scalar()` is read only after this test, as a duration that is not exact has no single value
    // to compare.
    if (!wait.recorded_duration.is_exact()) return;
    const double duration = wait.recorded_duration.scalar().to_double();
    if (duration > 0) return;
    const CallSite* call = semantic::interpreter::modelled_call(context_.queries(), wait.site);
    if (call == nullptr) return;
    // The argument the interpreter read the duration from.
    const CallArgument* given = frontend::wait_duration_argument(*call);
    // A bad duration is reported only when it was written as a number. `wait()` without an
    // argument has nothing to mark, and a computed value is not a literal.
    if (given != nullptr && given->literal_number())
      report(*call, *given, knowledge::api::kWaitDurationParameter, duration, "wait-duration");
  }

  // Moves the findings out, so call it last.
  std::vector<Diagnostic> take() { return std::move(out_); }

 private:
  void report_if_non_positive(const CallSite& call, const CallArgument& argument,
                              std::string_view mode) {
    const auto value = argument.literal_number();
    // Zero counts as non-positive: `run_time=0` is reported, `run_time=0.1` is not.
    if (value && *value <= 0)
      report(call, argument, knowledge::api::kRunTimeParameter, *value, mode);
  }

  void report(const CallSite& call, const CallArgument& argument, std::string_view parameter,
              double value, std::string_view mode) {
    // A play inside a loop may be recorded several times with the same source argument. The key is
    // the argument's file and span, so it is reported once per `Check`.
    if (!reported_.insert(SiteKey{call.file, argument.range.start, argument.range.end}).second)
      return;
    const source::SourceFile& file = context_.sources.file(call.file);
    const std::string_view text = file.slice(argument.range.start, argument.range.end);
    util::json::Object evidence;
    evidence.insert_or_assign("candidates", candidate_names(call));
    evidence.insert_or_assign("parameter", std::string(parameter));
    evidence.insert_or_assign("mode", std::string(mode));
    // JSON cannot express infinity, so such a value becomes null, while the message still quotes
    // the source text.
    evidence.insert_or_assign("literal_value", std::isfinite(value) ? util::json::Value(value)
                                                                    : util::json::Value(nullptr));
    out_.push_back(make_diagnostic(
        kMetadata, context_, file, argument.range.start, argument.range.end,
        fmt::format("Use a positive `{}`: the literal `{}` is non-positive and playing it aborts "
                    "the render.",
                    parameter, text),
        "Manim validates durations when a play executes, not when an animation is constructed: "
        "`Scene.validate_run_time` rejects a whole-play or wait duration of zero or less with "
        "`ValueError`, and an animation with a non-positive `run_time` inside a longer play "
        "divides by zero in the per-frame interpolation (`alpha = t / animation.run_time`). Only "
        "played calls are reported; an unplayed construction is harmless.",
        std::move(evidence)));
  }

  const CheckContext& context_;
  std::set<SiteKey> reported_;
  std::vector<Diagnostic> out_;
};

}  // namespace

const RuleMetadata& Mlc104::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  if (!context.queries().has_profile()) return {};
  Check check(context);
  const auto& scene = context.scene();
  // If the scene's methods are not fully known, its recorded plays are not judged and the result
  // is empty.
  if (!scene.scene_methods_known) return check.take();
  for (const auto& play : scene.plays) {
    if (play.kind == semantic::summaries::PlayKind::Play) {
      check.play(play);
    } else {
      // Every record kind other than `Play` is handled as a wait.
      check.wait(play);
    }
  }
  return check.take();
}

}  // namespace vesk::rules::lifecycle
