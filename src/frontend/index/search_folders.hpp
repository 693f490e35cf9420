#pragma once

// Which scene files' renders load each module, and so which folders Manim puts first on the
// search path when the module's imports run.

#include "frontend/index/project_index.hpp"

namespace vesk::source {
struct SourceManager;
}

namespace vesk::frontend::index {

// A render runs one scene file: a module that defines a `construct` method or that no import of
// the project can name, with the file's folder first on the search path; every module its imports
// name, at any depth, is loaded in that render. A module no render loads is taken as rendered
// itself. Reads the index's `module_paths` and `module_names` only; the index build keeps its
// answer as `ProjectIndex::renders`.
ModuleRuns module_runs(const source::SourceManager& sources, const ProjectIndex& index);

}  // namespace vesk::frontend::index
