/*
 * Warns about Text and TeX objects built in a per-frame callback with a resource key that changes
 * from frame to frame. The check goes through the dynamic-construction rows of the cost facts,
 * keeps one row per site, and asks `support` whether the construction is live and how fast its
 * keys grow. That growth feeds the cost estimate, the evidence and the wording of the message.
 */
#include <set>

#include <fmt/format.h>

#include "cost/estimator.hpp"
#include "cost/site_costs.hpp"
#include "rules/context.hpp"
#include "rules/performance/hot_construction.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/support.hpp"
#include "util/dotted_name.hpp"

namespace vesk::rules::performance {

// Declared before the anonymous namespace because `kMetadata` needs it as the template argument of
// `check_once`; the definition comes last.
static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "cost-facts"};
constexpr std::string_view kSupersedes[] = {"MLP201"};
constexpr RuleMetadata kMetadata{
    .id = "MLP226",
    .title = "Frame-varying Text/TeX cache key inside a per-frame callback",
    .required_capabilities = kCapabilities,
    .supersedes = kSupersedes,
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

}  // namespace

const RuleMetadata& Mlp226::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  // Returns no findings when the queries have no profile, before the cost facts are requested.
  if (!context.queries().has_profile()) return out;
  const cost::CostFacts& facts = context.cost_facts();
  std::set<cost::SiteId> taken;
  for (const cost::ResourceKeyFact& row : facts.dynamic_resource_constructions) {
    if (!hot_construction::is_text_or_tex_class(row.class_name)) continue;
    // The site is claimed after the class filter but before the liveness test. A row of another
    // class therefore does not use up the site, whereas a Text or TeX row that turns out not to be
    // live does.
    if (!taken.insert(row.site).second) continue;
    const auto live = support::live_construction(context, row.site, row.class_name);
    if (!live) continue;
    const cost::CostSiteRecord* record = live->record;
    const cost::ExecutionPlays& plays = live->plays;
    // The key growth stands in for the frames: one key per rendered frame at most.
    const cost::Num keys = support::key_growth(facts, row.site);
    // Decides between two ways of reporting: a usable count is shown as a number, otherwise the
    // text speaks only of growth per frame.
    const bool counted = support::is_count(keys);
    const std::string_view short_name = util::short_name(row.class_name);
    util::json::Object evidence = support::site_evidence(
        context, cost::EstimatedCost::make(*record, keys, context.config.active_profiles).to_json(),
        plays);
    evidence.insert_or_assign("distinct_resource_keys",
                              counted ? cost::bound_json(keys) : util::json::Value("per-frame"));
    evidence.insert_or_assign("symbol", row.class_name);
    // The leading space matters because the suffix follows the message's last full stop directly.
    // With two proven plays it opens with "Across the 2 play(s)"; without a count it is empty and
    // the message ends cleanly.
    const std::string suffix =
        counted ? fmt::format(" Across the {} play(s) where this callback provably executes it may "
                              "create {} distinct keys.",
                              plays.proven.size(), cost::frames_text(keys))
                : std::string();
    out.push_back(support::site_diagnostic(
        kMetadata, context, row.site,
        fmt::format("Each invocation constructs a `{}` and performs a cache-key lookup, and this "
                    "f-string key varies per frame: every rendered frame can mint a distinct "
                    "Text/TeX cache key and disk asset (`K_resource ≈ F`).{}",
                    short_name, suffix),
        fmt::format("A frame-varying key defeats the `{}` cache: instead of one shaping/compile "
                    "job reused every frame, each frame pays construction plus a cache miss, and "
                    "for TeX classes each distinct key also launches the external TeX compiler "
                    "and `dvisvgm`, leaving one disk asset per key. If only a numeric value "
                    "changes, construct a `DecimalNumber` once and drive it with `set_value` from "
                    "the updater; the diagnosed expression stays valid Manim, so no automatic fix "
                    "is offered.",
                    short_name),
        std::move(evidence)));
  }
  return out;
}

}  // namespace vesk::rules::performance
