#pragma once

#include <vector>

#include "diagnostics/diagnostic.hpp"

namespace vesk::rules {

// Drops every diagnostic whose rule is superseded by the rule of another diagnostic at the same
// display path and span; the others keep their order.
std::vector<Diagnostic> apply_supersedes(std::vector<Diagnostic> diagnostics);

}  // namespace vesk::rules
