/*
 * Reduces a run's diagnostics to those the report shows, editing the caller's vector in place.
 * Path filtering and the gathering of rule results are separate steps for the caller, while
 * apply_final_filter chains the remaining filters and the sort. The removals keep the survivors'
 * relative order, which the stable sort then relies on for ties.
 */
#include "application/final_filter.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>

#include "diagnostics/selectors.hpp"
#include "rules/supersedes.hpp"

namespace vesk::application {

namespace {

bool any_matches(std::span<const std::string> selectors, std::string_view rule_id) {
  return std::any_of(selectors.begin(), selectors.end(),
                     [&](const std::string& s) { return rules::selector_matches(s, rule_id); });
}

}  // namespace

void keep_analyzed_diagnostics(std::vector<rules::Diagnostic>& diagnostics,
                               const std::set<std::string>& analyzed_paths) {
  std::erase_if(diagnostics,
                [&](const rules::Diagnostic& d) { return !analyzed_paths.contains(d.path); });
}

void collect_rule_diagnostics(std::vector<rules::Diagnostic>& diagnostics,
                              std::vector<std::vector<rules::Diagnostic>> rule_results,
                              bool cache_in_use, const std::set<std::string>& analyzed_paths) {
  for (auto& results : rule_results) {
    for (auto& diagnostic : results) {
      // Without the cache, results are appended whatever their path.
      if (cache_in_use && !analyzed_paths.contains(diagnostic.path)) continue;
      diagnostics.push_back(std::move(diagnostic));
    }
  }
}

void drop_suppressed(std::vector<rules::Diagnostic>& diagnostics, const SuppressionTables& tables) {
  if (tables.empty()) return;
  std::erase_if(diagnostics, [&](const rules::Diagnostic& d) {
    // Looked up by file key, not by d.path; a file without a table keeps all its findings.
    const auto table = tables.find(rules::file_key(d));
    return table != tables.end() && table->second.suppresses(d);
  });
}

void apply_per_file_ignores(std::vector<rules::Diagnostic>& diagnostics,
                            std::span<const std::string> select,
                            std::span<const std::string> ignore, rules::Confidence min_confidence,
                            std::span<const config::PerFileIgnore> per_file_ignores) {
  // A pattern is matched against a path once, however many findings the path has: long
  // patterns times many findings would otherwise dominate the run.
  enum class Match : std::uint8_t { Unknown, Yes, No };
  // Keyed by copies: removal moves the findings, and short paths with them.
  std::map<std::string, std::vector<Match>, std::less<>> matches;
  // Fills one cell per path and entry on first use. With two entries, a finding whose rule only
  // the second covers leaves the path's row as {Unknown, Yes} if the glob matches, and the path's
  // next finding reuses that Yes.
  auto path_matches = [&](std::string_view path, std::size_t entry) {
    auto it = matches.find(path);
    if (it == matches.end()) {
      it = matches.emplace(std::string(path), std::vector<Match>(per_file_ignores.size())).first;
    }
    auto& row = it->second;
    if (row[entry] == Match::Unknown) {
      row[entry] =
          config::glob_set_matches(per_file_ignores[entry].matcher, path) ? Match::Yes : Match::No;
    }
    return row[entry] == Match::Yes;
  };
  std::erase_if(diagnostics, [&](const rules::Diagnostic& d) {
    // An empty select matches nothing, so it drops every diagnostic; an empty ignore drops none.
    if (!any_matches(select, d.rule_id)) return true;
    if (any_matches(ignore, d.rule_id)) return true;
    if (!rules::at_least(d.confidence, min_confidence)) return true;
    for (std::size_t entry = 0; entry < per_file_ignores.size(); ++entry) {
      // Selectors are tested first, so a glob runs only for entries that cover this rule.
      if (any_matches(per_file_ignores[entry].selectors, d.rule_id) &&
          path_matches(d.path, entry)) {
        return true;
      }
    }
    return false;
  });
}

void sort_diagnostics(std::vector<rules::Diagnostic>& diagnostics) {
  rules::sort_for_report(diagnostics);
}

Result<Unit, AppError> apply_final_filter(std::vector<rules::Diagnostic>& diagnostics,
                                          const SuppressionTables& suppressions,
                                          const config::Config& config) {
  // Patterns are compiled before the vector is touched, so a bad one returns its error with the
  // diagnostics unchanged.
  auto per_file = config::per_file_ignores(config);
  if (!per_file.ok()) return make_err(AppError::message(std::move(per_file).error()));
  // Runs before the other filters, so a superseded finding stays gone even when the finding that
  // replaced it is then suppressed or ignored.
  diagnostics = rules::apply_supersedes(std::move(diagnostics));
  drop_suppressed(diagnostics, suppressions);
  apply_per_file_ignores(diagnostics, config.select, config.ignore, config.min_confidence,
                         per_file.value());
  sort_diagnostics(diagnostics);
  return Unit{};
}

bool reaches_fail_level(std::span<const rules::Diagnostic> diagnostics,
                        rules::Severity fail_level) {
  // With no diagnostics this is false, whatever the level.
  return std::any_of(diagnostics.begin(), diagnostics.end(), [&](const rules::Diagnostic& d) {
    return rules::at_least(d.severity, fail_level);
  });
}

}  // namespace vesk::application
