/*
 * Turns call sites and their cost facts into the evidence and diagnostics of the performance
 * rules. A SiteId indexes the run's call records and also keys the cost records, which ties the
 * two together. Typically live_construction confirms that a site builds the wanted class in a
 * proven play, site_evidence joins the cost estimate with the plays that run it, and
 * site_diagnostic places the result at the call. Evidence is built by inserting keys, so a later
 * insert replaces an earlier one of the same name.
 */
#include "rules/performance/support.hpp"

#include <fmt/format.h>

#include "cost/estimator.hpp"
#include "cost/site_costs.hpp"
#include "frontend/names/call_records.hpp"
#include "knowledge/fork.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "source/source_file.hpp"
#include "util/invariant.hpp"

namespace vesk::rules::performance::support {

// A source that is not a JSON object adds nothing, and on a shared key the source's value wins.
void merge_evidence(util::json::Object& target, const util::json::Value& source) {
  const util::json::Object* members = source.as_object();
  if (members == nullptr) return;
  for (const auto& [key, value] : *members) target.insert_or_assign(key, value);
}

util::json::Value play_entry_json(const FactsContext& context, const cost::ExecutionEntry& entry) {
  const source::SourceFile& file = context.sources.file(entry.site.file);
  const source::SourcePosition at = file.position_at(entry.site.start);
  // Nested objects are written as built: members go in byte order of their keys.
  util::json::Object out;
  // Anything other than proven is written as "maybe".
  out.insert_or_assign("certainty", entry.certainty == cost::kProven ? "proven" : "maybe");
  out.insert_or_assign("kind", entry.is_wait ? "wait" : "play");
  out.insert_or_assign("location", fmt::format("{}:{}:{}", file.display_path, at.line, at.column));
  return out;
}

util::json::Value execution_evidence(const FactsContext& context,
                                     const cost::ExecutionPlays& plays) {
  util::json::Array entries;
  entries.reserve(plays.proven.size() + plays.maybe.size());
  // Proven plays come before possible ones, each group in the order it was given.
  for (const cost::ExecutionEntry* entry : plays.proven) {
    entries.push_back(play_entry_json(context, *entry));
  }
  for (const cost::ExecutionEntry* entry : plays.maybe) {
    entries.push_back(play_entry_json(context, *entry));
  }
  util::json::Object out;
  out.insert_or_assign("plays", std::move(entries));
  // Entries that could not be tied to a play appear only here, so an empty `plays` list does not
  // by itself mean the site never runs.
  out.insert_or_assign("unresolved_entries", plays.unresolved);
  return out;
}

// Without a known growth for the site's key, the symbolic frame count stands in, as if each frame
// added a key.
cost::Num key_growth(const cost::CostFacts& facts, cost::SiteId site) {
  return cost::resource_key_growth(facts, site).value_or(cost::frames_symbol());
}

// Tells a bound that can be printed as numbers from a symbolic one, which retained_cache_evidence
// writes as "per-frame".
bool is_count(const cost::Num& bound) { return bound.is_exact() || bound.is_interval(); }

util::json::Object retained_cache_evidence(const FactsContext& context,
                                           const knowledge::SvgCacheFacts& cache,
                                           const cost::CostSiteRecord& record,
                                           const cost::Num& entries,
                                           const cost::ExecutionPlays& plays,
                                           std::string_view target) {
  // The cost estimate goes in first, so the cache keys inserted below win over any of the same
  // name.
  util::json::Object evidence = site_evidence(
      context,
      cost::EstimatedCost::make(record, entries, context.config.active_profiles).to_json(), plays);
  evidence.insert_or_assign("symbol", target);
  evidence.insert_or_assign("retained_cache_entries", is_count(entries)
                                                          ? cost::bound_json(entries)
                                                          : util::json::Value("per-frame"));
  evidence.insert_or_assign("memory_growth", "O(F × family): one retained deep family copy per key");
  // The key is left out when the cache facts list no components, instead of appearing as an empty
  // array.
  if (!cache.keyed_by.empty()) {
    util::json::Array keyed_by;
    for (const std::string& component : cache.keyed_by) keyed_by.emplace_back(component);
    evidence.insert_or_assign("cache_keyed_by", std::move(keyed_by));
  }
  if (cache.copies_on_hit == true) {
    evidence.insert_or_assign(
        "copies_on_hit",
        "hits are served as deep copies, so caching never removes the per-construction copy cost");
  }
  return evidence;
}

// An id past the end of the call records gives null, which the callers here must handle. The
// pointer refers into the run's call records.
const frontend::names::CallSite* site_call(const CheckContext& context, cost::SiteId site) {
  const auto& calls = context.queries().calls();
  return site < calls.size() ? &calls[site] : nullptr;
}

bool site_targets(const CheckContext& context, cost::SiteId site, std::string_view class_name) {
  const frontend::names::CallSite* call = site_call(context, site);
  // Without a knowledge profile the answer is false, as it is for a call whose target cannot be
  // resolved.
  if (call == nullptr || !context.queries().has_profile()) return false;
  const auto target = context.queries().call_target(*call);
  return target && *target == class_name;
}

// Only the first of a site's records is returned; a caller that needs them all must read
// `site_records` itself.
const cost::CostSiteRecord* first_site_record(const cost::CostFacts& facts, cost::SiteId site) {
  const auto found = facts.site_records.find(site);
  if (found == facts.site_records.end() || found->second.empty()) return nullptr;
  return &found->second.front();
}

std::optional<LiveConstruction> live_construction(const FactsContext& context, cost::SiteId site,
                                                  std::string_view class_name) {
  if (!site_targets(context, site, class_name)) return std::nullopt;
  const cost::CostFacts& facts = context.cost_facts();
  const cost::CostSiteRecord* record = first_site_record(facts, site);
  if (record == nullptr) return std::nullopt;
  cost::ExecutionPlays plays = cost::execution_plays(facts, site);
  // Plays that only may run the site are not enough, but once one is proven the possible ones are
  // returned with it.
  if (plays.proven.empty()) return std::nullopt;
  // The record is a pointer into the cost facts and must not outlive them, while the plays are
  // moved into the result.
  return LiveConstruction{record, std::move(plays)};
}

util::json::Object site_evidence(const FactsContext& context,
                                 const util::json::Value& estimated_cost,
                                 const cost::ExecutionPlays& plays) {
  util::json::Object evidence;
  merge_evidence(evidence, estimated_cost);
  // Added after the merge, so an `execution` member of the estimate cannot replace the plays
  // gathered here.
  evidence.insert_or_assign("execution", execution_evidence(context, plays));
  return evidence;
}

// Takes the estimate from the site's own cost facts; the overload above serves callers that
// computed one themselves.
util::json::Object site_evidence(const FactsContext& context, cost::SiteId site,
                                 const cost::ExecutionPlays& plays) {
  return site_evidence(context, cost::estimated_cost_json(context.cost_facts(), site), plays);
}

Diagnostic site_diagnostic(const RuleMetadata& rule, const CheckContext& context, cost::SiteId site,
                           std::string message, std::string explanation,
                           util::json::Object evidence) {
  const frontend::names::CallSite* call = site_call(context, site);
  // The site must be a valid index: the call is dereferenced right below to find the file and
  // range.
  VESK_ASSERT(call != nullptr, "a reported site is a call of the run");
  return make_diagnostic(rule, context, context.sources.file(call->file), call->range.start,
                         call->range.end, std::move(message), std::move(explanation),
                         std::move(evidence));
}

}  // namespace vesk::rules::performance::support
