#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vesk::util {

// A file held open for reading only when it is a regular file. It is opened without blocking,
// so a FIFO or device met at the path (or swapped in after a check) never stalls the run; what
// is found there is judged on the open descriptor.
class RegularFile {
 public:
  enum class Status { Open, NotRegular, Error };

  explicit RegularFile(const std::filesystem::path& path, bool follow_links = true);
  // `name` in the folder `folder` holds open: a file below a deep tree is opened without its
  // whole path, which may be longer than the system takes.
  RegularFile(int folder, const char* name, bool follow_links = true);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  Status status() const { return status_; }
  // Error: the errno value of the failed call.
  int error() const { return error_; }
  // Open: the size on record when it was opened.
  std::uint64_t size() const { return size_; }
  // Reads at most `count` bytes, retrying when a signal interrupts: 0 at the end, -1 with the
  // errno value in error() on failure.
  ssize_t read(char* data, std::size_t count);
  // Appends what is left of the file to `text`: false, with the errno value in error(), on
  // failure.
  bool read_rest(std::string& text);

 private:
  int fd_ = -1;
  Status status_ = Status::Error;
  int error_ = 0;
  std::uint64_t size_ = 0;
};

}  // namespace vesk::util
