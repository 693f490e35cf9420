#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analysis/load_error.hpp"
#include "config/glob.hpp"
#include "util/result.hpp"

namespace vesk::analysis {

// Paths compared component by component ("/" and "\" both separate), names by their bytes;
// a path sorts directly before everything below it.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The exclude patterns compiled for files (as written) and for directories (each trailing "/**"
// removed, so that the directory itself is pruned); the error is that of the first pattern that
// does not compile.
struct ExcludeMatchers {
  config::GlobSet files;
  config::GlobSet directories;
};
Result<ExcludeMatchers, std::string> compile_exclude(const std::vector<std::string>& exclude);

// The Python files of the inputs, sorted and without duplicates. A file input is always used;
// directories are walked, skipping `__pycache__`, `.git`, the analysis cache's `.vesk-cache`,
// excluded directories and entries outside the project the input belongs to. Display paths
// (which the exclude patterns see) are relative to `root`. Paths of one file (links to it, hard
// links) are one file, under the first of them in sorted order, as a directory reached by
// several paths is walked under the first.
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

// Which file a discovered path names, as its listing gives it: the device and inode of the entry
// (of its target, for a link). Two paths of one file have the same; a file system that lists no
// inodes may give the same to different files, so a shared one is checked again.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

struct DiscoveredFile {
  std::filesystem::path path;
  std::optional<FileIdentity> identity;  // none when the system did not say
};

// Called with a directory's walked path once it is opened, before it is listed: whatever
// changes on disk then is what a walk meets when the tree changes under it.
using BeforeListing = std::function<void(const std::filesystem::path& directory)>;

// Appends the Python files below `directory` to `result`; directories already in `visited` are
// not walked again. A directory that cannot be opened, listed or searched ends the walk with an
// error naming it; one that was listed and is gone when the walk comes to it is skipped, as if
// it had never been there.
Result<Unit, analysis::LoadError> walk_directory(const std::filesystem::path& directory,
                                                 const WalkScope& scope,
                                                 const config::GlobSet& file_matcher,
                                                 const config::GlobSet& directory_matcher,
                                                 VisitedDirectories& visited,
                                                 std::vector<DiscoveredFile>& result,
                                                 const BeforeListing& before_listing = {});

}  // namespace vesk::analysis
