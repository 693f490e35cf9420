#pragma once

// The analysis and the rule checks of a `check` run, over the index and names it built: the one
// path that the run, the fuzzer and the benches take.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/project_analysis.hpp"
#include "cost/facts.hpp"
#include "diagnostics/diagnostic.hpp"
#include "reporting/coverage.hpp"
#include "rules/context.hpp"
#include "rules/registry.hpp"
#include "rules/evaluation.hpp"

namespace vesk::application {

// Two steps, so that the run can store the summaries between them. First the semantic stage
// over the files analysed, the checks that run scene by scene and the cost facts' parts reading
// each scene as it finishes; the scenes are kept only for a check or the analysis summary that
// reads them whole. Then the cost facts (beside the checks that do not read them, or before
// the coverage that does), the coverage with the analysis summary, and the other checks.
class CheckAnalysis {
 public:
  // `analysis` holds the index and names; it and the rest outlive this.
  CheckAnalysis(analysis::ProjectAnalysis& analysis, const source::SourceManager& sources,
                const config::Config& config, const knowledge::KnowledgeProfile& profile,
                const rules::RuleList& rules, const std::set<source::FileId>& files,
                bool analysis_summary);
  CheckAnalysis(const CheckAnalysis&) = delete;
  CheckAnalysis& operator=(const CheckAnalysis&) = delete;

  // The semantic stage, seeded with `reused_summaries`; returns the summary table moved out of
  // the analysis (the summaries made and the reused ones, only with `keep_summaries`). Once.
  semantic::summaries::SummaryTable analyse(semantic::summaries::SummaryTable reused_summaries,
                                            bool keep_summaries);

  // The assets folders that configuration files and sources set, when the run read them before
  // the checks (none: the first check to ask reads them). Before `check`.
  void use_configured_assets_dirs(std::shared_ptr<const analysis::ConfiguredAssetsDirs> dirs);
  // Where the asset checks record what they find on disk (none: nowhere). Before `check`.
  void record_asset_lookups(std::shared_ptr<analysis::AssetLookups> record);

  struct Checked {
    std::optional<reporting::coverage::CoverageSummary> coverage;  // with the analysis summary
    // One list per rule; none at all when no file is analysed.
    std::vector<std::vector<rules::Diagnostic>> results;
    // What the checks could not judge for a reason the report does not show.
    std::vector<std::string> warnings;
  };
  // After `analyse`; once.
  Checked check();

 private:
  void make_cost_facts();

  analysis::ProjectAnalysis& analysis_;
  const source::SourceManager& sources_;
  const config::Config& config_;
  const knowledge::KnowledgeProfile& profile_;
  const rules::RuleList& rules_;
  const std::set<source::FileId>& files_;
  bool analysis_summary_;
  bool any_analyzed_;
  bool run_semantics_;
  bool cost_facts_;
  bool cost_facts_first_;
  bool keep_scenes_;
  rules::RuleEvaluation evaluation_;
  rules::RuleContext context_;
  std::optional<cost::CostFactsBuilder> cost_parts_;
};

}  // namespace vesk::application
