#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/asset_lookups.hpp"
#include "analysis/asset_paths.hpp"
#include "analysis/project_analysis.hpp"
#include "diagnostics/levels.hpp"
#include "frontend/queries.hpp"
#include "semantic/dependency/definitions.hpp"
#include "util/invariant.hpp"

namespace vesk::source {
struct SourceManager;
}
namespace vesk::config {
struct Config;
}
namespace vesk::knowledge {
struct KnowledgeProfile;
}

namespace vesk::cost::fork {
class FastPathAuditor;
}

namespace vesk::rules::performance::display_order {
struct DisplayWalk;
}

namespace vesk::rules {

struct SceneDigest;
struct RuleContext;

// What a check reads in every phase: the run's sources, configuration and knowledge profile,
// the query layer over the index, the names and the profile, and the tables made once that
// every phase shares. It shows no scene and no analysis: each phase's own context adds what is
// there to read in it. Copies share the query layer and the slots.
struct CheckContext {
  // The assets folders the project's code and configuration files set, found at the first
  // question: finding them walks every folder below the root.
  struct AssetsDirsSlot {
    std::once_flag once;
    // Found before the checks when the run read them already (the cache does).
    std::shared_ptr<const analysis::ConfiguredAssetsDirs> dirs;
    // Whether a check asked: what they hold decided some finding.
    std::atomic<bool> asked{false};
  };
  // The fork audit, whose project-wide decisions are made once, at the first question: the
  // checks on each scene share it.
  struct ForkAuditorSlot {
    std::once_flag once;
    std::shared_ptr<const cost::fork::FastPathAuditor> auditor;
  };

  const source::SourceManager& sources;
  const config::Config& config;
  // The questions checks ask of the index, the names and the profile, and what is remembered
  // of their answers. The profile is reached only through them: without one
  // (`queries().has_profile()`), checks that need it report nothing.
  std::shared_ptr<const frontend::ProjectQueries> query_layer;
  std::shared_ptr<ForkAuditorSlot> fork_auditor = std::make_shared<ForkAuditorSlot>();
  std::shared_ptr<AssetsDirsSlot> assets_dirs = std::make_shared<AssetsDirsSlot>();
  // Where the asset checks record what they find on disk, for a cached run to store by; none
  // in a run that stores nothing. Set before the checks.
  struct AssetRecordSlot {
    std::shared_ptr<analysis::AssetLookups> record;
  };
  std::shared_ptr<AssetRecordSlot> asset_record = std::make_shared<AssetRecordSlot>();

  const frontend::ProjectQueries& queries() const { return *query_layer; }
  analysis::AssetLookups* asset_lookups() const { return asset_record->record.get(); }

  // Whether the run reports a finding of `confidence`: the final filter drops one below the
  // configured minimum, so a check may leave it unbuilt, unless the check supersedes another
  // rule (a finding displaces another before that filter).
  bool reports(Confidence confidence) const;

  // The project's callable definitions: the one table of the run, which the semantic stage
  // reads too (`ProjectAnalysis::callables`).
  const semantic::dependency::CallableDefinitions& callable_definitions() const {
    return analysis_->callables(sources);
  }

  // `analysis::configured_assets_dirs` of the run's sources (`assets_dirs`).
  const analysis::ConfiguredAssetsDirs& configured_assets_dirs() const {
    std::call_once(assets_dirs->once, [&] {
      if (!assets_dirs->dirs) {
        assets_dirs->dirs = std::make_shared<const analysis::ConfiguredAssetsDirs>(
            analysis::configured_assets_dirs(sources));
      }
      assets_dirs->asked = true;
    });
    return *assets_dirs->dirs;
  }

 protected:
  CheckContext(const source::SourceManager& sources, const config::Config& config,
               const knowledge::KnowledgeProfile* knowledge_profile,
               const analysis::ProjectAnalysis& analysis)
      : sources(sources),
        config(config),
        query_layer(std::make_shared<const frontend::ProjectQueries>(
            analysis.index, analysis.names, knowledge_profile)),
        analysis_(&analysis) {}
  CheckContext(const CheckContext&) = default;

  // Read only through what each phase's context shows of it.
  const analysis::ProjectAnalysis* analysis_;
};

// The scene phase: one scene, as the semantic stage finishes it, and what is complete by then
// (the index, the names, the profile). It holds no analysis: the lambda and return facts, the
// cost facts and the scenes' digest are made after the scenes and are not there to read.
struct SceneContext : CheckContext {
  // The display order at every play of the scene, as the display-order rules read it
  // (`display_walk`): walked once, at the first question.
  struct DisplayWalkSlot {
    std::once_flag once;
    std::shared_ptr<const performance::display_order::DisplayWalk> walk;
  };

  // The scene alone, beside what `run` shares.
  SceneContext(const CheckContext& run, const semantic::interpreter::SceneAnalysis& scene)
      : CheckContext(run), scene_(&scene) {}

  const semantic::interpreter::SceneAnalysis& scene() const { return *scene_; }
  std::shared_ptr<DisplayWalkSlot> display_walk = std::make_shared<DisplayWalkSlot>();

 private:
  const semantic::interpreter::SceneAnalysis* scene_;
};

// What outlives the scenes, for the checks that run after them: the lambda and return facts,
// and the cost facts once they are complete. The run may still be building the cost facts
// while the checks that do not read them run, so those are read through `cost_facts`, which
// refuses them until they are complete.
struct FactsContext : CheckContext {
  using LambdaFacts = decltype(semantic::SemanticResults::lambda_facts);
  using ReturnFacts = decltype(semantic::SemanticResults::return_facts);

  // False in the copy that the checks running beside the build of the cost facts receive.
  bool cost_facts_ready = true;

  const LambdaFacts& lambda_facts() const { return analysis_->semantics.lambda_facts; }
  const ReturnFacts& return_facts() const { return analysis_->semantics.return_facts; }
  // Only where they are complete (a check whose capabilities name "cost-facts" or
  // "cost-report"), else an internal failure.
  const cost::CostFacts& cost_facts() const {
    VESK_ASSERT(cost_facts_ready, "the cost facts are read only by checks that ask for them");
    return analysis_->cost_facts;
  }

 protected:
  FactsContext(const source::SourceManager& sources, const config::Config& config,
               const knowledge::KnowledgeProfile* knowledge_profile,
               const analysis::ProjectAnalysis& analysis)
      : CheckContext(sources, config, knowledge_profile, analysis) {}
  FactsContext(const FactsContext&) = default;
};

// The view that a check that runs once receives, built once per check run and shared by
// reference with all parallel checks. It borrows everything: the run's sources, configuration
// and knowledge profile, and the one `ProjectAnalysis` the run owns (index, name resolution,
// semantics, cost facts; its method summaries are there for the cache, not for rules). Checks
// only read it.
struct RuleContext : FactsContext {
  // What the checks that run after every scene read of the scenes (`scene_digest`): gathered
  // as the scenes finish, or made at the first question.
  struct SceneDigestSlot {
    std::once_flag once;
    std::shared_ptr<const SceneDigest> digest;
  };

  RuleContext(const source::SourceManager& sources, const config::Config& config,
              const knowledge::KnowledgeProfile* knowledge_profile,
              const analysis::ProjectAnalysis& analysis)
      : FactsContext(sources, config, knowledge_profile, analysis) {}

  // False where the run let each scene go once the scene-by-scene checks had read it.
  bool scenes_kept = true;
  std::shared_ptr<SceneDigestSlot> digest = std::make_shared<SceneDigestSlot>();

  // Every scene the run kept.
  std::span<const semantic::interpreter::SceneAnalysis> scenes() const {
    VESK_ASSERT(scenes_kept, "only a run that keeps the scenes reads them all");
    return analysis_->semantics.scenes;
  }
};

// The report step of a check in parts, once every scene has finished and gone: the parts it
// took come beside it, and it reads what outlives the scenes, but no scene and no scene's
// digest.
struct ReportStepContext : FactsContext {
  explicit ReportStepContext(const RuleContext& run) : FactsContext(run) {}
};

}  // namespace vesk::rules
