/*
 * Expands the shared rule list into one push_back per rule, so objects are appended in list order.
 */
#include "rules/portability/portability.hpp"

#include "rules/registry.hpp"

namespace vesk::rules {

void portability_rules(RuleList& rules) {
#define VESK_APPEND_RULE(Name) rules.push_back(std::make_unique<portability::Name>());
  VESK_PORTABILITY_RULES(VESK_APPEND_RULE)
#undef VESK_APPEND_RULE
}

}  // namespace vesk::rules
