/*
 * Tests that ByPlace gives values back by place rather than by arrival, and that a gap in the
 * places ends the process.
 */
#include "util/by_place.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vesk::util {
namespace {

// Places come from several threads, last first; a value that only moves is taken in place order.
TEST(ByPlace, TakesInPlaceOrderWhateverOrderTheyCameIn) {
  ByPlace<std::unique_ptr<std::string>> values;
  std::vector<std::thread> threads;
  // The test comes before the decrement, so the unsigned counter runs from 7 down to 0 without
  // wrapping in the body.
  for (std::size_t place = 8; place-- > 0;) {
    threads.emplace_back(
        [&values, place] { values.put(place, std::make_unique<std::string>(std::to_string(place))); });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> taken;
  for (const auto& value : values.take("missing")) taken.push_back(*value);
  EXPECT_EQ(taken, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7"}));
  // The first take emptied the container, and an empty one has no gap to report.
  EXPECT_TRUE(values.take("missing").empty());
}

TEST(ByPlace, APlaceWithoutItsValueIsAnInternalFailure) {
  EXPECT_EXIT(
      {
        ByPlace<int> values;
        values.put(0, 1);
        values.put(2, 3);
        (void)values.take("a scene without its entry");
      },
      ::testing::ExitedWithCode(101), "a scene without its entry");
}

}  // namespace
}  // namespace vesk::util
