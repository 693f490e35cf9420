#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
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

// Called with a directory's walked path once it is opened, before it is listed: whatever
// changes on disk then is what a walk meets when the tree changes under it.
using BeforeListing = std::function<void(const std::filesystem::path& directory)>;

// Appends the Python files below `directory` to `result`; directories already in `visited` are
// not walked again. A directory that cannot be opened, listed or searched ends the walk with an
// error naming it; one that was listed and is gone when the walk comes to it is skipped, as if
// it had never been there.
Result<Unit, analysis::LoadError> walk_directory(const std::filesystem::path& directory,
                                                 const WalkScope& scope,
                                                 const GlobSet& file_matcher,
                                                 const GlobSet& directory_matcher,
                                                 VisitedDirectories& visited,
                                                 std::vector<std::filesystem::path>& result,
                                                 const BeforeListing& before_listing = {});

}  // namespace vesk::application
