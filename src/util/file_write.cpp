#include "util/file_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "util/regular_file.hpp"

namespace vesk::util {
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

// The standard output or error descriptor that is open on the file `st` describes, if any.
// Replacing that file would leave the report in an unlinked inode, writing it through a
// descriptor of its own would let the report overwrite it, and a socket cannot be opened.
int standard_descriptor_of(const struct stat& st) {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    struct stat open {};
    if (::fstat(fd, &open) == 0 && open.st_dev == st.st_dev && open.st_ino == st.st_ino) return fd;
  }
  return -1;
}

// The replaced file's owner, where the process may give it (a user can only choose a group of
// its own), then its permission bits, which a change of owner may have cleared.
Result<Unit, std::error_code> take_owner_and_mode(int fd, const struct stat& st) {
  if (::fchown(fd, st.st_uid, st.st_gid) != 0)
    (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  if (::fchmod(fd, st.st_mode & 07777) != 0) return make_err(last_error());
  return Unit{};
}

}  // namespace

Result<StagedWrite, std::error_code> stage_write(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  StagedWrite staged;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return make_err(last_error());
  if (exists) {
    if (const int fd = standard_descriptor_of(st); fd >= 0) {
      staged.mode = StagedWrite::Mode::Descriptor;
      staged.target = path;
      staged.descriptor = fd;
      staged.bytes = bytes;
      return staged;
    }
    if (!S_ISREG(st.st_mode)) {
      staged.mode = StagedWrite::Mode::InPlace;
      staged.target = path;
      staged.bytes = bytes;
      return staged;
    }
    staged.target = fs::canonical(path, ec);
    if (ec) return make_err(ec);
  } else {
    staged.target = fs::absolute(path, ec);
    if (ec) return make_err(ec);
  }
  const fs::path directory = staged.target.parent_path();
  const std::string base = staged.target.filename().string();

  int fd = -1;
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    staged.temporary = directory / fmt::format(".{}.vesk-{}-{}.tmp", base, ::getpid(), attempt);
    // 0666 lets the umask decide for a file that did not exist before.
    fd = ::open(staged.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) return make_err(last_error());
  }

  auto fail = [&](std::error_code error) -> Result<StagedWrite, std::error_code> {
    ::close(fd);
    ::unlink(staged.temporary.c_str());
    return make_err(error);
  };
  if (auto written = write_all(fd, bytes); !written.ok()) return fail(written.error());
  if (exists) {
    if (auto taken = take_owner_and_mode(fd, st); !taken.ok()) return fail(taken.error());
  }
  if (::fsync(fd) != 0) return fail(last_error());
  if (::close(fd) != 0) {
    ::unlink(staged.temporary.c_str());
    return make_err(last_error());
  }
  return staged;
}

Result<Unit, std::error_code> commit_write(const StagedWrite& staged) {
  switch (staged.mode) {
    case StagedWrite::Mode::Descriptor: return write_all(staged.descriptor, staged.bytes);
    case StagedWrite::Mode::InPlace: {
      // Blocks on a FIFO until it has a reader, as any writer of a named pipe does.
      const int fd = ::open(staged.target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return make_err(last_error());
      auto written = write_all(fd, staged.bytes);
      if (::close(fd) != 0 && written.ok()) return make_err(last_error());
      return written;
    }
    case StagedWrite::Mode::Rename: break;
  }
  if (::rename(staged.temporary.c_str(), staged.target.c_str()) != 0) {
    std::error_code error = last_error();
    ::unlink(staged.temporary.c_str());
    return make_err(error);
  }
  sync_directory(staged.target.parent_path());
  return Unit{};
}

void discard_write(const StagedWrite& staged) noexcept {
  if (staged.mode == StagedWrite::Mode::Rename) ::unlink(staged.temporary.c_str());
}

Result<bool, std::error_code> file_holds(const fs::path& path, std::string_view bytes) {
  RegularFile file(path);
  switch (file.status()) {
    case RegularFile::Status::NotRegular: return false;
    case RegularFile::Status::Error:
      if (file.error() == ENOENT || file.error() == ENOTDIR) return false;
      return make_err(std::error_code(file.error(), std::generic_category()));
    case RegularFile::Status::Open: break;
  }
  if (file.size() != bytes.size()) return false;
  std::array<char, 65536> buffer{};
  std::string_view rest = bytes;
  while (true) {
    const ssize_t got = file.read(buffer.data(), buffer.size());
    if (got < 0) return make_err(std::error_code(file.error(), std::generic_category()));
    if (got == 0) return rest.empty();
    const auto n = static_cast<std::size_t>(got);
    // A file that grows while it is read does not hold the bytes either.
    if (n > rest.size() || rest.substr(0, n) != std::string_view(buffer.data(), n)) return false;
    rest.remove_prefix(n);
  }
}

Result<Unit, std::error_code> replace_file(const fs::path& path, std::string_view bytes) {
  auto staged = stage_write(path, bytes);
  if (!staged.ok()) return make_err(staged.error());
  return commit_write(staged.value());
}

}  // namespace vesk::util
