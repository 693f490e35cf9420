#pragma once

#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "rules/rule.hpp"

namespace vesk::rules {

using RuleList = std::vector<std::unique_ptr<const Rule>>;

// A new list of the rule objects in registry order: lifecycle, rendering, performance,
// portability. Checks run and their results are concatenated in this order. The rule objects
// and the two file-level IDs below are the one source of the rule IDs; the reserved-ID table
// of the selectors, which configuration reads before any rule exists, is checked against them.
RuleList all_rules();

void lifecycle_rules(RuleList& rules);
void rendering_rules(RuleList& rules);
void performance_rules(RuleList& rules);
void portability_rules(RuleList& rules);

// The records of the two file-level IDs, which have no rule object: MLC000 (the source cannot
// be analyzed) and MLC001 (a bad suppression comment).
const RuleMetadata& mlc000_metadata();
const RuleMetadata& mlc001_metadata();

// Rule ID -> metadata for every reserved ID, in byte order of the IDs. Built once on first
// use (a concurrent first caller waits) and read-only afterwards.
using RuleRegistry = std::map<std::string_view, const RuleMetadata*>;
const RuleRegistry& rule_registry();

// The registry record of an ID, or null when it has none.
const RuleMetadata* find_rule_metadata(std::string_view id);

}  // namespace vesk::rules
