#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <numeric>
#include <vector>

#include "util/pool.hpp"

namespace {

// Results of neighbouring items would share a word of std::vector<bool>; the map refuses them.
template <typename Fn>
concept Maps = requires(const std::vector<int>& items, Fn fn) {
  vesk::util::parallel_map(items, fn);
};
static_assert(Maps<int (*)(const int&)>);
static_assert(!Maps<bool (*)(const int&)>);

// Outer tasks all ask for one table that the first of them fills in parallel under a once-flag.
// A worker waiting on that fill must not take up another outer task: on the same thread it would
// enter the once-flag again and never return.
TEST(Pool, IsolatedWorkUnderAOnceFlagFinishes) {
  for (int round = 0; round < 100; ++round) {
    std::once_flag once;
    std::vector<std::size_t> table;
    std::atomic<std::size_t> readers{0};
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
    EXPECT_EQ(readers.load(), 64u);
  }
}

}  // namespace
