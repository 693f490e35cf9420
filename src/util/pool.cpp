#include "util/pool.hpp"

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <memory>
#include <mutex>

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

namespace detail {
void parallel_for_index(std::size_t count, void (*body)(void*, std::size_t), void* context) {
  ensure_pool(0);
  if (count == 0) return;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t i = range.begin(); i != range.end(); ++i) body(context, i);
                    },
                    tbb::simple_partitioner());
}
}  // namespace detail

}  // namespace vesk::util
