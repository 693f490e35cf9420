/*
 * Reports per-frame calls on receivers whose size passes a gate. `report_rows` runs the
 * receiver-call rows through a rule's filter, its gates and a check that some play provably
 * executes the site, then builds the diagnostic from the rule's texts and the shared evidence.
 * `size_phrase` words the proven size for those texts.
 */
#include "rules/performance/hot_receiver.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "cost/estimator.hpp"
#include "rules/context.hpp"
#include "rules/performance/support.hpp"

namespace vesk::rules::performance::hot_receiver {
namespace {

// The row's measure that a gate reads: the family gate its family size, the others its points.
const cost::Num& gated_bound(const cost::ThresholdGate& gate, const cost::ReceiverCallFact& row) {
  // The gate is recognised by its address, not its contents: a copy of the family gate would be
  // measured against the points.
  return &gate == &cost::gates::kLargeFamily ? row.family_size : row.points;
}

}  // namespace

std::string size_phrase(const cost::ReceiverCallFact& row) {
  // Family size wins over points when both have a proven lower bound, so a row with 41 members and
  // 2048 points mentions just the members.
  if (const std::optional<double> family = cost::proven_lower_bound(row.family_size)) {
    return fmt::format("at least {:.0f} family members", *family);
  }
  if (const std::optional<double> points = cost::proven_lower_bound(row.points)) {
    return fmt::format("at least {:.0f} points", *points);
  }
  return "a confirmed large size";
}

util::json::Object large_receiver_evidence(const FactsContext& context,
                                           const cost::CostFacts& facts,
                                           const cost::ReceiverCallFact& row,
                                           std::span<const GateBound> gates) {
  util::json::Object evidence =
      support::site_evidence(context, row.site, cost::execution_plays(facts, row.site));
  evidence.insert_or_assign("method", row.method);
  evidence.insert_or_assign("scene", row.scene);
  const std::pair<std::string_view, const cost::Num*> sizes[] = {
      {"family_size", &row.family_size}, {"points", &row.points}, {"curves", &row.curves}};
  for (const auto& [key, bound] : sizes) {
    // A bound that has no JSON form is left out instead of being written as null.
    if (util::json::Value json = cost::bound_json(*bound); !json.is_null()) {
      evidence.insert_or_assign(std::string(key), std::move(json));
    }
  }
  util::json::Array cited;
  for (const auto& [gate, bound] : gates) cited.push_back(gate->evidence(bound));
  evidence.insert_or_assign("gates", std::move(cited));
  return evidence;
}

std::vector<Diagnostic> report_rows(const FactsContext& context, const ReceiverRule& rule) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const cost::CostFacts& facts = context.cost_facts();
  std::set<cost::SiteId> reported;
  for (const cost::ReceiverCallFact& row : facts.point_queries) {
    if (!rule.takes(row) || reported.contains(row.site)) continue;
    const bool large = std::any_of(rule.gates.begin(), rule.gates.end(), [&](const auto* gate) {
      return gate->passes(gated_bound(*gate, row));
    });
    if (!large) continue;
    // Being large is not enough: without a play that provably runs the site, nothing is reported.
    if (cost::execution_plays(facts, row.site).proven.empty()) continue;
    // Rejected rows leave the site open. If the first row of a site passes no gate and the second
    // does, the second is still reported; entering the id earlier would lose it.
    reported.insert(row.site);
    std::vector<GateBound> cited;
    // Lists the gates that failed too, each with the measure it read, so the evidence shows the
    // full comparison.
    for (const cost::ThresholdGate* gate : rule.gates) cited.emplace_back(gate, gated_bound(*gate, row));
    out.push_back(support::site_diagnostic(*rule.metadata, context, row.site, rule.message(row),
                                           rule.explanation(row),
                                           large_receiver_evidence(context, facts, row, cited)));
  }
  return out;
}

}  // namespace vesk::rules::performance::hot_receiver
