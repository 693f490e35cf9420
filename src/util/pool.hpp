#pragma once

#include <cstddef>
#include <span>
#include <type_traits>
#include <vector>

namespace vesk::util {

namespace detail {
// Runs body(i) for every i in [0, count) on the worker pool; returns when all are done.
void parallel_for_index(std::size_t count, void (*body)(void*, std::size_t), void* context);
}  // namespace detail

// Sets up the process-wide worker pool (large worker stacks: parsing and tree walks recurse
// with syntax nesting). `threads` 0 means one worker per logical processor. Call once, early.
void init_worker_pool(std::size_t threads = 0);

// Order-preserving parallel map: result[i] = fn(items[i]). The caller blocks until every item
// is done. Workers must only read shared data and return owned results.
template <typename T, typename Fn>
auto parallel_map(std::span<T> items, Fn&& fn) {
  using R = std::invoke_result_t<Fn&, T&>;
  std::vector<R> results(items.size());
  struct Context {
    std::span<T> items;
    std::remove_reference_t<Fn>* fn;
    std::vector<R>* results;
  } context{items, &fn, &results};
  detail::parallel_for_index(
      items.size(),
      [](void* raw, std::size_t i) {
        auto* c = static_cast<Context*>(raw);
        (*c->results)[i] = (*c->fn)(c->items[i]);
      },
      &context);
  return results;
}

template <typename T, typename Fn>
auto parallel_map(const std::vector<T>& items, Fn&& fn) {
  return parallel_map(std::span<const T>(items), std::forward<Fn>(fn));
}

}  // namespace vesk::util
