/*
 * Builds the ordered list of rule objects and the lookup table from rule ID to metadata. The table
 * combines the two file-level records defined here with the metadata of each object from
 * all_rules. It is created on first use and then shared by all lookups.
 */
#include "rules/registry.hpp"

namespace vesk::rules {
namespace {

constexpr std::string_view kSourceCapability[] = {"source"};

// MLC000 and MLC001 have no rule object: loading and the suppression parser report them.
std::vector<Diagnostic> reported_elsewhere(const RuleContext&) { return {}; }

// Gives the ID a title and severity for lookups; its check yields no diagnostics.
constexpr RuleMetadata kMlc000{
    .id = "MLC000",
    .title = "Python source cannot be parsed",
    .required_capabilities = kSourceCapability,
    .supersedes = {},
    .implementation_phase = 0,
    .minimum_confidence = Confidence::Certain,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<reported_elsewhere>,
};

constexpr RuleMetadata kMlc001{
    .id = "MLC001",
    .title = "Invalid or unknown inline suppression comment",
    .required_capabilities = kSourceCapability,
    .supersedes = {},
    .implementation_phase = 0,
    .minimum_confidence = Confidence::Certain,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<reported_elsewhere>,
};

// Keys are views and values are pointers, so the metadata must outlive the registry. Assignment
// through operator[] means a repeated ID would silently replace the earlier record.
RuleRegistry build_registry() {
  RuleRegistry registry;
  registry[kMlc000.id] = &kMlc000;
  registry[kMlc001.id] = &kMlc001;
  // The records are static; the rule objects are only needed to reach them.
  for (const auto& rule : all_rules()) {
    const RuleMetadata& metadata = rule->metadata();
    registry[metadata.id] = &metadata;
  }
  return registry;
}

}  // namespace

// The order of these calls fixes the order of the list, and thereby that of the results.
RuleList all_rules() {
  RuleList rules;
  lifecycle_rules(rules);
  rendering_rules(rules);
  performance_rules(rules);
  portability_rules(rules);
  return rules;
}

const RuleMetadata& mlc000_metadata() { return kMlc000; }
const RuleMetadata& mlc001_metadata() { return kMlc001; }

const RuleRegistry& rule_registry() {
  // Initialization of a function-local static runs once even with concurrent callers, so no
  // separate lock is needed.
  static const RuleRegistry registry = build_registry();
  return registry;
}

const RuleMetadata* find_rule_metadata(std::string_view id) {
  const RuleRegistry& registry = rule_registry();
  auto it = registry.find(id);
  return it == registry.end() ? nullptr : it->second;
}

}  // namespace vesk::rules
