#include "rules/rendering/rendering.hpp"

#include "rules/registry.hpp"

namespace vesk::rules {

void rendering_rules(RuleList& rules) {
  rules.push_back(std::make_unique<rendering::Mlr101>());
  rules.push_back(std::make_unique<rendering::Mlr102>());
  rules.push_back(std::make_unique<rendering::Mlr103>());
  rules.push_back(std::make_unique<rendering::Mlr104>());
  rules.push_back(std::make_unique<rendering::Mlr105>());
  rules.push_back(std::make_unique<rendering::Mlr106>());
  rules.push_back(std::make_unique<rendering::Mlr107>());
  rules.push_back(std::make_unique<rendering::Mlr108>());
  rules.push_back(std::make_unique<rendering::Mlr109>());
  rules.push_back(std::make_unique<rendering::Mlr110>());
  rules.push_back(std::make_unique<rendering::Mlr111>());
  rules.push_back(std::make_unique<rendering::Mlr112>());
  rules.push_back(std::make_unique<rendering::Mlr113>());
  rules.push_back(std::make_unique<rendering::Mlr114>());
  rules.push_back(std::make_unique<rendering::Mlr115>());
  rules.push_back(std::make_unique<rendering::Mlr116>());
  rules.push_back(std::make_unique<rendering::Mlr117>());
  rules.push_back(std::make_unique<rendering::Mlr118>());
  rules.push_back(std::make_unique<rendering::Mlr119>());
  rules.push_back(std::make_unique<rendering::Mlr120>());
  rules.push_back(std::make_unique<rendering::Mlr121>());
  rules.push_back(std::make_unique<rendering::Mlr122>());
  rules.push_back(std::make_unique<rendering::Mlr123>());
  rules.push_back(std::make_unique<rendering::Mlr124>());
  rules.push_back(std::make_unique<rendering::Mlr125>());
  rules.push_back(std::make_unique<rendering::Mlr126>());
  rules.push_back(std::make_unique<rendering::Mlr127>());
}

}  // namespace vesk::rules
