#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "util/result.hpp"

namespace vesk::util {

// Replacing a regular file the user owns (a fixed source, a baseline) must never leave it half
// written: the new bytes go to a temporary file in the same directory, are flushed to disk, take
// the original's owner (where the process may) and permission bits, and only then replace the
// original by a rename, so the file gets a new inode. Anything else is written in place: a
// device, a FIFO or a terminal stays what it is, and a file that is this process's standard
// output or error is written through that descriptor, ahead of the report. Staging and
// committing are separate so that several files can be prepared before any is replaced.
struct StagedWrite {
  enum class Mode { Rename, InPlace, Descriptor };
  Mode mode = Mode::Rename;
  std::filesystem::path target;     // the canonical path that the rename replaces
  std::filesystem::path temporary;  // Rename: the prepared file next to the target
  std::string bytes;                // InPlace, Descriptor: what commit writes
  int descriptor = -1;              // Descriptor: the standard descriptor to write through
};

// Prepares the write of `bytes` to `path`. A regular file (behind any symbolic links) or a
// missing one gets a temporary file beside it; a missing `path` is created with default
// permissions. On failure nothing is left behind.
Result<StagedWrite, std::error_code> stage_write(const std::filesystem::path& path,
                                                 std::string_view bytes);

// Renames the prepared file over its target, or writes in place; on failure a temporary file
// is removed.
Result<Unit, std::error_code> commit_write(const StagedWrite& staged);

// Removes a prepared file that will not be committed.
void discard_write(const StagedWrite& staged) noexcept;

// Whether the regular file at `path` (behind any symbolic links) holds exactly `bytes`, judged on
// its content: a file that is missing or no longer regular does not. Fails with the operating
// system's error when it cannot be read.
Result<bool, std::error_code> file_holds(const std::filesystem::path& path,
                                         std::string_view bytes);

// Stage and commit one file.
Result<Unit, std::error_code> replace_file(const std::filesystem::path& path,
                                           std::string_view bytes);

}  // namespace vesk::util
