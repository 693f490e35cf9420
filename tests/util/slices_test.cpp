#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "util/slices.hpp"

namespace {

using vesk::util::ListSlice;

// A slice as its writer left it: `room` places from its start, the first `filled` of them
// written, and `rest` items that found no room.
struct Written {
  std::size_t room;
  std::size_t filled;
  std::size_t rest;
};

// Lays the slices out as the writers would, closes them up and compares with the items joined
// slice by slice. Items are unique (slice * 100 + position); unwritten room holds -1.
void check_closed_up(const std::vector<Written>& written) {
  std::vector<int> items;
  std::vector<ListSlice<int>> slices;
  std::vector<int> expected;
  std::vector<std::size_t> starts;
  for (std::size_t s = 0; s < written.size(); ++s) {
    ListSlice<int> slice;
    slice.start = items.size();
    slice.filled = written[s].filled;
    for (std::size_t k = 0; k < written[s].room; ++k) {
      items.push_back(k < written[s].filled ? int(s * 100 + k) : -1);
    }
    for (std::size_t k = 0; k < written[s].filled + written[s].rest; ++k) {
      if (k >= written[s].filled) slice.rest.push_back(int(s * 100 + k));
      expected.push_back(int(s * 100 + k));
    }
    slices.push_back(std::move(slice));
  }
  for (std::size_t s = 0, at = 0; s < written.size(); ++s) {
    starts.push_back(at);
    at += written[s].filled + written[s].rest;
  }

  vesk::util::close_up(items, slices);

  EXPECT_EQ(items, expected);
  for (std::size_t s = 0; s < slices.size(); ++s) {
    EXPECT_EQ(slices[s].start, starts[s]) << "slice " << s;
    EXPECT_EQ(slices[s].filled, written[s].filled + written[s].rest) << "slice " << s;
    EXPECT_TRUE(slices[s].rest.empty()) << "slice " << s;
  }
}

TEST(CloseUp, JoinsSlicesInOrderWithinTheList) {
  const std::vector<std::pair<std::string, std::vector<Written>>> cases = {
      {"every slice full", {{3, 3, 0}, {2, 2, 0}}},
      {"short slices move left", {{4, 1, 0}, {3, 3, 0}, {5, 0, 0}, {2, 2, 0}}},
      {"a rest pushes the later slices right", {{2, 2, 3}, {3, 3, 0}, {1, 1, 0}}},
      {"rests and gaps mixed", {{5, 1, 0}, {2, 2, 4}, {6, 2, 0}, {1, 1, 2}, {3, 0, 0}}},
      {"a slice moving left writes its rest over a later one's old place",
       {{4, 1, 6}, {3, 3, 0}, {2, 0, 1}}},
      {"more items than room in all", {{1, 1, 5}, {0, 0, 3}, {2, 2, 0}}},
      {"empty slices", {{0, 0, 0}, {2, 0, 0}, {0, 0, 0}}},
      {"no slices", {}},
  };
  for (const auto& [name, written] : cases) {
    SCOPED_TRACE(name);
    check_closed_up(written);
  }
}

}  // namespace
