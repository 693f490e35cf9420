#pragma once

// The SARIF 2.1.0 log of `check`, for code-scanning services.

#include <set>
#include <span>
#include <string>
#include <string_view>

#include "diagnostics/diagnostic.hpp"
#include "util/json.hpp"

namespace vesk::reporting::sarif {

// The published location of the SARIF 2.1.0 schema, errata 01.
inline constexpr std::string_view kSchemaUri =
    "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json";
inline constexpr std::string_view kInformationUri = "https://vesk.dev";

// The whole log: one run, keys in byte order at every level, two blanks per level, final line
// feed.
std::string write_sarif(std::span<const rules::Diagnostic> diagnostics,
                        std::string_view tool_version);

// The result object of one diagnostic: level, one physical location, message, rule ID.
util::json::Value sarif_result(const rules::Diagnostic& diagnostic);

// One descriptor per rule ID (in byte order), titled from the rule registry, or with the ID
// itself for an ID the registry does not know.
util::json::Value sarif_rule_descriptors(const std::set<std::string, std::less<>>& rule_ids);

}  // namespace vesk::reporting::sarif
