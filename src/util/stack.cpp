/*
 * Asks pthreads for the calling thread's stack bounds and gives the low address, or 0 when either
 * query fails.
 */
#include "util/stack.hpp"

#include <pthread.h>

#include <cstddef>

namespace vesk::util {

std::uintptr_t stack_low_end() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  void* low = nullptr;
  std::size_t size = 0;
  const int status = pthread_attr_getstack(&attributes, &low, &size);
  pthread_attr_destroy(&attributes);
  return status == 0 ? reinterpret_cast<std::uintptr_t>(low) : 0;
}

}  // namespace vesk::util
