#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::util {

// The stack of every thread that runs analysis work: the program's own and the pool's workers
// (a thread waiting for a parallel loop runs its items). The deepest input the parser accepts
// takes 2.7 MiB through every stage of every command; the sanitizers' frames are several times
// larger. Reserved, not committed: each thread costs this much address space, which an
// address-space cap counts.
#ifdef VESK_SANITIZED
inline constexpr std::size_t kThreadStackBytes = std::size_t{64} << 20;
#else
inline constexpr std::size_t kThreadStackBytes = std::size_t{16} << 20;
#endif

// The lowest address of the calling thread's stack, which grows down towards it, or 0 when the
// system does not tell. Recursive code compares it with its own frame's address to stop
// cleanly before the stack runs out, whatever the thread's stack size.
std::uintptr_t stack_low_end();

}  // namespace vesk::util
