/*
 * Appends a new instance of each rule listed in `VESK_PERFORMANCE_RULES` to the caller's list, in
 * the macro's order.
 */
#include "rules/performance/performance.hpp"

#include "rules/registry.hpp"

namespace vesk::rules {

void performance_rules(RuleList& rules) {
#define VESK_APPEND_RULE(Name) rules.push_back(std::make_unique<performance::Name>());
  VESK_PERFORMANCE_RULES(VESK_APPEND_RULE)
#undef VESK_APPEND_RULE
}

}  // namespace vesk::rules
