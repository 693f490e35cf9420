/*
 * Collects the capability names declared by a list of rules into one ordered set, so a name that
 * several rules share appears once.
 */
#include "application/required_capabilities.hpp"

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

}  // namespace vesk::application
