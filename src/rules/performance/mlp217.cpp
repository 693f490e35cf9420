/*
 * Reports SVG-based mobjects that are built per frame with a changing key while the SVG cache is
 * on, so that each frame leaves another entry behind. check first asks whether the selected
 * profile describes such a cache at all, then walks the dynamic constructions from the cost facts.
 * A row must pass the class table, the flag test and the liveness test in turn before it is
 * reported, and a call site is reported at most once.
 */
#include <optional>
#include <set>
#include <string>

#include <fmt/format.h>

#include "cost/estimator.hpp"
#include "frontend/names/call_records.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/fork.hpp"
#include "knowledge/symbol_entry.hpp"
#include "rules/context.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/support.hpp"
#include "util/dotted_name.hpp"

namespace vesk::rules::performance {

// Declared ahead because kMetadata takes it as a template argument, while the definition needs the
// table and helpers that follow.
static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "cost-facts",
                                              "local-fork-overlay"};
constexpr RuleMetadata kMetadata{
    .id = "MLP217",
    .title =
        "Frame-varying key with use_svg_cache=True grows the process-global SVG cache every frame",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

// One constructor this rule covers, with what decides whether a call to it uses the cache.
struct CachedClass {
  std::string_view name;
  bool cached_by_default;
  // Where the constructor takes `use_svg_cache` by position; the others take it by keyword only.
  std::optional<std::size_t> flag_position = std::nullopt;
};
// kText is the one entry with the cache off by default, so it is reported only when the call
// itself passes a literal `use_svg_cache=True`.
constexpr CachedClass kCachedClasses[] = {
    {knowledge::api::kSvgMobject, true, knowledge::api::kUseSvgCacheSvgPosition},
    {knowledge::api::kMathTex, true},
    {knowledge::api::kSingleStringMathTex, true}, {knowledge::api::kTex, true},
    {knowledge::api::kMarkupText, true},          {knowledge::api::kText, false},
};

// Compares the whole name, and returns null for a class the rule does not cover.
const CachedClass* cached_class(std::string_view name) {
  for (const CachedClass& c : kCachedClasses) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Whether the call certainly uses the SVG cache: its literal `use_svg_cache`, else the class
// default when no `**` mapping, positional argument or `*` splat could pass one.
bool uses_svg_cache(const frontend::names::CallSite& call, const CachedClass& cls) {
  using frontend::names::ArgumentValue;
  using frontend::names::LiteralValue;
  // An explicit keyword settles the question without a look at the class default. A literal True
  // counts; False, or a value that is not a literal such as a variable, does not, since the use
  // would not be certain.
  if (const auto* flag = call.arguments.keyword(knowledge::api::kUseSvgCacheParameter)) {
    return flag->value.kind == ArgumentValue::Kind::Literal && flag->literal &&
           flag->literal->kind == LiteralValue::Kind::Bool && flag->literal->bool_value;
  }
  // Positions count from 0: for a flag at position 3, a call with four positional arguments
  // reaches it and one with three does not. A `*` splat has an unknown length and might reach it
  // too.
  if (cls.flag_position && (call.has_star_args || call.positional_count > *cls.flag_position))
    return false;
  return !call.has_star_kwargs && cls.cached_by_default;
}

}  // namespace

const RuleMetadata& Mlp217::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  // Only a profile that declares the cache process-global and never evicted makes the claim.
  const knowledge::ForkCapabilities* fork = context.queries().fork_capabilities();
  if (!fork || !fork->svg_cache || fork->svg_cache->process_global != true ||
      fork->svg_cache->unbounded != true) {
    return out;
  }
  // The dereference relies on the early return above, which has ruled out a missing fork and a
  // missing cache description.
  const knowledge::SvgCacheFacts& cache = *fork->svg_cache;
  const cost::CostFacts& facts = context.cost_facts();
  std::set<cost::SiteId> taken;
  for (const cost::ResourceKeyFact& row : facts.dynamic_resource_constructions) {
    const CachedClass* cls = cached_class(row.class_name);
    // A row of an uncovered class does not claim its site. The first covered row does, even if a
    // later test rejects it, and further rows for that site are then skipped.
    if (cls == nullptr || !taken.insert(row.site).second) continue;
    // Without the call record the arguments cannot be read, so the use of the cache stays
    // unproven.
    const frontend::names::CallSite* call = support::site_call(context, row.site);
    if (call == nullptr || !uses_svg_cache(*call, *cls)) continue;
    const auto live = support::live_construction(context, row.site, row.class_name);
    if (!live) continue;
    const cost::CostSiteRecord* record = live->record;
    // A reference into `live`, which therefore has to stay in scope until the diagnostic is built.
    const cost::ExecutionPlays& plays = live->plays;
    // The growth may not be a plain count. The finding is then still reported, but with an empty
    // suffix. With two proven plays and a count, the suffix starts " Across the 2 play(s)"; its
    // leading space separates it from the sentence it follows.
    const cost::Num entries = support::key_growth(facts, row.site);
    const std::string suffix =
        support::is_count(entries)
            ? fmt::format(" Across the {} play(s) where this callback provably executes it may "
                          "retain {} cache entries.",
                          plays.proven.size(), cost::frames_text(entries))
            : std::string();
    out.push_back(support::site_diagnostic(
        kMetadata, context, row.site,
        fmt::format("`{}` is constructed per frame with a frame-varying key while `use_svg_cache` "
                    "is enabled: every rendered frame inserts a new entry — a deep copy of the "
                    "whole constructed family — into the process-global SVG cache, which is "
                    "never evicted (memory `O(F × family)`).{}",
                    util::short_name(row.class_name), suffix),
        "The selected knowledge profile declares the SVG mobject cache as process-global and "
        "unbounded, and hits are served as deep copies: a frame-varying key therefore buys no "
        "reuse while permanently retaining one family copy per rendered frame for the life of "
        "the process. Pass `use_svg_cache=False` for keys that vary per frame, or hoist the "
        "construction out of the per-frame callback. The diagnosed expression stays valid Manim, "
        "so no automatic fix is offered.",
        support::retained_cache_evidence(context, cache, *record, entries, plays,
                                         row.class_name)));
  }
  return out;
}

}  // namespace vesk::rules::performance
