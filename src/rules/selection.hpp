#pragma once

#include <span>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.hpp"
#include "rules/registry.hpp"
#include "util/function_ref.hpp"

namespace vesk::rules {

// Whether `select`/`ignore` choose this rule. An empty `select` chooses nothing; a rule that is
// off by default (MLP225) is chosen only by its exact ID, never by a family prefix.
bool rule_is_selected(const RuleMetadata& metadata, std::span<const std::string> select,
                      std::span<const std::string> ignore);

// The rule objects a check run executes, in registry order: the selected rules plus, repeated
// to a fixed point, every rule that supersedes one of them. The closure ignores `ignore` and
// `default_enabled`, because a superseding rule has to run to displace what it supersedes.
RuleList enabled_rules(std::span<const std::string> select, std::span<const std::string> ignore);

// Runs every rule's check once, one task per rule on the worker pool, all reading the same
// context. Result i belongs to rules[i], whatever order the tasks finish in.
std::vector<std::vector<Diagnostic>> run_rule_checks(const RuleList& rules,
                                                     const RuleContext& context);
// The same, while `add_cost_facts` fills in the context's cost facts beside the rules that do
// not read them (their context refuses the cost facts); the rules that do run once it has
// returned.
std::vector<std::vector<Diagnostic>> run_rule_checks(const RuleList& rules,
                                                     const RuleContext& context,
                                                     util::FunctionRef<void()> add_cost_facts);

// Drops every diagnostic whose rule is superseded by the rule of another diagnostic at the same
// display path and span; the others keep their order.
std::vector<Diagnostic> apply_supersedes(std::vector<Diagnostic> diagnostics);

}  // namespace vesk::rules
