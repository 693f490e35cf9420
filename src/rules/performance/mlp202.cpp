/*
 * Reports calls that copy, rewrite or re-align a large updater host on each frame. `report`
 * gathers the sites that other rules answer for, describes its filter, gates and texts in a
 * `ReceiverRule`, and leaves the selection to `hot_receiver::report_rows`, which calls back into
 * the lambdas for each candidate row.
 */
#include <set>

#include <fmt/format.h>

#include "cost/thresholds.hpp"
#include "rules/context.hpp"
#include "rules/performance/hot_receiver.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/redraw_geometry.hpp"

namespace vesk::rules::performance {
namespace {

// Needed before the metadata, which takes the function as a template argument and is itself used
// in the function's body.
std::vector<Diagnostic> report(const ReportStepContext& context);

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP202",
    .title = "copy/become/align of a confirmed-large mobject inside a per-frame callback",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_from_facts<report>,
};

std::string_view action_phrase(cost::ReceiverCallKind kind) {
  switch (kind) {
    case cost::ReceiverCallKind::DeepCopy: return "deep-copies the whole family";
    case cost::ReceiverCallKind::Rewrite:
      return "rewrites the whole family's points, style, and submobjects";
    case cost::ReceiverCallKind::Realign:
      return "re-aligns the whole family's point and curve data";
    // Query rows are turned away by the rule's filter and have no phrase; the empty string after
    // the switch just completes the function.
    case cost::ReceiverCallKind::Query: break;
  }
  return "";
}

std::vector<Diagnostic> report(const ReportStepContext& context) {
  // `report_rows` makes the same test, but here it also spares the factory analysis and the cost
  // facts.
  if (!context.queries().has_profile()) return {};
  // An always_redraw factory's implicit rewrite and every tracked construction belong to the
  // construction and redraw rules.
  std::set<cost::SiteId> skip;
  for (const auto& finding : redraw_geometry::factory_analysis(context)) {
    // Both ends of a redraw finding are skipped, the redraw call and the constructor, so neither
    // is reported a second time here.
    skip.insert(finding.redraw_site);
    skip.insert(finding.constructor_site);
  }
  for (const cost::ConstructionFact& row : context.cost_facts().constructions) {
    // Applies to each construction row whatever its class, including those the expensive-class
    // test would not report.
    skip.insert(row.site);
  }
  const hot_receiver::ReceiverRule rule{
      .metadata = &kMetadata,
      .takes =
          [&skip](const cost::ReceiverCallFact& row) {
            // The set is captured by reference, which holds because the rule is used and dropped
            // before `report` returns.
            return row.kind != cost::ReceiverCallKind::Query && !skip.contains(row.site);
          },
      .gates = {&cost::gates::kLargeFamily, &cost::gates::kLargePoints},
      .message =
          [](const cost::ReceiverCallFact& row) {
            // For a deep copy on a host with 41 proven members this reads "with at least 41 family
            // members: each invocation deep-copies the whole family."
            return fmt::format(
                "`{}()` runs once per rendered frame on an updater host with {}: each invocation "
                "{}.",
                row.method, hot_receiver::size_phrase(row), action_phrase(row.kind));
          },
      .explanation =
          [](const cost::ReceiverCallFact& row) {
            return fmt::format(
                "The updater contract passes the host mobject itself as the callback parameter, "
                "so this `{}` walks the host's entire family every frame — the per-frame cost "
                "scales with the family and point counts ({}). Hoist the copy out of the "
                "callback (build it once and mutate it), or operate on the smallest submobject "
                "that actually changes.",
                row.method, cost::gates::kLargeFamily.describe());
          },
  };
  return hot_receiver::report_rows(context, rule);
}

}  // namespace

const RuleMetadata& Mlp202::metadata() const { return kMetadata; }

}  // namespace vesk::rules::performance
