/*
 * Reports queries on a large mobject family that an updater repeats for each rendered frame. There
 * is no loop here: report fills a ReceiverRule with a row filter, a size gate and two text
 * builders, then hands it with the context to hot_receiver::report_rows, which returns the
 * diagnostics. kMetadata names report as its check and report points back at kMetadata, so the id
 * and severity are written in one place.
 */
#include <fmt/format.h>

#include "cost/thresholds.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/context.hpp"
#include "rules/performance/hot_receiver.hpp"
#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

// Declared ahead of its body because kMetadata takes report as a template argument while the body
// needs the address of kMetadata.
std::vector<Diagnostic> report(const ReportStepContext& context);

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP203",
    .title = "Family-walk query of a confirmed-large mobject inside a per-frame callback",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_from_facts<report>,
};

std::vector<Diagnostic> report(const ReportStepContext& context) {
  const hot_receiver::ReceiverRule rule{
      .metadata = &kMetadata,
      // `point_from_proportion` is MLP224's.
      .takes =
          [](const cost::ReceiverCallFact& row) {
            return row.kind == cost::ReceiverCallKind::Query &&
                   row.method != knowledge::api::kPointFromProportionMethod;
          },
      .gates = {&cost::gates::kLargeFamily},
      .message =
          [](const cost::ReceiverCallFact& row) {
            return fmt::format(
                "`{}()` runs once per rendered frame on an updater host with {}: each invocation "
                "walks the whole family (and its point arrays) again.",
                row.method, hot_receiver::size_phrase(row));
          },
      .explanation =
          [](const cost::ReceiverCallFact&) {
            // The row is ignored, as this text does not depend on the receiver. The threshold
            // wording comes from the gate itself, so a change to kLargeFamily carries over to the
            // explanation.
            return fmt::format(
                "Family-walk and geometry queries recompute their result from every family "
                "member on each call; inside a per-frame callback that cost is multiplied by the "
                "frame count ({}). Cache the result outside the callback when the family does "
                "not change between frames, or query the specific submobject that matters.",
                cost::gates::kLargeFamily.describe());
          },
  };
  return hot_receiver::report_rows(context, rule);
}

}  // namespace

const RuleMetadata& Mlp203::metadata() const { return kMetadata; }

}  // namespace vesk::rules::performance
