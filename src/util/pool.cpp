#include "util/pool.hpp"

#include <pthread.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "util/stack.hpp"

namespace vesk::util {

namespace {
constexpr std::size_t kWorkerStackBytes = kThreadStackBytes;

std::once_flag g_pool_once;
// Never destroyed: at exit the limits would go back to oneTBB's defaults, and a raised limit
// wakes workers, which may not start where the pool chose to run without them. Built in static
// storage rather than on the heap, so that nothing is left allocated at exit either.
union KeptControl {
  KeptControl() {}
  ~KeptControl() {}
  tbb::global_control control;
};
KeptControl g_stack_control;
KeptControl g_thread_control;

// Threads held until the gate opens, so that all of them exist at once.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
};

void* wait_at_gate(void* raw) {
  auto* gate = static_cast<Gate*>(raw);
  std::unique_lock lock(gate->mutex);
  gate->opened.wait(lock, [gate] { return gate->open; });
  return nullptr;
}

// What a thread may take of the address space beyond its stack: the allocator gives each
// thread memory of its own, in 32 MiB segments mapped with as much again to align them.
constexpr std::size_t kWorkerHeapRoomBytes = std::size_t{64} << 20;

// Whether `count` threads with a worker's stack and room for what it allocates can exist at
// once.
bool threads_start(std::size_t count) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  std::vector<pthread_t> started;
  Gate gate;
  if (pthread_attr_setstacksize(&attr, kWorkerStackBytes + kWorkerHeapRoomBytes) == 0) {
    started.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      pthread_t thread;
      if (pthread_create(&thread, &attr, wait_at_gate, &gate) != 0) break;
      started.push_back(thread);
    }
  }
  pthread_attr_destroy(&attr);
  {
    const std::lock_guard lock(gate.mutex);
    gate.open = true;
  }
  gate.opened.notify_all();
  for (pthread_t thread : started) pthread_join(thread, nullptr);
  return started.size() == count;
}

// Has oneTBB start its workers now, while the room the probe found is still free: they stay
// for the whole run, so none is started later, when the run may have taken that room.
void start_workers(std::size_t threads) {
  std::atomic<std::size_t> arrived{0};
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, threads, 1),
      [&](const tbb::blocked_range<std::size_t>&) {
        arrived.fetch_add(1, std::memory_order_relaxed);
        while (arrived.load(std::memory_order_relaxed) < threads &&
               std::chrono::steady_clock::now() < until) {
          std::this_thread::yield();
        }
      },
      tbb::simple_partitioner());
}

void ensure_pool(std::size_t threads) {
  std::call_once(g_pool_once, [threads] {
    new (&g_stack_control.control)
        tbb::global_control(tbb::global_control::thread_stack_size, kWorkerStackBytes);
    std::size_t allowed =
        threads != 0 ? threads : static_cast<std::size_t>(tbb::info::default_concurrency());
    // oneTBB ends the process when a worker cannot start (an address-space cap, a limit on
    // processes), and may start one more worker than it uses: when as many threads as the pool
    // wants cannot all start, everything runs on the calling thread, which starts none.
    if (allowed > 1 && !threads_start(allowed)) allowed = 1;
    new (&g_thread_control.control)
        tbb::global_control(tbb::global_control::max_allowed_parallelism, allowed);
    if (allowed > 1) start_workers(allowed);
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
  // A worker waiting here for items that others still run takes up only this loop's tasks: an
  // unstarted task of a loop it is nested in would claim every remaining item of that loop on
  // top of the item that waits, and so hold it up to the end.
  tbb::this_task_arena::isolate([&] {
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
  });
}
}  // namespace detail

}  // namespace vesk::util
