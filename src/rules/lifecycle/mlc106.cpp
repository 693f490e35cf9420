/*
 * Reports `Scene.wait` calls that pass both a `stop_condition` and a literal `frozen_frame=True`,
 * a pair that Manim rejects. `check` filters the method calls step by step, first by target and
 * then by each of the two keywords, and moves on as soon as one test fails. What remains gets a
 * diagnostic on the `frozen_frame` argument and a fix that switches it off.
 */
#include "frontend/index/project_index.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLC106",
    .title = "wait() combines stop_condition with frozen_frame=True",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::Certain,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

using knowledge::api::kSceneWait;

}  // namespace

const RuleMetadata& Mlc106::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  for (const auto& call : context.queries().calls()) {
    if (!is_method_call(call)) continue;
    // The target is optional, and an empty one compares unequal to `kSceneWait`, so unresolved
    // calls are skipped here as well.
    if (context.queries().call_target(call) != kSceneWait) continue;
    const auto* stop = call.arguments.keyword(knowledge::api::kStopConditionParameter);
    // An explicit `stop_condition=None` is treated like a missing one. Anything else, such as a
    // lambda or a name, counts as a condition.
    if (stop == nullptr ||
        (stop->literal && stop->literal->kind == frontend::names::LiteralValue::Kind::None)) {
      continue;
    }
    const auto* frozen = call.arguments.keyword(knowledge::api::kFrozenFrameParameter);
    // Only the literal `True` is certain. `frozen_frame=flag` has no known value, and
    // `frozen_frame=1` is not a bool literal, so both are skipped. The kind is tested before
    // `bool_value` is read.
    if (frozen == nullptr || !frozen->literal ||
        frozen->literal->kind != frontend::names::LiteralValue::Kind::Bool ||
        !frozen->literal->bool_value) {
      continue;
    }
    const source::SourceFile& file = context.sources.file(call.file);
    util::json::Object evidence;
    evidence.insert_or_assign("resolved", std::string(kSceneWait));
    evidence.insert_or_assign("candidates", candidate_names(call));
    Diagnostic finding = make_diagnostic(
        kMetadata, context, file, frozen->range.start, frozen->range.end,
        "Remove `frozen_frame=True` (or the `stop_condition`): a frozen wait renders one static "
        "frame, so the stop "
        "condition is never evaluated against changing state and Manim rejects the combination.",
        "`Scene.wait(stop_condition=...)` needs a dynamic wait that re-renders and re-evaluates "
        "the condition every "
        "frame; `frozen_frame=True` explicitly freezes the wait to a single repeated frame. The "
        "two options contradict "
        "each other and `Wait` raises `ValueError`.",
        std::move(evidence));
    // The edit inserts just `False`, so it relies on the range covering the value without the
    // keyword. It keeps the condition and drops the freeze, which changes how the wait renders,
    // hence `Unsafe`.
    finding.fix =
        Fix{Applicability::Unsafe,
            "Change `frozen_frame=True` to `frozen_frame=False`",
            {TextEdit{file.display_path,
                      {file.position_at(frozen->range.start), file.position_at(frozen->range.end)},
                      "False"}}};
    out.push_back(std::move(finding));
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
