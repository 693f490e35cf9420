#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "util/invariant.hpp"

namespace vesk::util {

// One value per place of an order, handed in from several threads in any order (what is made
// of each scene as the semantic stage finishes it), and taken in that order once every place
// has its value.
template <typename T>
class ByPlace {
 public:
  void put(std::size_t place, T value) {
    const std::lock_guard lock(mutex_);
    if (slots_.size() <= place) slots_.resize(place + 1);
    slots_[place] = std::move(value);
  }

  // Every value in place order, once no `put` can come any more; `missing` is the failure
  // when a place below the last has none.
  std::vector<T> take(std::string_view missing) {
    const std::lock_guard lock(mutex_);
    std::vector<T> out;
    out.reserve(slots_.size());
    for (std::optional<T>& slot : slots_) {
      VESK_ASSERT(slot.has_value(), missing);
      out.push_back(std::move(*slot));
    }
    slots_.clear();
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::optional<T>> slots_;
};

}  // namespace vesk::util
