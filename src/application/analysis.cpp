/*
 * Gathers the capability names of the enabled rules and maps such a set to the stages a run must
 * compute.
 */
#include "application/analysis.hpp"

#include "rules/rule.hpp"

namespace vesk::application {

std::set<std::string> required_capabilities_of(const rules::RuleList& enabled_rules) {
  std::set<std::string> capabilities;
  for (const auto& rule : enabled_rules) {
    for (const auto capability : rule->metadata().required_capabilities) {
      capabilities.emplace(capability);
    }
  }
  return capabilities;
}

// The cost names are tested first: with "lifecycle" and "cost-facts" together, both flags are set.
RequiredAnalyses required_analyses(const std::set<std::string>& capabilities) {
  if (capabilities.contains("cost-facts") || capabilities.contains("cost-report")) {
    return {.needs_semantics = true, .needs_cost_facts = true};
  }
  if (capabilities.contains("lifecycle")) return {.needs_semantics = true};
  return {};
}

}  // namespace vesk::application
