// Developer tool: what the rule framework says of one ID, as "key=value" lines, for
// scripts/new-rule: `reserved` (yes or no), `planned_phase` (empty for an ID that is not
// reserved) and `rule` (yes when the registry holds a record for it).
#include <fmt/format.h>

#include <string>
#include <string_view>

#include "diagnostics/selectors.hpp"
#include "rules/registry.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: vesk-rule-info ID\n");
    return 2;
  }
  const std::string_view id = argv[1];
  const auto phase = vesk::rules::planned_phase(id);
  fmt::print("reserved={}\nplanned_phase={}\nrule={}\n",
             vesk::rules::is_reserved_rule_id(id) ? "yes" : "no",
             phase ? fmt::format("{}", *phase) : std::string(),
             vesk::rules::find_rule_metadata(id) != nullptr ? "yes" : "no");
  return 0;
}
