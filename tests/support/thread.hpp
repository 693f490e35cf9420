#pragma once

// Runs test code on a thread with a stack of a chosen size: to see that deep inputs stop cleanly
// on a small stack, or that nothing recurses per statement.

#include <pthread.h>

#include <cstddef>
#include <functional>

#include <gtest/gtest.h>

namespace vesk::testing {

// Runs `body` on a thread of its own with the given stack size and waits for it.
inline void on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack_bytes), 0);
  pthread_t thread;
  auto run = [](void* raw) -> void* {
    (*static_cast<const std::function<void()>*>(raw))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

}  // namespace vesk::testing
