#include "util/invariant.hpp"

#include <cstdio>
#include <cstdlib>

namespace vesk::util {

void internal_failure(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace vesk::util
