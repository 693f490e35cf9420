#pragma once

// What the performance checks share: the evidence members every finding about per-frame work
// carries (the site's estimated cost, the plays and waits that run it), the one profile class a
// call constructs, and the steps of a check that reports a per-frame ("hot") site. Pure helpers
// over the read-only rule context; any rule task may call them.

#include <optional>
#include <string>
#include <string_view>

#include "cost/facts.hpp"
#include "diagnostics/diagnostic.hpp"
#include "rules/rule.hpp"
#include "util/json.hpp"

namespace vesk::knowledge {
struct SvgCacheFacts;
}  // namespace vesk::knowledge
namespace vesk::frontend::index {
struct ProjectIndex;
}
namespace vesk::frontend::names {
struct CallSite;
}

namespace vesk::rules {
struct CheckContext;
struct FactsContext;
}

namespace vesk::rules::performance::support {

// Copies every member of `source` into `target` when `source` is an object, replacing members
// the target already holds; anything else adds nothing. Called first on an empty map so that a
// rule's own members, inserted afterwards, win.
void merge_evidence(util::json::Object& target, const util::json::Value& source);

// One play or wait that runs a site: {"certainty", "kind", "location"}, the location written
// "path:line:column" at the call's start.
util::json::Value play_entry_json(const FactsContext& context, const cost::ExecutionEntry& entry);

// The "execution" member: {"plays": proven entries then maybe ones, "unresolved_entries"}.
util::json::Value execution_evidence(const FactsContext& context,
                                     const cost::ExecutionPlays& plays);

// The distinct resource keys a per-frame construction may create over its proven plays
// (`cost::resource_key_growth`); the frames symbol when nothing bounds them.
cost::Num key_growth(const cost::CostFacts& facts, cost::SiteId site);
// Whether a bound counts something: an exact value or an interval, not a symbol or unknown.
bool is_count(const cost::Num& bound);

// The evidence of a per-frame construction that the process-global SVG cache retains once per
// key: the site's estimated cost with `entries` as its frames, "symbol", "execution",
// "retained_cache_entries", "memory_growth", and "cache_keyed_by" and "copies_on_hit" as the
// profile declares them.
util::json::Object retained_cache_evidence(const FactsContext& context,
                                           const knowledge::SvgCacheFacts& cache,
                                           const cost::CostSiteRecord& record,
                                           const cost::Num& entries,
                                           const cost::ExecutionPlays& plays,
                                           std::string_view target);

// ---- the per-frame site pattern
//
// A hot-site check walks one list of the cost facts in stored order and, per row: skips a site
// id it has seen (or reported), tests `site_targets` where it has a class, takes the site's
// first record with `first_site_record`, requires `proven` of `cost::execution_plays` to be
// non-empty, builds `site_evidence` and adds its own members, and reports with
// `site_diagnostic`. Gates compare `cost::proven_lower_bound` with the gate's threshold
// (`ThresholdGate::passes`).

// The call record of a site id; null for an id outside the run's call list.
const frontend::names::CallSite* site_call(const CheckContext& context, cost::SiteId site);

// Whether the site's call resolves, as `ProjectQueries::call_target` says, to exactly
// `class_name`.
bool site_targets(const CheckContext& context, cost::SiteId site, std::string_view class_name);

// The first chain under which per-frame code reaches the site; null for a site outside it.
const cost::CostSiteRecord* first_site_record(const cost::CostFacts& facts, cost::SiteId site);

// A per-frame construction that a play or wait provably runs: its first chain and its plays.
struct LiveConstruction {
  const cost::CostSiteRecord* record = nullptr;  // never null
  cost::ExecutionPlays plays;                    // `proven` never empty
};
// The target, hot-site and liveness steps of the pattern for a construction of `class_name`.
std::optional<LiveConstruction> live_construction(const FactsContext& context, cost::SiteId site,
                                                  std::string_view class_name);

// An evidence map holding the members of `estimated_cost` (a JSON object, else nothing) and
// "execution" of `plays`; the rule adds its own members after these.
util::json::Object site_evidence(const FactsContext& context,
                                 const util::json::Value& estimated_cost,
                                 const cost::ExecutionPlays& plays);
// The same with the site's looked-up estimated cost (`cost::estimated_cost_json`).
util::json::Object site_evidence(const FactsContext& context, cost::SiteId site,
                                 const cost::ExecutionPlays& plays);

// The finding at the site's call expression (its file, start and end), with the rule's severity
// and minimum confidence and every active profile. The site must be in the call list.
Diagnostic site_diagnostic(const RuleMetadata& rule, const CheckContext& context, cost::SiteId site,
                           std::string message, std::string explanation,
                           util::json::Object evidence);

}  // namespace vesk::rules::performance::support
