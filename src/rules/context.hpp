#pragma once

#include <utility>

#include "cost/mod.hpp"
#include "frontend/index.hpp"
#include "frontend/names.hpp"
#include "semantic/interpreter.hpp"

namespace vesk::source {
struct SourceManager;
}
namespace vesk::config {
struct Config;
}
namespace vesk::knowledge {
struct KnowledgeProfile;
}

namespace vesk::rules {

// The read-only view that every rule check receives, built once per check run and shared by
// reference with all parallel checks; nothing in it changes once the last part is moved in.
// It borrows the run's sources, configuration and knowledge profile and owns the analysis
// parts taken out of the run's `ProjectAnalysis`. Method summaries stay with the check run.
struct RuleContext {
  const source::SourceManager& sources;
  const config::Config& config;
  // Absent until given. Checks that need the profile report nothing without it.
  const knowledge::KnowledgeProfile* knowledge_profile = nullptr;
  frontend::ProjectIndex index;
  frontend::NameResolution names;
  semantic::ProjectSemantics semantics;
  cost::CostFacts cost_facts;

  // A context with empty analysis parts and no knowledge profile.
  RuleContext(const source::SourceManager& sources, const config::Config& config)
      : sources(sources), config(config) {}
  RuleContext(RuleContext&&) = default;
  RuleContext(const RuleContext&) = delete;
  RuleContext& operator=(const RuleContext&) = delete;
  RuleContext& operator=(RuleContext&&) = delete;

  // Each replaces the part it names and hands the context on.
  RuleContext with_knowledge_profile(const knowledge::KnowledgeProfile& profile) && {
    knowledge_profile = &profile;
    return std::move(*this);
  }
  RuleContext with_project_index(frontend::ProjectIndex new_index,
                                 frontend::NameResolution new_names) && {
    index = std::move(new_index);
    names = std::move(new_names);
    return std::move(*this);
  }
  RuleContext with_semantics(semantic::ProjectSemantics new_semantics) && {
    semantics = std::move(new_semantics);
    return std::move(*this);
  }
  RuleContext with_cost_facts(cost::CostFacts new_cost_facts) && {
    cost_facts = std::move(new_cost_facts);
    return std::move(*this);
  }
};

}  // namespace vesk::rules
