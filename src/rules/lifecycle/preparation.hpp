#pragma once

// Animations that consume a copy the mobject must have prepared first: `MoveToTarget` needs a
// generated target, `Restore` and `restore()` a saved state.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "rules/rule.hpp"
#include "semantic/interpreter/state.hpp"

namespace vesk::rules::lifecycle::preparation {

// For every consuming site, the scenes (in scene order, each once) in which no path reaching it
// made the preparation. Scenes whose class hierarchy is not resolved take no part.
std::map<semantic::heap::AllocationSite, std::vector<std::string>> absent_on_all_paths(
    const std::vector<semantic::interpreter::SceneAnalysis>& scenes,
    semantic::interpreter::PreparationKind kind);

// One finding per such site, in site order. `message` holds one "{}" for the site's text.
std::vector<Diagnostic> findings(const RuleMetadata& rule, const RuleContext& context,
                                 semantic::interpreter::PreparationKind kind,
                                 std::string_view message, std::string_view explanation);

}  // namespace vesk::rules::lifecycle::preparation
