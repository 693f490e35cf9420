/*
 * Expands the rule list into one `push_back` per class, so list order becomes registry order.
 */
#include "rules/rendering/rendering.hpp"

#include "rules/registry.hpp"

namespace vesk::rules {

void rendering_rules(RuleList& rules) {
#define VESK_APPEND_RULE(Name) rules.push_back(std::make_unique<rendering::Name>());
  VESK_RENDERING_RULES(VESK_APPEND_RULE)
#undef VESK_APPEND_RULE
}

}  // namespace vesk::rules
