// Developer tool: prints the registry metadata of one rule ID as "key=value" lines (id, title,
// severity, confidence, phase, status), for scripts/new-rule. An ID that is not reserved is
// refused with "unknown rule: ID" and exit code 2.
#include <fmt/format.h>

#include <string_view>

#include "rules/registry.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: vesk-rule-info ID\n");
    return 2;
  }
  const std::string_view id = argv[1];
  const vesk::rules::RuleMetadata* metadata = vesk::rules::find_rule_metadata(id);
  if (metadata == nullptr) {
    fmt::print(stderr, "unknown rule: {}\n", id);
    return 2;
  }
  fmt::print("id={}\ntitle={}\nseverity={}\nconfidence={}\nphase={}\nstatus={}\n", metadata->id,
             metadata->title, metadata->default_severity, metadata->minimum_confidence,
             metadata->implementation_phase, metadata->status);
  return 0;
}
