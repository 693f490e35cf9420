#pragma once

namespace vesk::semantic {

// The semantic results of one project: the analyses of its scene classes and the project-level
// facts derived from them. Empty until the interpreter exists, and whenever the semantic stage
// did not run.
struct ProjectSemantics {
  bool operator==(const ProjectSemantics&) const = default;
};

}  // namespace vesk::semantic
