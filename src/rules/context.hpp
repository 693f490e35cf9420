#pragma once

namespace vesk::rules {

// The read-only view that every rule check receives, built once per check run and shared by
// all parallel checks. It grows the run's sources, configuration, knowledge profile, project
// index, semantic results and cost facts as those stages exist; today no check reads it.
struct RuleContext {};

}  // namespace vesk::rules
