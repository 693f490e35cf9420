#include "rules/performance/performance.hpp"

#include "rules/registry.hpp"

namespace vesk::rules {

void performance_rules(RuleList& rules) {
  rules.push_back(std::make_unique<performance::Mlp201>());
  rules.push_back(std::make_unique<performance::Mlp202>());
  rules.push_back(std::make_unique<performance::Mlp203>());
  rules.push_back(std::make_unique<performance::Mlp204>());
  rules.push_back(std::make_unique<performance::Mlp205>());
  rules.push_back(std::make_unique<performance::Mlp206>());
  rules.push_back(std::make_unique<performance::Mlp207>());
  rules.push_back(std::make_unique<performance::Mlp208>());
  rules.push_back(std::make_unique<performance::Mlp209>());
  rules.push_back(std::make_unique<performance::Mlp210>());
  rules.push_back(std::make_unique<performance::Mlp211>());
  rules.push_back(std::make_unique<performance::Mlp212>());
  rules.push_back(std::make_unique<performance::Mlp213>());
  rules.push_back(std::make_unique<performance::Mlp214>());
  rules.push_back(std::make_unique<performance::Mlp215>());
  rules.push_back(std::make_unique<performance::Mlp216>());
  rules.push_back(std::make_unique<performance::Mlp217>());
  rules.push_back(std::make_unique<performance::Mlp218>());
  rules.push_back(std::make_unique<performance::Mlp219>());
  rules.push_back(std::make_unique<performance::Mlp220>());
  rules.push_back(std::make_unique<performance::Mlp221>());
  rules.push_back(std::make_unique<performance::Mlp222>());
  rules.push_back(std::make_unique<performance::Mlp223>());
  rules.push_back(std::make_unique<performance::Mlp224>());
  rules.push_back(std::make_unique<performance::Mlp225>());
  rules.push_back(std::make_unique<performance::Mlp226>());
  rules.push_back(std::make_unique<performance::Mlp227>());
}

}  // namespace vesk::rules
