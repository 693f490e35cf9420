/*
 * Reports calls inside per-frame callbacks that draw from a global random generator their own file
 * never seeds. It goes through the cost facts' site records, takes each call's trusted targets and
 * asks the shared randomness test about each one. A finding needs all targets to name the same
 * function.
 */
#include <fmt/format.h>

#include <map>

#include "analysis/project_analysis.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/portability/frame_calls.hpp"
#include "rules/portability/portability.hpp"
#include "rules/rendering/support.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::portability {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLD302",
    .title = "Unseeded global random state read inside a frame callback",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

constexpr std::string_view kExplanation =
    "This call runs on the frame grid and draws from the process-global random state, so the "
    "rendered output changes between runs and frame caching cannot be reproduced. Seed the "
    "global state once at module level, or use a locally seeded generator (random.Random(seed), "
    "numpy.random.default_rng(seed)) — seeded local generators are not flagged by this rule.";

}  // namespace

const RuleMetadata& Mld302::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  const std::vector<std::string> profiles = rendering::all_profiles(context.config);
  const auto& calls = context.queries().calls();
  // Seed flags by file, filled on first use, because computing them goes through all calls of the
  // file.
  std::map<source::FileId, randomness::SeedFlags> seeds;
  for (const auto& [site, entries] : context.cost_facts().site_records) {
    // Both tests guard later accesses: `site` is used as an index into `calls`, and the first
    // entry supplies the evidence.
    if (entries.empty() || site >= calls.size()) continue;
    const auto& call = calls[site];
    const auto* names = context.queries().module_names(call.file);
    if (names == nullptr) continue;
    // Only seeding in the file that holds the call counts; a seed set in another file does not
    // silence the finding.
    auto seeded = seeds.find(call.file);
    if (seeded == seeds.end()) {
      const auto flags = randomness::file_seed_flags(context.queries(), *names, call.file);
      seeded = seeds.emplace(call.file, flags).first;
    }
    std::optional<std::string> function;
    // Turns false at the first target that draws nothing or differs from the one before. Targets
    // `random.uniform` and `random.gauss` disagree and give no finding, while `random.uniform`
    // alone does. With no targets it stays true, but `function` is empty and the call is skipped
    // as well.
    bool agree = true;
    const auto targets = trusted_call_targets(context.queries(), call, *names);
    for (const std::string& target : targets) {
      auto drawn = randomness::global_random_function(target, seeded->second);
      if (!drawn || (function && *function != *drawn)) {
        agree = false;
        break;
      }
      function = std::move(drawn);
    }
    if (!agree || !function) continue;
    util::json::Object evidence;
    // One finding per call: if several callback chains reach it, only the first is shown as
    // evidence.
    add_frame_entry(evidence, entries.front());
    evidence.insert_or_assign("function", *function);
    out.push_back(make_diagnostic_explicit(
        kMetadata, context.sources.file(call.file), call.range.start, call.range.end,
        Confidence::Medium,
        fmt::format("`{}` reads the unseeded global random state inside a per-frame callback; "
                    "every render likely produces different frames",
                    *function),
        std::string(kExplanation), std::move(evidence), profiles, std::nullopt));
  }
  return out;
}

}  // namespace vesk::rules::portability
