#pragma once

#include <span>
#include <string>

#include "rules/registry.hpp"

namespace vesk::rules {

// Whether `select`/`ignore` choose this rule. An empty `select` chooses nothing; a rule that is
// off by default (MLP225) is chosen only by its exact ID, never by a family prefix.
bool rule_is_selected(const RuleMetadata& metadata, std::span<const std::string> select,
                      std::span<const std::string> ignore);

// The rule objects a check run executes, in registry order: the selected rules plus, repeated
// to a fixed point, every rule that supersedes one of them. The closure ignores `ignore` and
// `default_enabled`, because a superseding rule has to run to displace what it supersedes.
RuleList enabled_rules(std::span<const std::string> select, std::span<const std::string> ignore);

}  // namespace vesk::rules
