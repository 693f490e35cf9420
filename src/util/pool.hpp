#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "util/function_ref.hpp"

namespace vesk::util {

namespace detail {
// Runs body(i) for every i in [0, count) on the worker pool; returns when all are done.
void parallel_for_index(std::size_t count, void (*body)(void*, std::size_t), void* context);
}  // namespace detail

// Sets up the process-wide worker pool (large worker stacks: parsing and tree walks recurse
// with syntax nesting). `threads` 0 means one worker per logical processor. Call once, early.
void init_worker_pool(std::size_t threads = 0);

// For an executable that runs one command: from now on `fit_worker_pool` may set the pool up
// smaller than the machine.
void let_work_size_pool();
// Sets the pool up with `threads` threads (at least one, at most one per logical processor)
// where `let_work_size_pool` was called and nothing has set the pool up yet: a run that knows
// how little work it has starts no thread it has no work for.
void fit_worker_pool(std::size_t threads);

// Runs fn(i) for every i in [0, count) on the worker pool; returns when all are done. Workers
// claim runs of items in index order. A thread that waits for the loop works only on its items
// meanwhile, never on a task from outside it (an item of a loop it is nested in, say).
template <typename Fn>
void parallel_for(std::size_t count, Fn&& fn) {
  struct Context {
    std::remove_reference_t<Fn>* fn;
  } context{&fn};
  detail::parallel_for_index(
      count, [](void* raw, std::size_t i) { (*static_cast<Context*>(raw)->fn)(i); }, &context);
}

namespace detail {
// std::vector<bool> packs its elements into shared words: workers writing neighbouring results
// would race.
template <typename Fn, typename Arg>
concept MapsToOwnWords = !std::is_same_v<std::remove_cv_t<std::invoke_result_t<Fn&, Arg>>, bool>;
}  // namespace detail

// Order-preserving parallel map: result[i] = fn(items[i]). The caller blocks until every item
// is done. Workers must only read shared data and return owned results. A bool result is
// refused (use parallel_for_each for side effects).
template <typename T, detail::MapsToOwnWords<T&> Fn>
auto parallel_map(std::span<T> items, Fn&& fn) {
  std::vector<std::invoke_result_t<Fn&, T&>> results(items.size());
  parallel_for(items.size(), [&](std::size_t i) { results[i] = fn(items[i]); });
  return results;
}

template <typename T, detail::MapsToOwnWords<const T&> Fn>
auto parallel_map(const std::vector<T>& items, Fn&& fn) {
  return parallel_map(std::span<const T>(items), std::forward<Fn>(fn));
}

// Runs fn(item) for every item on the worker pool; each call may change its own item only.
template <typename T, typename Fn>
void parallel_for_each(std::vector<T>& items, Fn&& fn) {
  parallel_for(items.size(), [&](std::size_t i) { fn(items[i]); });
}

// Runs every function on the worker pool; returns when all are done.
template <typename... Fn>
void parallel_invoke(Fn&&... fns) {
  std::function<void()> tasks[] = {std::function<void()>(std::forward<Fn>(fns))...};
  parallel_for(sizeof...(Fn), [&](std::size_t i) { tasks[i](); });
}

// Runs fn; a wait for the pool inside it works only on tasks that fn started. For parallel work
// under a once-flag or a lock that waits on a task group: a task taken from outside while waiting
// could ask for it again on the same thread. (The loops above are isolated so already.)
void run_isolated(FunctionRef<void()> fn);

// Tasks that may start further tasks of the same group while they run, on the worker pool.
class TaskGroup {
 public:
  TaskGroup();
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void run(std::function<void()> task);
  // Returns when every task run so far, and every task they ran, is done; this thread works on
  // them meanwhile.
  void wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Destroys the elements of `items` on the worker pool and leaves it empty. For large results
// whose freeing would otherwise be a serial stretch at the end of a run; the elements must not
// share state that is released without synchronisation.
template <typename T>
void parallel_clear(std::vector<T>& items) {
  parallel_for(items.size(), [&](std::size_t i) { T discarded = std::move(items[i]); });
  items.clear();
}

}  // namespace vesk::util
