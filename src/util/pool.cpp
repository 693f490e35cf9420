#include "util/pool.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/stack.hpp"

namespace vesk::util {

namespace {
constexpr std::size_t kWorkerStackBytes = kThreadStackBytes;

std::once_flag g_pool_once;
std::atomic<bool> g_pool_set{false};
std::atomic<bool> g_work_sizes_pool{false};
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
// for the whole run, so none is started later, when the run may have taken that room. Each task
// sleeps until all have arrived, so that no worker takes two of them.
void start_workers(std::size_t threads) {
  std::mutex mutex;
  std::condition_variable all_arrived;
  std::size_t arrived = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, threads, 1),
      [&](const tbb::blocked_range<std::size_t>&) {
        std::unique_lock lock(mutex);
        if (++arrived == threads) {
          all_arrived.notify_all();
          return;
        }
        all_arrived.wait_until(lock, until, [&] { return arrived == threads; });
      },
      tbb::simple_partitioner());
}

// The whole of a small file of the system's; nothing where it cannot be read.
std::optional<std::string> read_system_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char chunk[512];
  ssize_t got = 0;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, std::size_t(got));
  ::close(fd);
  if (got < 0) return std::nullopt;
  return text;
}

// The whole number at the start of `text`, if it starts with one ("max" does not).
std::optional<std::uint64_t> leading_number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{}) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> number_in_file(const std::string& path) {
  const auto text = read_system_file(path.c_str());
  return text ? leading_number(*text) : std::nullopt;
}

// The threads that exist on the system now: the total after the slash in /proc/loadavg.
std::optional<std::uint64_t> threads_on_system() {
  const auto line = read_system_file("/proc/loadavg");
  if (!line) return std::nullopt;
  const std::size_t slash = line->find('/');
  if (slash == std::string::npos) return std::nullopt;
  return leading_number(std::string_view(*line).substr(slash + 1));
}

// Whether a pids cgroup of this process, or one above it, has no room for `wanted` more.
bool cgroup_lacks_room(std::uint64_t wanted) {
  const auto text = read_system_file("/proc/self/cgroup");
  if (!text) return false;
  // Lines "ID:CONTROLLERS:PATH": the unified hierarchy's names no controllers.
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    if (!controllers.empty() && controllers != "pids") continue;
    const std::string top = controllers.empty() ? "/sys/fs/cgroup" : "/sys/fs/cgroup/pids";
    std::string_view path = line.substr(second + 1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    for (;;) {
      const std::string level = top + std::string(path);
      if (const auto most = number_in_file(level + "/pids.max")) {
        const auto current = number_in_file(level + "/pids.current");
        if (!current || *current + wanted > *most) return true;
      }
      const std::size_t slash = path.rfind('/');
      if (path.empty() || slash == std::string_view::npos) break;
      path = path.substr(0, slash);
    }
  }
  return false;
}

// Whether no limit could keep `count` threads from starting during the run: no address-space
// cap (the stacks and the allocator's memory of each thread count against one), and room under
// every limit on processes for them and as many again that others may start meanwhile. Then
// oneTBB starts its workers when work first comes to them.
bool threads_unlimited(std::size_t count) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return false;
  const std::uint64_t wanted = 2 * std::uint64_t{count} + 16;
  const std::optional<std::uint64_t> threads = threads_on_system();
  if (!threads) return false;
  // The threads of this process's user are among those of the system.
  if (::getrlimit(RLIMIT_NPROC, &limit) != 0) return false;
  if (limit.rlim_cur != RLIM_INFINITY && *threads + wanted > limit.rlim_cur) return false;
  const auto most = number_in_file("/proc/sys/kernel/threads-max");
  if (!most || *threads + wanted > *most) return false;
  return !cgroup_lacks_room(wanted);
}

void ensure_pool(std::size_t threads) {
  std::call_once(g_pool_once, [threads] {
    new (&g_stack_control.control)
        tbb::global_control(tbb::global_control::thread_stack_size, kWorkerStackBytes);
    std::size_t allowed =
        threads != 0 ? threads : static_cast<std::size_t>(tbb::info::default_concurrency());
    // oneTBB ends the process when a worker cannot start (an address-space cap, a limit on
    // processes), and may start one more worker than it uses: where a limit may bind and as
    // many threads as the pool wants cannot all start, everything runs on the calling thread,
    // which starts none; where they can, the workers start at once, while there is room.
    const bool probe = allowed > 1 && !threads_unlimited(allowed);
    if (probe && !threads_start(allowed)) allowed = 1;
    new (&g_thread_control.control)
        tbb::global_control(tbb::global_control::max_allowed_parallelism, allowed);
    if (probe && allowed > 1) start_workers(allowed);
    g_pool_set.store(true, std::memory_order_release);
  });
}
}  // namespace

void init_worker_pool(std::size_t threads) { ensure_pool(threads); }

void let_work_size_pool() { g_work_sizes_pool.store(true, std::memory_order_relaxed); }

void fit_worker_pool(std::size_t threads) {
  if (!g_work_sizes_pool.load(std::memory_order_relaxed)) return;
  if (g_pool_set.load(std::memory_order_acquire)) return;
  const auto machine = static_cast<std::size_t>(tbb::info::default_concurrency());
  ensure_pool(std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(1, machine)));
}

struct TaskGroup::Impl {
  tbb::task_group group;
  // The pool is set up by the first task, not by the group: a run that makes its group early may
  // still size the pool by its work before any task starts.
  std::atomic<bool> ran{false};
};

TaskGroup::TaskGroup() : impl_(std::make_unique<Impl>()) {}
TaskGroup::~TaskGroup() { wait(); }

void TaskGroup::run(std::function<void()> task) {
  if (!impl_->ran.load(std::memory_order_relaxed)) {
    ensure_pool(0);
    impl_->ran.store(true, std::memory_order_relaxed);
  }
  impl_->group.run(std::move(task));
}

void TaskGroup::wait() {
  if (impl_->ran.load(std::memory_order_relaxed)) impl_->group.wait();
}

void run_isolated(FunctionRef<void()> fn) {
  ensure_pool(0);
  tbb::this_task_arena::isolate([&] { fn(); });
}

namespace detail {
void parallel_for_index(std::size_t count, void (*body)(void*, std::size_t), void* context) {
  if (count == 0) return;
  // Before the pool is set up no task runs anywhere: one item runs here, and the run may still
  // size the pool by its work.
  if (count == 1 && !g_pool_set.load(std::memory_order_acquire)) {
    body(context, 0);
    return;
  }
  ensure_pool(0);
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
