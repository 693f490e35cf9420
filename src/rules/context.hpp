#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/project_analysis.hpp"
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

// The view that every rule check receives, built once per check run and shared by reference
// with all parallel checks. It borrows everything: the run's sources, configuration and
// knowledge profile, and the one `ProjectAnalysis` the run owns (index, name resolution,
// semantics, cost facts; its method summaries are there for the cache, not for rules). Checks
// only read it; the run may still be building the cost facts while the checks that do not read
// them run, so those are read through `cost_facts`, which refuses them until they are complete.
struct RuleContext {
  // The display order at every play, as the display-order rules read it (`display_walk`):
  // walked once, at the first question.
  struct DisplayWalkSlot {
    std::once_flag once;
    std::shared_ptr<const performance::display_order::DisplayWalk> walk;
  };
  // The project's callable definitions, made at the first question: the checks on each scene
  // share one table.
  struct CallablesSlot {
    std::once_flag once;
    std::shared_ptr<const semantic::dependency::CallableDefinitions> table;
  };
  // The fork audit, whose project-wide decisions are made once, at the first question: the
  // checks on each scene share it.
  struct ForkAuditorSlot {
    std::once_flag once;
    std::shared_ptr<const cost::fork::FastPathAuditor> auditor;
  };
  // What the checks that run after every scene read of the scenes (`scene_digest`): gathered
  // as the scenes finish, or made at the first question.
  struct SceneDigestSlot {
    std::once_flag once;
    std::shared_ptr<const SceneDigest> digest;
  };
  const source::SourceManager& sources;
  const config::Config& config;
  // Absent, checks that need the profile report nothing.
  const knowledge::KnowledgeProfile* knowledge_profile = nullptr;
  const application::ProjectAnalysis& analysis;
  // The questions checks ask of the index, the names and the profile, and what is remembered
  // of their answers: made with the context, shared by its copies.
  std::shared_ptr<const frontend::ProjectQueries> query_layer =
      std::make_shared<const frontend::ProjectQueries>(analysis.index, analysis.names,
                                                       knowledge_profile);
  std::shared_ptr<DisplayWalkSlot> display_walk = std::make_shared<DisplayWalkSlot>();
  // False in the copy that the checks running beside the build of the cost facts receive.
  bool cost_facts_ready = true;
  std::shared_ptr<SceneDigestSlot> digest = std::make_shared<SceneDigestSlot>();
  std::shared_ptr<CallablesSlot> callables = std::make_shared<CallablesSlot>();
  std::shared_ptr<ForkAuditorSlot> fork_auditor = std::make_shared<ForkAuditorSlot>();
  // Set in the copy that a scene-by-scene check receives for one scene.
  std::optional<std::span<const semantic::interpreter::SceneAnalysis>> one_scene = std::nullopt;
  // False where the run let each scene go once the scene-by-scene checks had read it.
  bool scenes_kept = true;

  const frontend::ProjectQueries& queries() const { return *query_layer; }

  // The scenes a check reads: the analysis's, or the one scene of a scene-by-scene run.
  std::span<const semantic::interpreter::SceneAnalysis> scenes() const {
    VESK_ASSERT(one_scene || scenes_kept, "only a run that keeps the scenes reads them all");
    return one_scene ? *one_scene : std::span(analysis.semantics.scenes);
  }

  // The analysis's cost facts; only where they are complete (a check whose capabilities name
  // "cost-facts" or "cost-report"), else an internal failure.
  const cost::CostFacts& cost_facts() const {
    VESK_ASSERT(cost_facts_ready, "the cost facts are read only by checks that ask for them");
    return analysis.cost_facts;
  }
};

}  // namespace vesk::rules
