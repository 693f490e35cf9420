/*
 * Reports calls to two curve-building targets whose literal range works out to more samples than a
 * cost gate allows. The check runs through the project's call sites and drops those without a
 * literal three-number range before it pays for name resolution. What is left must resolve to
 * exactly one target, and the range is then read again from the argument that target really takes.
 * The sample count comes from the three numbers alone; the vectorized flag and the per-frame facts
 * change only the wording and the evidence, not whether a call is reported.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "cost/estimator.hpp"
#include "cost/thresholds.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/symbol_entry.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/support.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::performance {

// Declared ahead because kMetadata takes it as a template argument, while the definition needs
// kMetadata in turn.
static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP221",
    .title = "Literal t_range/x_range step proves an excessive sample count",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

struct SampledTarget {
  std::string_view name;
  // The keyword that carries the range for this target; the check also accepts the range as the
  // second positional argument.
  std::string_view range_keyword;
};
// Both the early literal filter and the name resolution loop over this table. An entry added here
// must also take its range as the second positional argument, since that index is fixed in the
// check.
constexpr SampledTarget kTargets[] = {
    {knowledge::api::kParametricFunction, knowledge::api::kParametricRangeParameter},
    {knowledge::api::kAxesPlot, knowledge::api::kPlotRangeParameter},
};

struct Resolved {
  const SampledTarget* target = nullptr;
  // How the name was matched, for the first candidate that matched; it ends up in the evidence as
  // the resolution.
  std::string_view basis;
};

// The one sampled target every candidate names, through the profile or, for a name the profile
// does not know, as the name resolution wrote it; nothing is guessed from short names.
std::optional<Resolved> sampled_target(const frontend::ProjectQueries& queries,
                                       const frontend::names::CallSite& call) {
  const auto& candidates = call.callee.candidates;
  if (candidates.empty()) return std::nullopt;
  // This pass covers every candidate before any is matched: one that the queries define as
  // something other than a class rules the whole call out, even if another candidate names a
  // target.
  for (const std::string_view candidate : candidates) {
    const frontend::names::Binding* definition = queries.definition(candidate);
    if (definition != nullptr && definition->kind != frontend::names::BindingKind::Class) {
      return std::nullopt;
    }
  }
  std::optional<Resolved> found;
  for (const std::string_view candidate : candidates) {
    const auto& match = queries.find_symbol(candidate);
    // A profile match supplies its own name for the comparison, so a candidate spelled differently
    // from the table can still hit it.
    const std::string_view name = match ? std::string_view(match->name) : candidate;
    const SampledTarget* target = nullptr;
    for (const SampledTarget& each : kTargets) {
      if (each.name == name) target = &each;
    }
    // A single candidate outside the table is enough to give up, since the call might then go
    // elsewhere.
    if (target == nullptr) return std::nullopt;
    if (!found) {
      found = Resolved{target, match ? "knowledge-profile" : "canonical-module-import"};
    } else if (found->target != target) {
      // Two candidates that name different targets leave open which keyword holds the range.
      return std::nullopt;
    }
  }
  return found;
}

struct LiteralRange {
  double start = 0;
  double end = 0;
  double step = 0;
};

// A literal three-element tuple or list of numbers.
std::optional<LiteralRange> literal_range(const frontend::names::CallArgument& argument) {
  using Kind = frontend::names::LiteralValue::Kind;
  if (!argument.literal) return std::nullopt;
  const auto& literal = *argument.literal;
  // A two-element range gives no step, so nothing can be counted from it.
  if ((literal.kind != Kind::Tuple && literal.kind != Kind::List) || literal.elements.size() != 3)
    return std::nullopt;
  const auto start = literal.elements[0].number();
  const auto end = literal.elements[1].number();
  const auto step = literal.elements[2].number();
  // One element that is not a number discards the range, so the caller never sees a partly filled
  // one.
  if (!start || !end || !step) return std::nullopt;
  return LiteralRange{*start, *end, *step};
}

// True only for a literal True. A variable, an expression or a missing argument counts as false,
// so the report then describes one callback per sample.
bool passes_true(const frontend::names::CallArguments& arguments, std::string_view keyword) {
  const auto* argument = arguments.keyword(keyword);
  return argument != nullptr && argument->literal &&
         argument->literal->kind == frontend::names::LiteralValue::Kind::Bool &&
         argument->literal->bool_value;
}

}  // namespace

const RuleMetadata& Mlp221::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const cost::CostFacts& facts = context.cost_facts();
  const auto& calls = context.queries().calls();
  const cost::ThresholdGate& gate = cost::gates::kParametricSample;
  for (cost::SiteId site = 0; site < calls.size(); ++site) {
    const auto& call = calls[site];
    // Only a literal range can be judged: most calls pass none where either target takes it,
    // and are not resolved.
    const bool literal = std::any_of(
        std::begin(kTargets), std::end(kTargets), [&](const SampledTarget& target) {
          const auto* named = call.arguments.keyword(target.range_keyword);
          return named != nullptr && literal_range(*named);
        });
    // Index 1 is the second positional argument, the slot either target may use in place of its
    // keyword.
    const frontend::names::CallArgument* second =
        call.positional(1, frontend::names::StarArgs::AsWritten);
    if (!literal && !(second != nullptr && literal_range(*second))) continue;
    const auto resolved = sampled_target(context.queries(), call);
    if (!resolved) continue;
    // Looked up again for the resolved target, because the filter above accepts either target's
    // keyword: a literal under the other one's keyword gets this far and is dropped here.
    const frontend::names::CallArgument* argument =
        call.argument_for(resolved->target->range_keyword, 1, frontend::names::StarArgs::AsWritten);
    if (argument == nullptr) continue;
    const auto range = literal_range(*argument);
    if (!range) continue;
    // The comparisons are written negated so that a NaN fails them as well. A zero or negative
    // step, or an end not above the start, would make the division below meaningless as a count.
    if (!(range->step > 0) || !std::isfinite(range->start) || !(range->end > range->start) ||
        std::isinf(range->step)) {
      continue;
    }
    // Rounded up because the end is excluded but a last partial step still yields a sample: (0, 1,
    // 0.3) gives 3.33, so 4 samples at 0, 0.3, 0.6 and 0.9.
    const double samples = std::ceil((range->end - range->start) / range->step);
    const cost::Num bound = cost::Num::exact_float(samples);
    if (!gate.passes(bound)) continue;

    const bool vectorized = passes_true(call.arguments, knowledge::api::kUseVectorizedParameter);
    // The order matters: the lookup with at is reached only once contains has held. The site
    // counts as hot only when at least one play is proven to execute it.
    const bool hot = facts.site_records.contains(site) &&
                     !facts.site_records.at(site).empty() &&
                     !cost::execution_plays(facts, site).proven.empty();
    util::json::Object range_json;
    range_json.insert_or_assign("start", range->start);
    range_json.insert_or_assign("end", range->end);
    range_json.insert_or_assign("step", range->step);
    util::json::Object evidence;
    evidence.insert_or_assign("resolved", resolved->target->name);
    evidence.insert_or_assign("resolution", resolved->basis);
    evidence.insert_or_assign("range", std::move(range_json));
    evidence.insert_or_assign("samples", samples);
    evidence.insert_or_assign("threshold", gate.evidence(bound));
    evidence.insert_or_assign("citation", gate.describe());
    evidence.insert_or_assign("use_vectorized", vectorized);
    // The key is left out altogether when the site is not hot, so its absence means not proven
    // rather than disproven.
    if (hot) evidence.insert_or_assign("hot_context", "construction reachable per frame: samples × frames");

    // Printed without decimals or an exponent, so 10000 samples read as 10000.
    const std::string count = fmt::format("{:.0f}", samples);
    const std::string clause =
        vectorized ? fmt::format("about {} points are generated and post-processed (the "
                                 "vectorized callback is invoked once over the whole array)",
                                 count)
                   : fmt::format("about {} Python callback invocations run at construction, one "
                                 "per sample, before smoothing post-processes every stored point",
                                 count);
    // Empty when the call already passes the flag. Otherwise it brings its own leading space, as
    // it is appended straight after the final full stop of the message.
    const std::string_view note =
        vectorized ? ""
                   : " If the function is built from NumPy ufuncs only, `use_vectorized=True` "
                     "evaluates the whole sample array in one call — do not enable it for "
                     "arbitrary Python callbacks.";
    std::string message = fmt::format(
        "The literal range ({}, {}, {}) proves about {} samples: {}. Increase the step (or narrow "
        "the range) unless this resolution is intended.{}",
        cost::number_text(range->start), cost::number_text(range->end),
        cost::number_text(range->step), count, clause, note);
    // The finding spans the whole call, not just the range argument.
    out.push_back(make_diagnostic(
        kMetadata, context, context.sources.file(call.file), call.range.start, call.range.end,
        std::move(message),
        std::string("ParametricFunction samples `np.arange(t_min, t_max, t_step)` and calls the "
                    "plotted function once per sample (functions.py generate_points; Axes.plot "
                    "builds a ParametricFunction from x_range the same way). The sample count is "
                    "fixed at construction by the literal range, independent of how large the "
                    "curve appears on screen."),
        std::move(evidence)));
  }
  return out;
}

}  // namespace vesk::rules::performance
