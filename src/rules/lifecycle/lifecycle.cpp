/*
 * Appends a new instance of each lifecycle rule to the caller's list, which then owns it.
 */
#include "rules/lifecycle/lifecycle.hpp"

#include "rules/registry.hpp"

namespace vesk::rules {

void lifecycle_rules(RuleList& rules) {
#define VESK_APPEND_RULE(Name) rules.push_back(std::make_unique<lifecycle::Name>());
  VESK_LIFECYCLE_RULES(VESK_APPEND_RULE)
#undef VESK_APPEND_RULE
}

}  // namespace vesk::rules
