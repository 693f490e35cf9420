#pragma once

// Classifying a qualified class name with the knowledge profile, reading a project class's
// facts from the project index.

#include <optional>
#include <string_view>

#include "frontend/index.hpp"
#include "knowledge/profile.hpp"

namespace vesk::frontend::index {

// KnowledgeProfile::classify_class of the name, with the facts of the project class of that
// name when the index holds one.
std::optional<knowledge::ClassClassification> classify_class(const knowledge::KnowledgeProfile& profile,
                                                             const ProjectIndex& index,
                                                             std::string_view qualified_name);

}  // namespace vesk::frontend::index
