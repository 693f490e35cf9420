#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "util/pool.hpp"

namespace {

// Runs fn on a thread of its own. A pool that deadlocks would hang the whole suite: past the
// limit the test fails and the process ends, since the stuck thread cannot be joined.
void finishes_in_time(const std::function<void()>& fn) {
  std::packaged_task<void()> task(fn);
  std::future<void> done = task.get_future();
  std::thread(std::move(task)).detach();
  if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "the pool did not finish within two minutes";
    std::fflush(stdout);
    std::_Exit(1);
  }
  done.get();
}

// Results of neighbouring items would share a word of std::vector<bool>; the map refuses them.
template <typename Fn>
concept Maps = requires(const std::vector<int>& items, Fn fn) {
  vesk::util::parallel_map(items, fn);
};
static_assert(Maps<int (*)(const int&)>);
static_assert(!Maps<bool (*)(const int&)>);

// Each worker claims the next run of items in index order: what one thread runs is a rising
// sequence of whole runs, and many small items must go more than one at a time, so every
// boundary between the runs of different threads falls on a multiple of a common length.
TEST(Pool, WorkersClaimRunsOfItemsInIndexOrder) {
  for (const std::size_t count : {std::size_t{1}, std::size_t{7}, std::size_t{1000},
                                  std::size_t{300007}}) {
    SCOPED_TRACE(count);
    std::vector<std::thread::id> thread(count);
    std::vector<std::uint64_t> turn(count);  // the item's place among its thread's items
    std::vector<std::atomic<int>> runs_of(count);
    finishes_in_time([&] {
      static thread_local std::uint64_t turns = 0;
      vesk::util::parallel_for(count, [&](std::size_t i) {
        thread[i] = std::this_thread::get_id();
        turn[i] = turns++;
        ++runs_of[i];
      });
    });
    ASSERT_TRUE(std::all_of(runs_of.begin(), runs_of.end(), [](const auto& n) { return n == 1; }));
    std::map<std::thread::id, std::vector<std::size_t>> by_thread;
    for (std::size_t i = 0; i < count; ++i) by_thread[thread[i]].push_back(i);
    std::vector<std::pair<std::size_t, std::size_t>> runs;  // [first, last)
    for (auto& [id, items] : by_thread) {
      std::sort(items.begin(), items.end(),
                [&](std::size_t a, std::size_t b) { return turn[a] < turn[b]; });
      ASSERT_TRUE(std::is_sorted(items.begin(), items.end())) << "a thread went back";
      for (std::size_t k = 0; k < items.size(); ++k) {
        if (k == 0 || items[k] != items[k - 1] + 1) runs.push_back({items[k], items[k]});
        runs.back().second = items[k] + 1;
      }
    }
    // A thread's neighbouring claims merge above, and a thread that others never overtook may
    // hold many, so the claim length shows only as a divisor of every boundary between runs.
    std::size_t length = 0;
    for (const auto& [first, last] : runs) {
      if (first != 0) length = std::gcd(length, first);
      if (last != count) length = std::gcd(length, last);
    }
    if (length == 0) length = count;
    // An odd count: halving the range, as a splitting partitioner does, leaves boundaries that
    // share no divisor.
    if (count >= 300007) {
      EXPECT_GT(length, 1u) << "many small items went one at a time or in uneven runs";
    }
  }
}

// A worker waiting for a nested loop to finish must not start another item of the loop (or
// task of the group) it is nested in: that item would run on top of the waiting one and hold
// it, and everything waiting on it, until the item is done.
thread_local int g_outer_items_on_this_thread = 0;

TEST(Pool, AWorkerWaitingInANestedLoopStartsNoOuterItem) {
  std::atomic<int> stacked{0};
  const auto outer_item = [&] {
    if (g_outer_items_on_this_thread++ > 0) ++stacked;
    vesk::util::parallel_for(16, [](std::size_t) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
      while (std::chrono::steady_clock::now() < until) {
      }
    });
    --g_outer_items_on_this_thread;
  };
  const std::function<void()> outer_kinds[] = {
      [&] { vesk::util::parallel_for(256, [&](std::size_t) { outer_item(); }); },
      [&] {
        vesk::util::TaskGroup group;
        for (int i = 0; i < 256; ++i) group.run(outer_item);
        group.wait();
      },
  };
  for (const auto& outer : outer_kinds) {
    finishes_in_time([&] {
      for (int round = 0; round < 8; ++round) outer();
    });
  }
  EXPECT_EQ(stacked.load(), 0);
}

// Outer tasks all ask for one table that the first of them fills in parallel under a once-flag.
// A worker waiting on that fill must not take up another outer task: on the same thread it would
// enter the once-flag again and never return.
TEST(Pool, IsolatedWorkUnderAOnceFlagFinishes) {
  std::atomic<std::size_t> readers{0};
  finishes_in_time([&] {
    for (int round = 0; round < 100; ++round) {
      std::once_flag once;
      std::vector<std::size_t> table;
      vesk::util::TaskGroup outer;
      for (int task = 0; task < 64; ++task) {
        outer.run([&] {
          std::call_once(once, [&] {
            std::vector<std::size_t> items(4096);
            std::iota(items.begin(), items.end(), std::size_t{0});
            vesk::util::run_isolated([&] {
              table = vesk::util::parallel_map(items, [](std::size_t i) { return i * 2; });
            });
          });
          if (table.size() == 4096 && table[4095] == 8190) ++readers;
        });
      }
      outer.wait();
    }
  });
  EXPECT_EQ(readers.load(), 6400u);
}

}  // namespace
