/*
 * Fills in findings for rules. A private base step copies what the rule and the file determine,
 * and both public builders start from it, then set what differs: one takes its profiles from the
 * run's configuration, the other takes confidence, profiles and fix from its caller.
 */
#include "rules/builders.hpp"

#include <algorithm>

#include "config/config.hpp"
#include "frontend/index/project_index.hpp"
#include "frontend/names/call_records.hpp"
#include "rules/context.hpp"
#include "semantic/interpreter/records.hpp"
#include "source/source_file.hpp"

namespace vesk::rules {

namespace {

// Leaves the explanation, the profiles and the fix unset for the caller to fill. The message and
// the evidence come by value, so a caller that moves them in pays for no copy.
Diagnostic base_diagnostic(const RuleMetadata& rule, const source::SourceFile& file,
                           std::uint32_t start, std::uint32_t end, std::string message,
                           util::json::Object evidence) {
  Diagnostic d;
  d.rule_id = std::string(rule.id);
  d.severity = rule.default_severity;
  d.confidence = rule.minimum_confidence;
  d.path = file.display_path;
  d.byte_path = file.byte_path;
  d.span = source::SourceSpan{file.position_at(start), file.position_at(end)};
  d.message = std::move(message);
  // Findings compare and serialize the same whatever order a check inserted its facts in.
  evidence.sort_keys();
  d.evidence = std::move(evidence);
  return d;
}

}  // namespace

Diagnostic make_diagnostic(const RuleMetadata& rule, const CheckContext& context,
                           const source::SourceFile& file, std::uint32_t start, std::uint32_t end,
                           std::string message, std::optional<std::string> explanation,
                           util::json::Object evidence) {
  Diagnostic d = base_diagnostic(rule, file, start, end, std::move(message), std::move(evidence));
  // An absent explanation stays absent in the finding.
  d.explanation = std::move(explanation);
  d.applicable_profiles.reserve(context.config.active_profiles.size());
  // One entry per active profile, in configuration order; a run with no active profile leaves the
  // list empty.
  for (const auto& profile : context.config.active_profiles) {
    d.applicable_profiles.push_back(profile.name);
  }
  return d;
}

Diagnostic make_diagnostic_explicit(const RuleMetadata& rule, const source::SourceFile& file,
                                    std::uint32_t start, std::uint32_t end, Confidence confidence,
                                    std::string message, std::string explanation,
                                    util::json::Object evidence,
                                    std::vector<std::string> applicable_profiles,
                                    std::optional<Fix> fix) {
  Diagnostic d = base_diagnostic(rule, file, start, end, std::move(message), std::move(evidence));
  // Has to follow the base step, which has already put the rule's minimum here. The caller's value
  // is taken as given, without comparing it with that minimum.
  d.confidence = confidence;
  d.explanation = std::move(explanation);
  d.applicable_profiles = std::move(applicable_profiles);
  d.fix = std::move(fix);
  return d;
}

}  // namespace vesk::rules
