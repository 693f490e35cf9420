/*
 * Warns when a per-frame callback keeps adding newly built mobjects to the scene. The check walks
 * the scene mutation rows in the cost facts, keeps adder calls with a fresh argument, and reports
 * a call site at most once. A row must then pass three lookups in turn: the site targets the
 * recorded method, a cost record exists for it, and some play is proven to run it. Only then are
 * the evidence and message built.
 */
#include <fmt/format.h>

#include <set>

#include "cost/facts.hpp"
#include "rules/context.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/support.hpp"
#include "util/dotted_name.hpp"

namespace vesk::rules::performance {

// Internal linkage comes from static here, since the definition sits after the unnamed namespace;
// kMetadata needs the name before that.
static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP204",
    .title = "Scene graph grows with a fresh mobject every frame inside an updater",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

// The scene-membership codes of the adders: add, add_foreground, add_fixed_in_frame,
// add_fixed_orientation.
bool is_adder(std::uint8_t code) { return code == 0 || code == 6 || code == 8 || code == 9; }

}  // namespace

const RuleMetadata& Mlp204::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const cost::CostFacts& facts = context.cost_facts();
  std::set<cost::SiteId> seen;
  for (const cost::SceneMutationFact& row : facts.scene_graph_mutations) {
    if (!row.fresh_argument || !is_adder(row.scene_membership)) continue;
    // Several rows can share one site, for example when one call is recorded more than once. The
    // site is marked only after the filter above, so a row that is not a fresh add cannot hide a
    // later one that is. Once marked, a site that fails a test below is not tried again.
    if (!seen.insert(row.site).second) continue;
    if (!support::site_targets(context, row.site, row.method)) continue;
    const cost::CostSiteRecord* record = support::first_site_record(facts, row.site);
    // The record supplies the callback kind quoted in the message, so a site without one cannot be
    // described.
    if (record == nullptr) continue;
    const cost::ExecutionPlays plays = cost::execution_plays(facts, row.site);
    if (plays.proven.empty()) continue;
    util::json::Object evidence = support::site_evidence(context, row.site, plays);
    evidence.insert_or_assign("symbol", row.method);
    evidence.insert_or_assign("adds_fresh_allocation", true);
    util::json::Object growth;
    growth.insert_or_assign("family", "O(F)");
    // If each frame adds one object and draws those so far, F frames draw 1 + 2 + ... + F objects:
    // 60 frames add 60 objects but cost 1830 object draws.
    growth.insert_or_assign("raster", "O(F^2)");
    evidence.insert_or_assign("growth", std::move(growth));
    std::string message = fmt::format(
        "`{}` runs inside a per-frame callback ({}) with a freshly constructed mobject: the scene "
        "family grows by one object per rendered frame (`O(F)`), and rasterizing the accumulated "
        "members across the play approaches `O(F²)`.",
        util::short_name(row.method), util::enum_name(record->kind));
    out.push_back(support::site_diagnostic(
        kMetadata, context, row.site, std::move(message),
        "Every frame allocates a new mobject and inserts it into the persistent scene graph, so "
        "nothing is ever freed while the scene renders: frame N draws N accumulated objects. If a "
        "growing trail is intended, `TracedPath` (with a `dissipating_time` bound where possible) "
        "expresses it with a single mobject; otherwise create the object once outside the "
        "callback and mutate it per frame.",
        std::move(evidence)));
  }
  return out;
}

}  // namespace vesk::rules::performance
