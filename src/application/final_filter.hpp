#pragma once

// What happens to a check run's diagnostics between the rule checks and the report: which are
// kept, in which order the filters run, and the one total order every consumer sees.

#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "application/outcome.hpp"
#include "config/config.hpp"
#include "config/glob.hpp"
#include "diagnostics/diagnostic.hpp"
#include "diagnostics/levels.hpp"
#include "reporting/suppressions.hpp"
#include "util/result.hpp"

namespace vesk::application {

// File key (rules::file_key) -> the inline suppressions of that file; only files with at least
// one selector.
using SuppressionTables =
    std::map<std::string, reporting::suppressions::SuppressionTable, std::less<>>;

// Drops every diagnostic whose path is not among the analysed display paths.
void keep_analyzed_diagnostics(std::vector<rules::Diagnostic>& diagnostics,
                               const std::set<std::string>& analyzed_paths);

// Appends the rule results rule by rule, each in the order its rule returned them. While the
// cache is in use only diagnostics of analysed paths are taken.
void collect_rule_diagnostics(std::vector<rules::Diagnostic>& diagnostics,
                              std::vector<std::vector<rules::Diagnostic>> rule_results,
                              bool cache_in_use, const std::set<std::string>& analyzed_paths);

// Drops what an inline suppression of the diagnostic's file covers, MLC000 and MLC001 included.
void drop_suppressed(std::vector<rules::Diagnostic>& diagnostics, const SuppressionTables& tables);

// Keeps a diagnostic only when some `select` entry matches its rule, no `ignore` entry does,
// its confidence reaches `min_confidence`, and no per-file-ignores entry matching its path lists
// a selector of its rule. Default enablement plays no part: a family prefix selects every ID.
void apply_per_file_ignores(std::vector<rules::Diagnostic>& diagnostics,
                            std::span<const std::string> select,
                            std::span<const std::string> ignore, rules::Confidence min_confidence,
                            std::span<const config::PerFileIgnore> per_file_ignores);

// Stable: diagnostics equal in all four keys keep their order. Nothing is de-duplicated.
void sort_diagnostics(std::vector<rules::Diagnostic>& diagnostics);

// The final filtering, in this order: superseded findings, inline suppressions, then
// select/ignore/min-confidence/per-file-ignores, then report order. Fails with the message of a
// per-file-ignores pattern that does not compile.
Result<Unit, AppError> apply_final_filter(std::vector<rules::Diagnostic>& diagnostics,
                                          const SuppressionTables& suppressions,
                                          const config::Config& config);

// Whether any diagnostic's severity is at or above `fail_level`.
bool reaches_fail_level(std::span<const rules::Diagnostic> diagnostics, rules::Severity fail_level);

}  // namespace vesk::application
