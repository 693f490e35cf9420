#pragma once

// One file of scenes run through the index, the names, the interpreter and the cost model.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cost/executions.hpp"
#include "cost/facts.hpp"
#include "frontend/queries.hpp"
#include "semantic/interpreter.hpp"
#include "support/index.hpp"

namespace vesk::cost::testing_support {

struct SceneRun {
  vesk::testing::Analyzed project;
  semantic::SemanticResults semantics;
  CostFacts facts;

  // The site id of the nth call whose callee is written `callee`.
  SiteId site(std::string_view callee, std::size_t nth = 0) const {
    const auto calls = project.calls_to(callee);
    if (calls.size() <= nth) throw std::runtime_error("no call of " + std::string(callee));
    return static_cast<SiteId>(calls[nth] - project.names.call_sites.data());
  }
};

inline config::RenderProfile profile_at(double fps) {
  config::RenderProfile p;
  p.name = "p";
  p.frame_rate = fps;
  return p;
}

// `profile` null: the cost facts are built without a knowledge profile (the interpreter keeps
// the base one). `tables`: see `PlayTables`.
inline SceneRun run_scenes(const std::string& text, std::vector<config::RenderProfile> profiles,
                           const knowledge::KnowledgeProfile* profile,
                           PlayTables* tables = nullptr) {
  SceneRun r{vesk::testing::analyze({{"s.py", text}}), {}, {}};
  r.semantics = semantic::analyze_project_semantics(r.project.sources, r.project.index,
                                                    r.project.names, &vesk::testing::base_profile(),
                                                    {.parallel = false});
  const frontend::ProjectQueries queries(r.project.index, r.project.names, profile);
  r.facts = compute_cost_facts(r.project.sources, queries, profiles, r.semantics.scenes, tables);
  return r;
}

}  // namespace vesk::cost::testing_support
