#include "application/check_analysis.hpp"

#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "application/required_capabilities.hpp"
#include "frontend/queries.hpp"
#include "source/display_path.hpp"

namespace vesk::application {

namespace {

// A check that asks for the cost facts alone reads them, not the scenes they are built from;
// the fork audit ("cost-report") reads the scenes.
bool scenes_read_whole(const rules::RuleList& rules, bool analysis_summary) {
  bool keep = analysis_summary;
  for (const auto& rule : rules) {
    const rules::RuleMetadata& metadata = rule->metadata();
    if (metadata.checks.phase() != rules::CheckPhase::Once) continue;
    for (const std::string_view capability : metadata.required_capabilities) {
      keep = keep || capability == "lifecycle" || capability == "cost-report";
    }
  }
  return keep;
}

}  // namespace

CheckAnalysis::CheckAnalysis(analysis::ProjectAnalysis& analysis,
                             const source::SourceManager& sources, const config::Config& config,
                             const knowledge::KnowledgeProfile& profile,
                             const rules::RuleList& rules, const std::set<source::FileId>& files,
                             bool analysis_summary)
    : analysis_(analysis),
      sources_(sources),
      config_(config),
      profile_(profile),
      rules_(rules),
      files_(files),
      analysis_summary_(analysis_summary),
      evaluation_(rules),
      context_{sources, config, &profile, analysis} {
  const analysis::RequiredAnalyses required =
      analysis::required_analyses(required_capabilities_of(rules));
  any_analyzed_ = !files.empty();
  cost_facts_ = any_analyzed_ && required.needs_cost_facts;
  cost_facts_first_ = cost_facts_ && analysis_summary;
  run_semantics_ = any_analyzed_ && (required.needs_semantics || analysis_summary);
  keep_scenes_ = scenes_read_whole(rules, analysis_summary);
  context_.scenes_kept = keep_scenes_;
  // Scenes that are kept anyway are read for the cost facts once the summaries are gone, which
  // keeps the parts from adding to the stage's peak; otherwise each is read as it finishes.
  if (cost_facts_ && !keep_scenes_) {
    cost_parts_.emplace(sources, context_.queries(), config.active_profiles);
  }
}

semantic::summaries::SummaryTable CheckAnalysis::analyse(
    semantic::summaries::SummaryTable reused_summaries, bool keep_summaries) {
  // Filled on the pool now: the first scene check or cost part (a play's inline animations) to
  // ask would fill it alone, every other worker waiting for it.
  if (run_semantics_ && (evaluation_.reads_each_scene() || cost_parts_))
    context_.queries().fill_call_targets();
  analysis::complete_analysis(
      analysis_, sources_, profile_, run_semantics_, files_, std::move(reused_summaries),
      [&](std::size_t place, const semantic::interpreter::SceneAnalysis& scene) {
        evaluation_.check_scene(context_, place, scene);
        if (cost_parts_) cost_parts_->add(place, scene);
      },
      keep_scenes_, keep_summaries);
  // Nothing but the cache store reads the summaries once the scenes are interpreted.
  return std::exchange(analysis_.summaries, {});
}

void CheckAnalysis::make_cost_facts() {
  if (cost_parts_) {
    analysis_.cost_facts = cost_parts_->finish();
  } else {
    analysis_.cost_facts = cost::compute_cost_facts(sources_, context_.queries(),
                                                    config_.active_profiles,
                                                    analysis_.semantics.scenes);
  }
}

void CheckAnalysis::use_configured_assets_dirs(
    std::shared_ptr<const analysis::ConfiguredAssetsDirs> dirs) {
  if (dirs) context_.assets_dirs->dirs = std::move(dirs);
}

void CheckAnalysis::record_asset_lookups(std::shared_ptr<analysis::AssetLookups> record) {
  context_.asset_record->record = std::move(record);
}

CheckAnalysis::Checked CheckAnalysis::check() {
  Checked checked;
  if (cost_facts_first_) make_cost_facts();
  if (analysis_summary_) {
    checked.coverage = reporting::coverage::collect_coverage(
        sources_, config_.target_python, profile_, analysis_, config_.source_roots);
  }
  if (!any_analyzed_) return checked;
  checked.results = evaluation_.finish(context_, [&] {
    if (cost_facts_ && !cost_facts_first_) make_cost_facts();
  });
  // A folder or file the search for configuration files could not read may set the assets
  // folder: the asset paths that rest on it are left unjudged, never taken as missing.
  const rules::CheckContext::AssetsDirsSlot& assets = *context_.assets_dirs;
  if (assets.asked && assets.dirs && assets.dirs->unread) {
    const analysis::ConfiguredAssetsDirs::Unread& unread = *assets.dirs->unread;
    checked.warnings.push_back(fmt::format(
        "asset paths were left unchecked because the search for Manim configuration files "
        "could not read: {}: {}",
        source::display_path(sources_.root, unread.path),
        std::generic_category().message(unread.error)));
  }
  return checked;
}

}  // namespace vesk::application
