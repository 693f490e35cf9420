#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vesk::testing {

// A chain of folders `name/name/...` below `root`, made and removed a folder at a time from
// the one above: its paths may be longer than the system takes in one path.
class DeepFolders {
 public:
  DeepFolders(const std::filesystem::path& root, const std::string& name, int depth)
      : name_(name) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && fd >= 0; ++i) {
      fds_.push_back(fd);
      fd = ::mkdirat(fd, name.c_str(), 0755) == 0
               ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
               : -1;
    }
    deepest_ = fd;
  }
  ~DeepFolders() {
    if (deepest_ >= 0) ::close(deepest_);
    for (auto fd = fds_.rbegin(); fd != fds_.rend(); ++fd) {
      ::unlinkat(*fd, name_.c_str(), AT_REMOVEDIR);
      ::close(*fd);
    }
  }
  DeepFolders(const DeepFolders&) = delete;
  DeepFolders& operator=(const DeepFolders&) = delete;
  // The deepest folder, open; -1 when the chain could not be made.
  int deepest() const { return deepest_; }

 private:
  std::string name_;
  std::vector<int> fds_;
  int deepest_ = -1;
};

}  // namespace vesk::testing
