#pragma once

// The JSON report of `check`: a versioned document around the diagnostics' own JSON objects.

#include <span>
#include <string>

#include "diagnostics/diagnostic.hpp"
#include "reporting/report.hpp"

namespace vesk::reporting::json {

inline constexpr unsigned kSchemaVersion = 1;

// {"schema_version", "tool_version", "project_root", "profiles", "diagnostics"} in this order,
// pretty with two blanks per level, ending in a line feed.
std::string write_json_report(std::span<const rules::Diagnostic> diagnostics,
                              const ReportContext& context);

}  // namespace vesk::reporting::json
