#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <vector>

namespace vesk::util {

// One writer's part of a list that several fill at once, each in a slice of room set aside for
// it: `filled` items from `start`, then those that found no room left (`rest`).
template <typename T>
struct ListSlice {
  std::size_t start = 0;
  std::size_t filled = 0;
  std::vector<T> rest;
};

// Lays the slices' items out back to back in slice order, each slice's rest after its items,
// inside `items` itself: a second list would double the memory at the moment it is largest.
// `items` ends with exactly the items of the slices; each slice then starts where its items
// are now and holds its rest too. Slices are in the order of their `start`s and do not overlap;
// `slice_of` gives the slice of each element of `parts`.
template <typename T, typename Parts, typename Project = std::identity>
void close_up(std::vector<T>& items, Parts& parts, Project slice_of = {}) {
  const auto slice_at = [&](std::size_t i) -> ListSlice<T>& {
    return std::invoke(slice_of, parts[i]);
  };
  const std::size_t count = std::size(parts);
  std::vector<std::size_t> targets;
  targets.reserve(count);
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    targets.push_back(total);
    total += slice_at(i).filled + slice_at(i).rest.size();
  }
  if (total > items.size()) items.resize(total);
  const auto at = [&](std::size_t index) {
    return items.begin() + static_cast<std::ptrdiff_t>(index);
  };
  // Slices that move left go first, in order; then, from the last slice back, those that move
  // right and every rest. Each range written then lies past the items still to be moved and
  // before the slices already in place.
  for (std::size_t i = 0; i < count; ++i) {
    const auto& slice = slice_at(i);
    if (targets[i] < slice.start) {
      std::move(at(slice.start), at(slice.start + slice.filled), at(targets[i]));
    }
  }
  for (std::size_t i = count; i-- > 0;) {
    auto& slice = slice_at(i);
    if (targets[i] > slice.start) {
      std::move_backward(at(slice.start), at(slice.start + slice.filled),
                         at(targets[i] + slice.filled));
    }
    std::move(slice.rest.begin(), slice.rest.end(), at(targets[i] + slice.filled));
    slice.start = targets[i];
    slice.filled += slice.rest.size();
    slice.rest = std::vector<T>();
  }
  items.erase(at(total), items.end());
}

}  // namespace vesk::util
