#pragma once

// The scene class statements of a project, the shadowed ones too.

#include <cstddef>
#include <optional>
#include <vector>

#include "frontend/index/project_index.hpp"

namespace vesk::frontend::index {

// A scene class statement: the entry of `ProjectIndex::classes`, or a shadowed one (its place
// in `shadowed_classes`), which is a scene of its own.
struct SceneStatement {
  const ClassInfo* cls = nullptr;
  std::optional<std::size_t> shadowed;
};

// Every scene class statement, in the order of the class names, a name's shadowed statements in
// source order just before the later one.
std::vector<SceneStatement> scene_statements(const ProjectIndex& index);

}  // namespace vesk::frontend::index
