/*
 * Opens a path once and takes the file's kind and size from the open descriptor, so both belong to
 * the very file later reads use. The constructor settles the status, reading needs status Open,
 * and the destructor closes the descriptor.
 */
#include "util/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace vesk::util {

RegularFile::RegularFile(const std::filesystem::path& path, bool follow_links)
    : RegularFile(AT_FDCWD, path.c_str(), follow_links) {}

RegularFile::RegularFile(int folder, const char* name, bool follow_links) {
  // Without `follow_links`, a symbolic link as the last component fails the open with ELOOP, so it
  // ends as Error rather than NotRegular.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW);
  fd_ = ::openat(folder, name, flags);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    error_ = errno;
    return;
  }
  if (!S_ISREG(info.st_mode)) {
    status_ = Status::NotRegular;
    return;
  }
  status_ = Status::Open;
  size_ = static_cast<std::uint64_t>(info.st_size);
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

ssize_t RegularFile::read(char* data, std::size_t count) {
  while (true) {
    const ssize_t got = ::read(fd_, data, count);
    if (got >= 0) return got;
    if (errno != EINTR) {
      error_ = errno;
      return -1;
    }
  }
}

bool RegularFile::read_rest(std::string& text) {
  std::array<char, 1 << 16> buffer{};
  while (true) {
    const ssize_t got = read(buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) return true;
    // Whatever was appended stays in `text` if a later read fails.
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace vesk::util
