/*
 * Reports calls that sit in per-frame callbacks and either allocate many bytes per invocation or
 * build an object with many points. The metadata hands `check` to the rule framework, and `check`
 * walks the recorded call sites once. Each site is tried against the byte gate first and the point
 * gate second, and then needs a proven or possible per-frame play. Whichever gate passed decides
 * the wording, the evidence and the number shown.
 */
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cost/estimator.hpp"
#include "cost/thresholds.hpp"
#include "rules/context.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/support.hpp"

namespace vesk::rules::performance {

// Declared ahead because `kMetadata` takes `check` as a template argument, while the body of
// `check` in turn needs `kMetadata`.
static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP211",
    .title = "Large per-frame allocation inside a per-frame callback",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

// "64 KiB", "1.2 MiB".
std::string size_text(double bytes) {
  // The unit switches at exactly 1 MiB: 1572864 bytes print as "1.5 MiB", and 65536 bytes stay
  // below the limit and print as "64 KiB".
  if (bytes >= 1048576.0) return fmt::format("{:.1f} MiB", bytes / 1048576.0);
  return fmt::format("{:.0f} KiB", bytes / 1024.0);
}

}  // namespace

const RuleMetadata& Mlp211::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const cost::CostFacts& facts = context.cost_facts();
  // Calls on an updater's own host are the hot receiver rules' to report for their points.
  std::set<cost::SiteId> receiver_calls;
  for (const cost::ReceiverCallFact& row : facts.point_queries) receiver_calls.insert(row.site);
  // A call that no scene records objects at has no bounds: most calls, each of which
  // `site_bounds` would look up in every scene.
  std::vector<semantic::heap::AllocationSite> with_objects;
  for (const auto& [scene, record] : facts.named_facts) record.sites_with_objects(with_objects);
  // The binary search in `has_objects` needs sorted input, and scenes that share code can name the
  // same site more than once.
  std::sort(with_objects.begin(), with_objects.end());
  with_objects.erase(std::unique(with_objects.begin(), with_objects.end()), with_objects.end());
  const auto has_objects = [&](cost::SiteId site) {
    // The range test must come first, since `site` indexes `call_sites` in the second operand.
    return site < facts.call_sites.size() &&
           std::binary_search(with_objects.begin(), with_objects.end(), facts.call_sites[site]);
  };
  for (const auto& [site, records] : facts.site_records) {
    const auto allocated = facts.allocation_bytes.find(site);
    // A site without an allocation fact goes to the gate as a default `Num`, so missing and
    // recorded facts take the same path.
    const cost::Num bytes =
        allocated == facts.allocation_bytes.end() ? cost::Num() : allocated->second;
    const bool allocation = cost::gates::kPerFrameAllocation.passes(bytes);
    cost::Num points;
    // Bytes take precedence over points. A site that passes the byte gate is reported for its
    // bytes even if it is a receiver call; the receiver exclusion applies to the point measurement
    // alone.
    if (!allocation) {
      if (receiver_calls.contains(site)) continue;
      points =
          has_objects(site) ? cost::site_bounds(facts, site).points : cost::SiteBounds{}.points;
      if (!cost::gates::kLargePoints.passes(points)) continue;
    }
    const cost::ExecutionPlays plays = cost::execution_plays(facts, site);
    std::string_view liveness;
    // One proven play is enough for the strong wording. Possible or unresolved plays give the
    // weaker sentence, and a site with none of these is dropped.
    if (!plays.proven.empty()) {
      liveness = "runs once per rendered frame";
    } else if (!plays.maybe.empty() || plays.unresolved) {
      liveness = "sits in a per-frame callback (though no play provably executes it)";
    } else {
      continue;
    }
    util::json::Object evidence = support::site_evidence(context, site, plays);
    const cost::ThresholdGate& gate =
        allocation ? cost::gates::kPerFrameAllocation : cost::gates::kLargePoints;
    const cost::Num& measured = allocation ? bytes : points;
    evidence.insert_or_assign(allocation ? "bytes_per_invocation" : "points",
                              cost::bound_json(measured));
    evidence.insert_or_assign("gates", util::json::Array{gate.evidence(measured)});
    // The measured number has passed its gate by now, and the dereference relies on such a number
    // having a proven lower bound. The message says "at least" because this is the bound, not an
    // estimate.
    const double lower = *cost::proven_lower_bound(measured);
    std::string message =
        allocation
            ? fmt::format("This call allocates at least {} per invocation and {}.",
                          size_text(lower), liveness)
            : fmt::format("This call materializes an object with at least {:.0f} points and {}.",
                          lower, liveness);
    out.push_back(support::site_diagnostic(
        kMetadata, context, site, std::move(message),
        fmt::format("A fresh large buffer per frame multiplies allocator and memory-bandwidth "
                    "cost by the frame count ({}). Allocate the buffer once outside the callback "
                    "and fill it in place (e.g. `numpy` `out=` parameters or slice assignment), "
                    "or shrink it to what one frame actually needs.",
                    cost::gates::kPerFrameAllocation.describe()),
        std::move(evidence)));
  }
  return out;
}

}  // namespace vesk::rules::performance
