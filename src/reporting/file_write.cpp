/*
 * Replaces a file's contents through a temporary file and a rename, using POSIX calls directly.
 * Staging resolves the target, fills and flushes the temporary file and closes it, so a
 * StagedWrite carries only two paths and no open descriptor. Each staged write then goes to either
 * commit_write or discard_write; replace_file runs staging and commit back to back.
 */
#include "reporting/file_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

namespace vesk::reporting {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

Result<Unit, std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_err(last_error());
    }
    // write may accept fewer bytes than asked: if it takes 4096 of 10000, the loop goes on with
    // the remaining 5904.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Unit{};
}

// Makes a completed rename durable; a failure here does not undo the replacement.
void sync_directory(const fs::path& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<StagedWrite, std::error_code> stage_write(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  StagedWrite staged;
  std::optional<mode_t> mode;
  if (fs::exists(path, ec)) {
    staged.target = fs::canonical(path, ec);
    if (ec) return make_err(ec);
    struct stat st {};
    if (::stat(staged.target.c_str(), &st) != 0) return make_err(last_error());
    // Keeps the permission, set-id and sticky bits and drops the file type, so 0100644 becomes
    // 0644.
    mode = st.st_mode & 07777;
  } else {
    staged.target = fs::absolute(path, ec);
    if (ec) return make_err(ec);
  }
  // rename cannot cross file systems, so the temporary file has to share the target's directory.
  const fs::path directory = staged.target.parent_path();
  const std::string base = staged.target.filename().string();

  int fd = -1;
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    staged.temporary = directory / fmt::format(".{}.vesk-{}-{}.tmp", base, ::getpid(), attempt);
    // 0666 lets the umask decide for a file that did not exist before.
    fd = ::open(staged.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name already taken leads to another try, with suffixes 0 to 100; any other error ends
    // staging at once.
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) return make_err(last_error());
  }

  // The error arrives by value, so errno has been read before close and unlink can overwrite it.
  auto fail = [&](std::error_code error) -> Result<StagedWrite, std::error_code> {
    ::close(fd);
    ::unlink(staged.temporary.c_str());
    return make_err(error);
  };
  if (auto written = write_all(fd, bytes); !written.ok()) return fail(written.error());
  if (mode && ::fchmod(fd, *mode) != 0) return fail(last_error());
  // Flushing after fchmod covers the mode as well as the data before any rename.
  if (::fsync(fd) != 0) return fail(last_error());
  if (::close(fd) != 0) {
    ::unlink(staged.temporary.c_str());
    return make_err(last_error());
  }
  return staged;
}

Result<Unit, std::error_code> commit_write(const StagedWrite& staged) {
  if (::rename(staged.temporary.c_str(), staged.target.c_str()) != 0) {
    std::error_code error = last_error();
    ::unlink(staged.temporary.c_str());
    return make_err(error);
  }
  sync_directory(staged.target.parent_path());
  return Unit{};
}

void discard_write(const StagedWrite& staged) noexcept { ::unlink(staged.temporary.c_str()); }

Result<Unit, std::error_code> replace_file(const fs::path& path, std::string_view bytes) {
  auto staged = stage_write(path, bytes);
  if (!staged.ok()) return make_err(staged.error());
  return commit_write(staged.value());
}

}  // namespace vesk::reporting
