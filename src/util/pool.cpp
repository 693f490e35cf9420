#include "util/pool.hpp"

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace vesk::util {

namespace {
constexpr std::size_t kWorkerStackBytes = std::size_t{64} * 1024 * 1024;

std::once_flag g_pool_once;
std::unique_ptr<tbb::global_control> g_stack_control;
std::unique_ptr<tbb::global_control> g_thread_control;

void ensure_pool(std::size_t threads) {
  std::call_once(g_pool_once, [threads] {
    g_stack_control = std::make_unique<tbb::global_control>(tbb::global_control::thread_stack_size,
                                                            kWorkerStackBytes);
    if (threads != 0) {
      g_thread_control = std::make_unique<tbb::global_control>(
          tbb::global_control::max_allowed_parallelism, threads);
    }
  });
}
}  // namespace

void init_worker_pool(std::size_t threads) { ensure_pool(threads); }

struct TaskGroup::Impl {
  tbb::task_group group;
};

TaskGroup::TaskGroup() : impl_(std::make_unique<Impl>()) { ensure_pool(0); }
TaskGroup::~TaskGroup() { impl_->group.wait(); }

void TaskGroup::run(std::function<void()> task) { impl_->group.run(std::move(task)); }

void TaskGroup::wait() { impl_->group.wait(); }

void run_isolated(FunctionRef<void()> fn) {
  ensure_pool(0);
  tbb::this_task_arena::isolate([&] { fn(); });
}

namespace detail {
void parallel_for_index(std::size_t count, void (*body)(void*, std::size_t), void* context) {
  ensure_pool(0);
  if (count == 0) return;
  // Items are taken in index order, whichever worker is free next: items vary widely in
  // length, and a caller that puts its longest first keeps one from running on alone at the
  // end. Many small items go a run at a time, or the workers would queue on the counter.
  std::atomic<std::size_t> next{0};
  const auto workers = std::min<std::size_t>(
      count, static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()));
  const std::size_t run = std::max<std::size_t>(1, count / (workers * 64));
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, workers, 1),
      [&](const tbb::blocked_range<std::size_t>&) {
        for (std::size_t first = next.fetch_add(run, std::memory_order_relaxed); first < count;
             first = next.fetch_add(run, std::memory_order_relaxed)) {
          const std::size_t last = std::min(count, first + run);
          for (std::size_t i = first; i < last; ++i) body(context, i);
        }
      },
      tbb::simple_partitioner());
}
}  // namespace detail

}  // namespace vesk::util
