#pragma once

#include <cstddef>

namespace vesk::util {

// Maps the whole pages inside [data, data + size) in one call, for memory about to be written
// all over: one system call instead of one page fault per page. Advisory; does nothing where
// the system cannot.
void prefault(void* data, std::size_t size);

}  // namespace vesk::util
