#pragma once

// Stacking order under Cairo: whether a name in a file means Manim's OUT, and which root of a
// scene is drawn above a target whatever their order in the scene's list.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "semantic/heap/heap.hpp"

namespace vesk::frontend::names {
struct ModuleNames;
}

namespace vesk::rules::rendering::stacking {

// The bare name, as written in the file, is Manim's `OUT`: imported from manim (under any
// alias), or `OUT` through `from manim import *` with no other star import and no binding of its
// own in the file.
bool is_manim_out(const frontend::names::ModuleNames& names, std::string_view text);

// A member with content of its own: a direct scene member without children and with at least
// one point.
bool is_non_empty_leaf(const semantic::heap::ObjectState& state);

struct HigherRoot {
  semantic::heap::ObjectId object;  // canonical
  double z_index = 0;
  std::size_t root_index = 0;  // its position among the members, counting every member
};

// The first other single-object, non-empty leaf member whose exact z_index is strictly above
// `target_z`: Cairo draws it in front of the target however the members are ordered.
std::optional<HigherRoot> find_higher_root(const semantic::heap::Heap& heap,
                                           const std::vector<semantic::heap::ObjectId>& members,
                                           const semantic::heap::ObjectId& target,
                                           double target_z);

}  // namespace vesk::rules::rendering::stacking
