/*
 * Reports Transforms that are costly to start, either because the source family is large or
 * because many curves must be inserted to match the target. The work has two steps: scene_part
 * gathers the transform plays of one scene, and report takes those parts together, pairs each play
 * with its begin costs from the cost facts, and applies the gates. Text families have a rule of
 * their own, MLP208, which supersedes this one.
 */
#include <cmath>

#include <fmt/format.h>

#include "cost/site_costs.hpp"
#include "cost/thresholds.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/transform.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::performance {
namespace {

using Part = std::vector<transform::TransformPlay>;
// Both steps are declared up here because kMetadata takes them as template arguments, while report
// passes kMetadata to make_diagnostic.
Part scene_part(const SceneContext& alone);
std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts);

constexpr std::string_view kCapabilities[] = {"lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP207",
    .title = "Transform whose confirmed family size or curve insertion is large at begin",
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
    "At `Animation.begin` a Transform copies the source, aligns point and curve topology with the "
    "target (inserting curves into the smaller side), and interpolates every family member pair. "
    "With a large family or a large topology mismatch that setup cost is paid before the first "
    "frame renders. Consider transforming the specific submobjects that change, or using "
    "`FadeTransform` when per-curve alignment is not needed.";

Part scene_part(const SceneContext& alone) {
  if (!alone.queries().has_profile()) return {};
  // The final argument is where this collection differs from that of MLP208, which makes the same
  // call with true.
  return transform::transform_plays(alone.queries(), alone.scene(), false);
}

std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts) {
  std::vector<Diagnostic> out;
  for (const auto& [played, begin] : transform::transform_begins(context.cost_facts(), parts)) {
    // Either cost alone is enough; a play is skipped only when both gates fail.
    if (!cost::gates::kTransformFamily.passes(begin.family) &&
        !cost::gates::kTransformCurveInsertion.passes(begin.curve_insertion)) {
      continue;
    }
    std::string clause;
    // The family size is quoted whenever it has a proven lower bound, and the curve count stands
    // in only when it has none. Bounds are printed without decimals, so 120.0 reads as 120.
    if (const auto family = cost::proven_lower_bound(begin.family)) {
      clause = fmt::format("a source family of at least {:.0f} members", *family);
    } else {
      // No test guards this dereference: it relies on the curve gate having passed, and on a
      // passing gate having a proven lower bound behind it. Keep that in mind when changing the
      // gates above.
      clause = fmt::format("an estimated insertion of at least {:.0f} curves",
                           *cost::proven_lower_bound(begin.curve_insertion));
    }
    const auto& site = played->site;
    out.push_back(make_diagnostic(
        kMetadata, context, context.sources.file(site.file), site.start, site.end,
        fmt::format("This Transform pays a large one-time begin cost: {} must be copied, aligned, "
                    "and interpolated when the play starts.",
                    clause),
        std::string(kExplanation),
        transform::begin_facts(*played, begin.family, begin.curve_insertion, true)));
  }
  return out;
}

}  // namespace

const RuleMetadata& Mlp207::metadata() const { return kMetadata; }

}  // namespace vesk::rules::performance
