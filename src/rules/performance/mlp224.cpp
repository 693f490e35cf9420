/*
 * Reports `point_from_proportion` queries inside per-frame callbacks when the receiver's path is
 * large enough. The code here only describes the rule: which call rows it takes, which size gate
 * applies and how the texts are built. `hot_receiver::report_rows` applies that description to the
 * context and returns the diagnostics.
 */
#include <fmt/format.h>

#include "cost/thresholds.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/context.hpp"
#include "rules/performance/hot_receiver.hpp"
#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

// Declared before `kMetadata`, which takes it as the template argument of `check_from_facts`.
std::vector<Diagnostic> report(const ReportStepContext& context);

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle", "cost-facts"};
constexpr std::string_view kSupersedes[] = {"MLP203"};
constexpr RuleMetadata kMetadata{
    .id = "MLP224",
    .title = "point_from_proportion on a confirmed-long path inside a per-frame callback",
    .required_capabilities = kCapabilities,
    .supersedes = kSupersedes,
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_from_facts<report>,
};

std::vector<Diagnostic> report(const ReportStepContext& context) {
  // The callbacks capture nothing and work from the row they are given, so they hold no state
  // between rows.
  const hot_receiver::ReceiverRule rule{
      .metadata = &kMetadata,
      .takes =
          [](const cost::ReceiverCallFact& row) {
            // Both tests are needed: the row must be a query and must name this method, so other
            // queries on the same receiver are not taken.
            return row.kind == cost::ReceiverCallKind::Query &&
                   row.method == knowledge::api::kPointFromProportionMethod;
          },
      .gates = {&cost::gates::kLargePoints},
      .message =
          [](const cost::ReceiverCallFact& row) {
            return fmt::format(
                "`point_from_proportion()` runs once per rendered frame on a path with {}: every "
                "call measures the length of each curve in the path before locating the sample.",
                hot_receiver::size_phrase(row));
          },
      .explanation =
          [](const cost::ReceiverCallFact&) {
            // The threshold text comes from the same `kLargePoints` constant used in `.gates`, so
            // changing the gate also changes the explanation.
            return fmt::format(
                "`point_from_proportion` walks all curves of the receiver to build an arc-length "
                "table on every call; per frame on a long path that repeated measurement "
                "dominates ({}). Precompute the proportions outside the callback, or sample a "
                "shorter dedicated path object.",
                cost::gates::kLargePoints.describe());
          },
  };
  return hot_receiver::report_rows(context, rule);
}

}  // namespace

const RuleMetadata& Mlp224::metadata() const { return kMetadata; }

}  // namespace vesk::rules::performance
