#pragma once

// What the knowledge profile says a symbol does under each renderer, for the checks that scope
// a finding to the profiles of one renderer (MLR107, MLR119).

#include <vector>

#include "config/values.hpp"

namespace vesk::knowledge {
struct SymbolEntry;
}

namespace vesk::rules::rendering::renderer {

// The renderers the entry's renderer facts flag with an explicit false, Cairo first; a stated
// true or an unstated value flags nothing.
std::vector<config::Renderer> unsupported_renderers(const knowledge::SymbolEntry& entry);

}  // namespace vesk::rules::rendering::renderer
