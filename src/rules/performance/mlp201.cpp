/*
 * Reports costly constructions that run once per rendered frame. The check first sets aside the
 * sites that belong to the frame-varying key rule, then goes through the construction facts, keeps
 * expensive classes at unclaimed sites, and asks `support::live_construction` for the site's
 * record and plays. What passes becomes a diagnostic whose text and evidence come from that
 * record. One set of site ids serves both the handover and the removal of duplicates.
 */
#include <set>

#include <fmt/format.h>

#include "cost/facts.hpp"
#include "rules/context.hpp"
#include "rules/performance/hot_construction.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/support.hpp"
#include "util/dotted_name.hpp"

namespace vesk::rules::performance {

// Declared ahead because the metadata below takes the function as a template argument, while its
// body in turn needs the metadata.
static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP201",
    .title = "Expensive Text/TeX/SVG/Surface construction inside a per-frame callback",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

}  // namespace

const RuleMetadata& Mlp201::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  // Without a profile the result is empty, and the cost facts are not asked for.
  if (!context.queries().has_profile()) return out;
  const cost::CostFacts& facts = context.cost_facts();
  // A text or TeX construction with a frame-varying key is MLP226's, whatever that rule decides.
  std::set<cost::SiteId> taken;
  for (const cost::ResourceKeyFact& row : facts.dynamic_resource_constructions) {
    if (hot_construction::is_text_or_tex_class(row.class_name)) taken.insert(row.site);
  }
  for (const cost::ConstructionFact& row : facts.constructions) {
    // This test must come before the insertion below, or a row of a cheap class would claim the
    // site and hide an expensive one there.
    if (!hot_construction::is_expensive_class(row.class_name)) continue;
    // The insertion fails both for sites set aside above and for sites met earlier in this loop.
    // The id is entered before the liveness test, so the first expensive row decides for its site
    // even if it is then dropped.
    if (!taken.insert(row.site).second) continue;
    const auto live = support::live_construction(context, row.site, row.class_name);
    if (!live) continue;
    const cost::CostSiteRecord* record = live->record;
    const cost::ExecutionPlays& plays = live->plays;
    const std::string_view entry = util::enum_name(record->kind);
    // The short name is for the texts; the evidence keeps the class name as the facts give it.
    const std::string_view short_name = util::short_name(row.class_name);
    util::json::Object evidence = support::site_evidence(context, row.site, plays);
    evidence.insert_or_assign("entry", entry);
    evidence.insert_or_assign("symbol", row.class_name);
    // The count in the message is that of the proven plays: three of them read "of 3 play(s)".
    out.push_back(support::site_diagnostic(
        kMetadata, context, row.site,
        fmt::format("`{}` is constructed inside a per-frame callback ({}): the full construction "
                    "cost runs once per rendered frame of {} play(s) where the callback provably "
                    "executes.",
                    short_name, entry, plays.proven.size()),
        fmt::format("Constructing `{}` includes shaping / parsing / family construction (and for "
                    "TeX classes a cache lookup whose miss launches an external compiler), so a "
                    "per-frame construction multiplies that cost by the frame count. If only a "
                    "numeric value changes per frame, construct a `DecimalNumber` once and drive "
                    "it with `set_value` from the updater instead of rebuilding `MathTex`/`Text` "
                    "— the alternative changes typography, so no automatic fix is offered.",
                    short_name),
        std::move(evidence)));
  }
  return out;
}

}  // namespace vesk::rules::performance
