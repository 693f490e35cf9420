#pragma once

#include <cstdint>

namespace vesk::util {

// The lowest address of the calling thread's stack, which grows down towards it, or 0 when the
// system does not tell. Recursive code compares it with its own frame's address to stop
// cleanly before the stack runs out, whatever the thread's stack size.
std::uintptr_t stack_low_end();

}  // namespace vesk::util
