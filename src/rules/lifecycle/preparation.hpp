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

// One finding per site consuming the preparation that no path reaching it made, in some scene
// (`SceneDigest::unprepared`), in site order. `message` holds one "{}" for the site's text.
std::vector<Diagnostic> findings(const RuleMetadata& rule, const RuleContext& context,
                                 semantic::interpreter::PreparationKind kind,
                                 std::string_view message, std::string_view explanation);

}  // namespace vesk::rules::lifecycle::preparation
