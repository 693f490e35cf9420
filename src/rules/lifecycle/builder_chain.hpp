#pragma once

// What the `.animate` builder rules share: the class candidates of a builder's target.

#include <string>
#include <vector>

#include "semantic/interpreter/state.hpp"

namespace vesk::rules::lifecycle::builder_chain {

// The class candidates of the builder's target in the scene's final heap; null when the target
// is unknown, absent from the heap, or of unknown class.
const std::vector<std::string>* target_kinds(const semantic::interpreter::SceneAnalysis& scene,
                                             const semantic::interpreter::BuilderRecord& builder);

}  // namespace vesk::rules::lifecycle::builder_chain
