#include "util/text_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "util/unicode.hpp"

namespace vesk::util {

Result<std::string, std::error_code> read_text_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_err(std::error_code(errno, std::system_category()));
  std::string text;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return make_err(std::error_code(error, std::system_category()));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!is_valid_utf8(text)) return make_err(std::make_error_code(std::errc::illegal_byte_sequence));
  return text;
}

}  // namespace vesk::util
