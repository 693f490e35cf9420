/*
 * Decides which rules a run executes. `rule_is_selected` judges one rule by the select and ignore
 * lists, and `enabled_rules` applies it to the registry and then widens the result through the
 * `supersedes` lists.
 */
#include "rules/selection.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include "diagnostics/selectors.hpp"

namespace vesk::rules {
namespace {

bool any_matches(std::span<const std::string> selectors, std::string_view id) {
  return std::any_of(selectors.begin(), selectors.end(),
                     [&](const std::string& s) { return selector_matches(s, id); });
}

}  // namespace

bool rule_is_selected(const RuleMetadata& metadata, std::span<const std::string> select,
                      std::span<const std::string> ignore) {
  if (!any_matches(select, metadata.id)) return false;
  if (any_matches(ignore, metadata.id)) return false;
  if (!metadata.default_enabled) {
    // The selector match above may have come from a prefix, so the ID itself is looked for here.
    return std::find(select.begin(), select.end(), metadata.id) != select.end();
  }
  return true;
}

RuleList enabled_rules(std::span<const std::string> select, std::span<const std::string> ignore) {
  RuleList rules = all_rules();
  std::set<std::string_view> enabled;
  for (const auto& rule : rules) {
    if (rule_is_selected(rule->metadata(), select, ignore)) enabled.insert(rule->metadata().id);
  }
  // One pass is not enough when a rule stands before the one it supersedes. If A supersedes B, B
  // supersedes C, the order is A, B, C and C is selected, the first pass adds B, the second adds A
  // and the third changes nothing.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& rule : rules) {
      const RuleMetadata& metadata = rule->metadata();
      if (enabled.contains(metadata.id)) continue;
      bool displaces = std::any_of(metadata.supersedes.begin(), metadata.supersedes.end(),
                                   [&](std::string_view id) { return enabled.contains(id); });
      if (displaces) {
        enabled.insert(metadata.id);
        grew = true;
      }
    }
  }
  std::erase_if(rules, [&](const auto& rule) { return !enabled.contains(rule->metadata().id); });
  return rules;
}

}  // namespace vesk::rules
