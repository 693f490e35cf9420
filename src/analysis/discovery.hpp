#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analysis/load_error.hpp"
#include "config/glob.hpp"
#include "util/result.hpp"

namespace vesk::application {

// Paths compared component by component ("/" and "\" both separate), names by their bytes;
// a path sorts directly before everything below it.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The Python files of the inputs, sorted and without duplicates. A file input is always used;
// directories are walked, skipping `__pycache__`, `.git`, the analysis cache's `.vesk-cache`,
// excluded directories and entries outside the project the input belongs to. Display paths
// (which the exclude patterns see) are relative to `root`.
Result<std::vector<std::filesystem::path>, analysis::LoadError> discover_python_files(
    const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& root,
    const std::vector<std::string>& exclude);

// Where a walk may go and what it shows.
struct WalkScope {
  std::filesystem::path within_root;   // entries whose canonical location leaves it are skipped
  std::filesystem::path display_root;  // display paths are relative to it
};

// The directories a discovery has walked, by device and inode: a directory reached again through
// a link, an overlapping input or a bind mount is not walked twice.
using VisitedDirectories = std::set<std::pair<std::uint64_t, std::uint64_t>>;

// Appends the Python files below `directory` to `result`; directories already in `visited` are
// not walked again. A directory that cannot be opened, listed or searched ends the walk with an
// error naming it.
Result<Unit, analysis::LoadError> walk_directory(const std::filesystem::path& directory,
                                                 const WalkScope& scope,
                                                 const GlobSet& file_matcher,
                                                 const GlobSet& directory_matcher,
                                                 VisitedDirectories& visited,
                                                 std::vector<std::filesystem::path>& result);

}  // namespace vesk::application
