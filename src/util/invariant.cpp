/*
 * Writes a fatal message to standard error, ignoring write failures, and exits without running
 * cleanup handlers.
 */
#include "util/invariant.hpp"

#include <unistd.h>

#include <cstdlib>

#include "util/file_write.hpp"

namespace vesk::util {

void internal_failure(std::string_view message) {
  (void)write_all(STDERR_FILENO, message);
  (void)write_all(STDERR_FILENO, "\n");
  std::_Exit(101);
}

}  // namespace vesk::util
