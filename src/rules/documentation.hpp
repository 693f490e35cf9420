#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vesk::rules {

// One rule's Markdown page (CRLF line ends, compiled in from docs/rules/<ID>.md).
struct RuleDocument {
  std::string_view id;
  std::string_view text;
};

// The documents present, in table order: MLC000, MLC001, MLC101…129, MLR101…127, MLD301…307,
// MLP201…227.
std::vector<RuleDocument> rule_documentation();

// The document of exactly this ID, or none.
std::optional<std::string_view> find_rule_documentation(std::string_view id);

// What `explain` prints for its argument: the document of an implemented rule, or for any other
// reserved ID the reserved-and-not-implemented line; otherwise the message
// "unknown rule: {argument as typed}". Only ASCII letters are upper-cased; nothing is trimmed.
Result<std::string, std::string> explain_rule(std::string_view argument);

// What `rules` prints: one line per reserved ID in byte order,
// "{id}  phase {planned}  {status}  {title}", the status "implemented" or "reserved" as the
// registry marks the rule.
std::string rules_listing();

}  // namespace vesk::rules
