#pragma once

// Which scene files' renders load each module, and so which folders Manim puts first on the
// search path when the module's imports run.

#include <map>
#include <span>
#include <string>
#include <vector>

#include "frontend/index/project_index.hpp"
#include "source/file_id.hpp"

namespace vesk::source {
struct SourceManager;
}

namespace vesk::frontend::index {

struct ModuleRuns {
  // By file: the files whose renders load it, in FileId order.
  std::map<source::FileId, std::vector<source::FileId>> runs;
  // By file: the folders of those files as dotted module prefixes ("" for a source root), in
  // order; absent when that is only the file's own folder.
  std::map<source::FileId, std::vector<std::string>> folders;

  // The search folders of a file: empty for its own folder only.
  std::span<const std::string> folders_of(source::FileId file) const;
  // Whether some render loads both files; a file without runs may be loaded by any.
  bool share_a_run(source::FileId a, source::FileId b) const;
};

// A render runs one scene file: a module that defines a `construct` method or that no import of
// the project can name, with the file's folder first on the search path; every module its imports
// name, at any depth, is loaded in that render. A module no render loads is taken as rendered
// itself. Reads the index's `module_paths` and `module_names` only.
ModuleRuns module_runs(const source::SourceManager& sources, const ProjectIndex& index);

}  // namespace vesk::frontend::index
