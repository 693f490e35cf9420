/*
 * Runs a check and splits its output into three steps: the report for standard output, a standard
 * error text built from what is known by then, and a closure to run after the report is out.
 * `check_command` moves the finished run into that closure, so the diagnostics stay alive until
 * the store has received them. The standard error text is built before the move because it reads
 * the same run.
 */
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "application/check_run.hpp"
#include "application/commands.hpp"
#include "util/control_escape.hpp"

namespace vesk::application {

std::string check_stderr_text(const CheckRun& run, bool statistics) {
  std::string text;
  if (statistics) {
    std::map<std::string_view, std::uint64_t> counts;
    for (const auto& diagnostic : run.diagnostics) ++counts[diagnostic.rule_id];
    for (const auto& [rule_id, count] : counts) text += fmt::format("{:>6}  {}\n", count, rule_id);
    text += fmt::format("{:>6}  total\n", run.diagnostics.size());
  }
  if (run.fix_summary) {
    const auto& fix = *run.fix_summary;
    // A fix run that changed, skipped and rolled back nothing prints nothing. If fixes were only
    // skipped, the "fixed 0 issue(s)" line still comes first.
    if (fix.applied != 0 || fix.skipped_unsafe != 0 || fix.skipped_overlapping != 0 ||
        fix.skipped_unresolvable != 0 || !fix.fixed_files.empty() || !fix.rollbacks.empty()) {
      text += fmt::format("fixed {} issue(s) in {} file(s)\n", fix.applied, fix.fixed_files.size());
      if (fix.skipped_unsafe != 0) {
        text += fmt::format("skipped {} unsafe fix(es); re-run with --unsafe-fixes to apply them\n",
                            fix.skipped_unsafe);
      }
      if (fix.skipped_overlapping != 0) {
        text += fmt::format("skipped {} fix(es) with overlapping edits\n", fix.skipped_overlapping);
      }
      if (fix.skipped_unresolvable != 0) {
        text += fmt::format("skipped {} fix(es) with unresolvable edit spans\n",
                            fix.skipped_unresolvable);
      }
      for (const auto& [file, reason] : fix.rollbacks) {
        // A display path and a reason, each on the one line.
        text +=
            fmt::format("rolled back {}: {}\n", util::escape_line(file), util::escape_line(reason));
      }
    }
  }
  if (run.coverage) text += reporting::coverage::render_coverage_text(*run.coverage);
  if (run.hint) text += fmt::format("vesk: hint: {}\n", *run.hint);
  for (const auto& warning : run.warnings) text += fmt::format("vesk: warning: {}\n", warning);
  return text;
}

std::vector<std::string> finish_check(CheckRun& run) {
  if (!run.store) return {};
  // The store is cleared before it is called, so it runs at most once: a second `finish_check`
  // returns an empty list.
  auto store = std::exchange(run.store, nullptr);
  std::vector<std::string> added = store(run.diagnostics);
  run.warnings.insert(run.warnings.end(), added.begin(), added.end());
  return added;
}

CommandResult check_command(const CheckArgs& args) {
  if (args.unsafe_fixes && !args.fix) {
    return make_err(AppError::message("--unsafe-fixes requires --fix"));
  }
  auto run = run_check(args);
  if (!run.ok()) return make_err(std::move(run).error());
  CommandOutcome outcome;
  outcome.stdout_text = std::move(run.value().report);
  outcome.exit_code = run.value().exit_code;
  // Standard error as far as it is known goes out with the report, before the store; the
  // store's warnings, the last lines, follow it.
  std::string text = check_stderr_text(run.value(), args.statistics);
  if (!text.empty()) outcome.stderr_text = std::move(text);
  // The shared pointer lets `finish_check` change the run although the lambda is not mutable, and
  // copies of the closure share one run.
  outcome.after_stdout = [finished = std::make_shared<CheckRun>(
                              std::move(run).value())]() -> std::optional<std::string> {
    std::string added;
    for (const auto& warning : finish_check(*finished)) {
      added += fmt::format("vesk: warning: {}\n", warning);
    }
    if (added.empty()) return std::nullopt;
    return added;
  };
  return outcome;
}

}  // namespace vesk::application
