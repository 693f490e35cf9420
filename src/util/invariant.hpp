#pragma once

#include <string_view>

namespace vesk::util {

// Ends the process: the message on standard error, exit code 101. Only for violated
// internal invariants, which no ordinary input reaches.
[[noreturn]] void internal_failure(std::string_view message);

}  // namespace vesk::util

#define VESK_ASSERT(condition, message)                        \
  do {                                                         \
    if (!(condition)) ::vesk::util::internal_failure(message); \
  } while (false)
