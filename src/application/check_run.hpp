#pragma once

// One `check` run, from the input paths to the rendered report and the exit code. The run
// prints nothing: the report, the summaries and the warnings travel in the CheckRun.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/command.hpp"
#include "application/outcome.hpp"
#include "diagnostics/diagnostic.hpp"
#include "reporting/coverage.hpp"
#include "reporting/fix_summary.hpp"
#include "util/result.hpp"

namespace vesk::application {

struct CheckRun {
  std::optional<reporting::coverage::CoverageSummary> coverage;  // only with --analysis-summary
  // The final list: filtered, sorted, after the baseline; exactly what was reported.
  std::vector<rules::Diagnostic> diagnostics;
  std::string report;
  std::vector<std::string> warnings;  // the analysis cache's, in the order they arose
  std::optional<reporting::fixes::FixSummary> fix_summary;  // only with --fix
  std::uint8_t exit_code = 0;                               // 0 or 1
};

// Stops at the first error; what was written before it (cache entries, the baseline file)
// stays written.
Result<CheckRun, AppError> run_check(const CheckArgs& args);

// The standard-error text of a finished run: the per-rule statistics (when asked for), the fix
// summary, the analysis-coverage summary and one "vesk: warning: ..." line per warning. Empty
// when there is nothing to say.
std::string check_stderr_text(const CheckRun& run, bool statistics);

}  // namespace vesk::application
