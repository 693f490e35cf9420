#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "util/result.hpp"

namespace vesk::reporting {

// Replacing a file the user owns (a fixed source, a baseline) must never leave it half written:
// the new bytes go to a temporary file in the same directory, are flushed to disk, take the
// original's permission bits, and only then replace the original by a rename. Staging and
// committing are separate so that several files can be prepared before any is replaced.
struct StagedWrite {
  std::filesystem::path target;     // the canonical path that the rename replaces
  std::filesystem::path temporary;  // the prepared file next to it
};

// Writes `bytes` to a new temporary file beside `path` (beside its canonical path when it
// exists, so a symbolic link keeps pointing at the replaced file). A missing `path` is created
// with default permissions. On failure nothing is left behind.
Result<StagedWrite, std::error_code> stage_write(const std::filesystem::path& path,
                                                 std::string_view bytes);

// Renames the prepared file over its target; on failure the temporary file is removed.
Result<Unit, std::error_code> commit_write(const StagedWrite& staged);

// Removes a prepared file that will not be committed.
void discard_write(const StagedWrite& staged) noexcept;

// Stage and commit one file.
Result<Unit, std::error_code> replace_file(const std::filesystem::path& path,
                                           std::string_view bytes);

}  // namespace vesk::reporting
