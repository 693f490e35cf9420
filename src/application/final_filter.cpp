#include "application/final_filter.hpp"

#include <algorithm>
#include <string_view>

#include "diagnostics/selectors.hpp"
#include "rules/selection.hpp"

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
                              bool cache_in_use,
                              const std::set<std::string>& analyzed_paths) {
  for (auto& results : rule_results) {
    for (auto& diagnostic : results) {
      if (cache_in_use && !analyzed_paths.contains(diagnostic.path)) continue;
      diagnostics.push_back(std::move(diagnostic));
    }
  }
}

void drop_suppressed(std::vector<rules::Diagnostic>& diagnostics, const SuppressionTables& tables) {
  if (tables.empty()) return;
  std::erase_if(diagnostics, [&](const rules::Diagnostic& d) {
    const auto table = tables.find(d.path);
    return table != tables.end() && table->second.suppresses(d);
  });
}

void apply_per_file_ignores(std::vector<rules::Diagnostic>& diagnostics,
                            std::span<const std::string> select,
                            std::span<const std::string> ignore, rules::Confidence min_confidence,
                            std::span<const PerFileIgnore> per_file_ignores) {
  std::erase_if(diagnostics, [&](const rules::Diagnostic& d) {
    if (!any_matches(select, d.rule_id)) return true;
    if (any_matches(ignore, d.rule_id)) return true;
    if (!rules::at_least(d.confidence, min_confidence)) return true;
    return std::any_of(per_file_ignores.begin(), per_file_ignores.end(),
                       [&](const PerFileIgnore& entry) {
                         return any_matches(entry.selectors, d.rule_id) &&
                                glob_set_matches(entry.matcher, d.path);
                       });
  });
}

void sort_diagnostics(std::vector<rules::Diagnostic>& diagnostics) {
  rules::sort_for_report(diagnostics);
}

Result<Unit, AppError> apply_final_filter(std::vector<rules::Diagnostic>& diagnostics,
                                          const SuppressionTables& suppressions,
                                          const config::Config& config) {
  auto per_file = per_file_ignores(config);
  if (!per_file.ok()) return make_err(AppError::message(std::move(per_file).error()));
  diagnostics = rules::apply_supersedes(std::move(diagnostics));
  drop_suppressed(diagnostics, suppressions);
  apply_per_file_ignores(diagnostics, config.select, config.ignore, config.min_confidence,
                         per_file.value());
  sort_diagnostics(diagnostics);
  return Unit{};
}

bool reaches_fail_level(std::span<const rules::Diagnostic> diagnostics,
                        rules::Severity fail_level) {
  return std::any_of(diagnostics.begin(), diagnostics.end(), [&](const rules::Diagnostic& d) {
    return rules::at_least(d.severity, fail_level);
  });
}

}  // namespace vesk::application
