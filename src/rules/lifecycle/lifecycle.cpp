#include "rules/lifecycle/lifecycle.hpp"

#include "rules/registry.hpp"

namespace vesk::rules {

void lifecycle_rules(RuleList& rules) {
  rules.push_back(std::make_unique<lifecycle::Mlc101>());
  rules.push_back(std::make_unique<lifecycle::Mlc102>());
  rules.push_back(std::make_unique<lifecycle::Mlc103>());
  rules.push_back(std::make_unique<lifecycle::Mlc104>());
  rules.push_back(std::make_unique<lifecycle::Mlc105>());
  rules.push_back(std::make_unique<lifecycle::Mlc106>());
  rules.push_back(std::make_unique<lifecycle::Mlc107>());
  rules.push_back(std::make_unique<lifecycle::Mlc108>());
  rules.push_back(std::make_unique<lifecycle::Mlc109>());
  rules.push_back(std::make_unique<lifecycle::Mlc110>());
  rules.push_back(std::make_unique<lifecycle::Mlc111>());
  rules.push_back(std::make_unique<lifecycle::Mlc112>());
  rules.push_back(std::make_unique<lifecycle::Mlc113>());
  rules.push_back(std::make_unique<lifecycle::Mlc114>());
  rules.push_back(std::make_unique<lifecycle::Mlc115>());
  rules.push_back(std::make_unique<lifecycle::Mlc116>());
  rules.push_back(std::make_unique<lifecycle::Mlc117>());
  rules.push_back(std::make_unique<lifecycle::Mlc118>());
  rules.push_back(std::make_unique<lifecycle::Mlc119>());
  rules.push_back(std::make_unique<lifecycle::Mlc120>());
  rules.push_back(std::make_unique<lifecycle::Mlc121>());
  rules.push_back(std::make_unique<lifecycle::Mlc122>());
  rules.push_back(std::make_unique<lifecycle::Mlc123>());
  rules.push_back(std::make_unique<lifecycle::Mlc124>());
  rules.push_back(std::make_unique<lifecycle::Mlc125>());
  rules.push_back(std::make_unique<lifecycle::Mlc126>());
  rules.push_back(std::make_unique<lifecycle::Mlc127>());
  rules.push_back(std::make_unique<lifecycle::Mlc128>());
  rules.push_back(std::make_unique<lifecycle::Mlc129>());
}

}  // namespace vesk::rules
