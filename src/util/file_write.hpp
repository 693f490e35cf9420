#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace vesk::util {

// Writes all of `bytes` to `fd`: the one writer of every output (the report, the baseline, fixed
// files). Partial and interrupted writes are retried, and a non-blocking descriptor that is
// full is waited for until its reader takes some.
std::error_code write_all(int fd, std::string_view bytes);

// How `replace_file` failed, and whether it was writing through this process's standard output
// or error, whose reader may have gone away.
struct ReplaceError {
  std::error_code error;
  bool standard_stream = false;
};

// Whether `replace_file` would take `path`: a regular file, a missing name, what this
// process's standard output or error is open on, or the null device; anything else (a FIFO, a
// socket, a folder, any other device) fails with `not_a_regular_file()`, other failures to look
// with the system's error. Nothing is opened.
std::error_code replaceable(const std::filesystem::path& path);
// The same for what `stat` gave of it.
std::error_code replaceable(const struct stat& st);

// Replaces the file at `path` (a baseline) by `bytes`, never leaving it half written. A regular
// file, behind any symbolic links, is replaced by a rename of a file made beside it as
// `TreeFile` makes its own: synced, with the original's owner where the process may give it, its
// extended attributes where the system allows and its permission bits; a missing one is created
// with default permissions. A file that is this process's standard output or error is written
// through that descriptor, ahead of the report. The null device (/dev/null, a link to it) is
// written in place, through the one resolution of `path` that judged it. Anything else is refused
// as `replaceable` says, never opened. On failure no temporary file is left behind.
Result<Unit, ReplaceError> replace_file(const std::filesystem::path& path,
                                        std::string_view bytes);

// A regular file below a directory tree's root, replaced through the directory that holds it.
// The directories are opened one component at a time from the root and the file in the last
// one, never through a symbolic link, and everything after works on those descriptors: a name
// swapped for a link meanwhile can neither lead a write outside the tree nor be written
// through.
class TreeFile {
 public:
  enum class Status {
    Replaced,
    Changed,         // not the file that was opened, or no longer holding the expected bytes
    ReadOnlyFile,    // the user keeps it from being written (no write permission)
    ReadOnlyFolder,  // the same for the folder that holds it
    InUse,           // open for writing in another program
    Failed,          // `error` says why
  };
  struct Outcome {
    Status status = Status::Failed;
    std::error_code error;
    // Failed after the exchange, which could not be undone: the name in the file's folder that
    // the original, changed meanwhile, is left under (it may hold the only copy of an edit).
    std::string kept;
  };

  // For tests: runs where another program's save can land, just before the exchange and just
  // after it, given the folder and the hidden name the new file has before the exchange.
  enum class Moment : std::uint8_t { BeforeExchange, AfterExchange };
  static inline std::function<void(Moment, int folder, const std::string& hidden)> at_moment;

  // `root` is canonical; `components` lead from it to the file. Changed when one is missing, is
  // a link or is not of the kind expected (a folder, then a regular file).
  static Result<TreeFile, Outcome> open(const std::filesystem::path& root,
                                        const std::vector<std::string>& components);

  // Replaces the file by `bytes` when it holds `expected`. The new bytes go to a file without a
  // name (or a hidden one where the file system has none), synced, with the original's owner
  // where the process may give it, its extended attributes where the system allows and its
  // permission bits; only then is the original judged again and the two exchanged. The original
  // must not have been opened for writing since it was judged (a lease tells, where the system
  // grants one) and must still be the same file with the same bytes after the exchange; else the
  // exchange is undone. Nothing is written when it is read-only or its folder is.
  Outcome replace(std::string_view expected, std::string_view bytes);

  TreeFile(TreeFile&& other) noexcept;
  TreeFile& operator=(TreeFile&&) = delete;
  TreeFile(const TreeFile&) = delete;
  ~TreeFile();

 private:
  Outcome leave_original(const std::string& hidden, std::error_code error);

  TreeFile(int directory, int file, std::string name)
      : directory_(directory), file_(file), name_(std::move(name)) {}
  int directory_ = -1;
  int file_ = -1;
  std::string name_;
};

}  // namespace vesk::util
