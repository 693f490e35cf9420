#pragma once

// What later stages derive from one loaded project, and which of the expensive stages a check
// run has to compute.

#include <set>
#include <string>

#include "cost/mod.hpp"
#include "frontend/index.hpp"
#include "frontend/names.hpp"
#include "rules/registry.hpp"
#include "semantic/interpreter.hpp"
#include "semantic/summaries.hpp"

namespace vesk::application {

// The analysis of one project, owned by the command that built it and never serialized. Rules,
// coverage, cost, static facts and the source bridge read it. Empty parts mean "not computed".
struct ProjectAnalysis {
  frontend::ProjectIndex index;
  frontend::NameResolution names;
  semantic::ProjectSemantics semantics;  // empty when the semantic stage did not run
  semantic::SummaryTable summaries;      // only the check run keeps any, for its cache store
  cost::CostFacts cost_facts;            // empty unless asked for
};

struct RequiredAnalyses {
  bool needs_semantics = false;
  bool needs_cost_facts = false;
  bool operator==(const RequiredAnalyses&) const = default;
};

// The union of the enabled rules' `required_capabilities`, in byte order.
std::set<std::string> required_capabilities_of(const rules::RuleList& enabled_rules);

// The stages that the enabled rules' capability names ask for. Cost facts always come with the
// semantic stage; the index and name resolution are built in every run regardless.
RequiredAnalyses required_analyses(const std::set<std::string>& capabilities);

}  // namespace vesk::application
