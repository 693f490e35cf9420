#pragma once

namespace vesk::frontend {

// The index of the project's modules, definitions and classes. Empty until the index is
// built; an empty index reads as "nothing known", never as an error.
struct ProjectIndex {
  bool operator==(const ProjectIndex&) const = default;
};

}  // namespace vesk::frontend
