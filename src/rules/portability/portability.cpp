#include "rules/portability/portability.hpp"

#include "rules/registry.hpp"

namespace vesk::rules {

void portability_rules(RuleList& rules) {
  rules.push_back(std::make_unique<portability::Mld301>());
  rules.push_back(std::make_unique<portability::Mld302>());
  rules.push_back(std::make_unique<portability::Mld303>());
  rules.push_back(std::make_unique<portability::Mld304>());
  rules.push_back(std::make_unique<portability::Mld305>());
  rules.push_back(std::make_unique<portability::Mld306>());
  rules.push_back(std::make_unique<portability::Mld307>());
}

}  // namespace vesk::rules
