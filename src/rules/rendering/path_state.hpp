#pragma once

// The path facts of an object just before a recorded call that changes its path.

#include <cstddef>
#include <optional>

#include "semantic/interpreter/state.hpp"

namespace vesk::rules::rendering::path_state {

struct PathFacts {
  semantic::heap::Num points;
  semantic::heap::Num curves;
  semantic::heap::Num subpaths;
  semantic::heap::TriState emptiness = semantic::heap::TriState::Maybe;  // Yes: provably no points
};

// The facts of `object` before the scene's event `event`, read from the heap before the
// innermost statement that holds the event's call, joined over every run of that statement (a
// helper inlined at two calls is judged on both runs, never on the other run alone). None when
// no recorded statement holds the call, the object is not in that heap, or an earlier event of
// the same statement already touched the object (`p.start_new_path(a).add_line_to(b)`).
std::optional<PathFacts> path_facts_at(const semantic::interpreter::SceneAnalysis& scene,
                                       std::size_t event, const semantic::heap::ObjectId& object);

}  // namespace vesk::rules::rendering::path_state
