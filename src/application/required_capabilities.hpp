#pragma once

#include <set>
#include <string>

#include "rules/registry.hpp"

namespace vesk::application {

// The union of the enabled rules' `required_capabilities`, in byte order.
std::set<std::string> required_capabilities_of(const rules::RuleList& enabled_rules);

}  // namespace vesk::application
