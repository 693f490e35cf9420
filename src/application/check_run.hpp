#pragma once

// One `check` run, from the input paths to the rendered report and the exit code. The run
// prints nothing: the report, the summaries and the warnings travel in the CheckRun.

#include <cstdint>
#include <functional>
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
  // The analysis cache's, in the order they arose, and the checks' (asset paths left unjudged
  // for a configuration file that could not be read): those before the store, then (once
  // finish_check has run) the store's.
  std::vector<std::string> warnings;
  std::optional<reporting::fixes::FixSummary> fix_summary;  // only with --fix
  // Advice where no scene was found and a class may be one on a base the analysis could not
  // see (unfound_scenes.hpp); the report and the exit code do not depend on it.
  std::optional<std::string> hint;
  std::uint8_t exit_code = 0;                               // 0 or 1
  // The analysis cache's one write (after a miss the store of `diagnostics`, after a hit the
  // touch of the entry) and its closing, left until the report is written: a store that fills
  // the disk must not take the report's room. Returns the warnings they add. Set in every run,
  // with or without the cache; empty once run.
  std::function<std::vector<std::string>(const std::vector<rules::Diagnostic>&)> store;
};

// Stops at the first error; what was written before it (the baseline file) stays written.
// The store is left to finish_check.
Result<CheckRun, AppError> run_check(const CheckArgs& args);

// Runs the store a run left, once its report is out: its warnings are appended to the run's and
// returned.
std::vector<std::string> finish_check(CheckRun& run);

// The standard-error text of a finished run: the per-rule statistics (when asked for), the fix
// summary, the analysis-coverage summary, the hint ("vesk: hint: ...") and one
// "vesk: warning: ..." line per warning. Empty
// when there is nothing to say.
std::string check_stderr_text(const CheckRun& run, bool statistics);

}  // namespace vesk::application
