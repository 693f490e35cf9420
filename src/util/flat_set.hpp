#pragma once

// An ordered set kept as a sorted vector of distinct elements: compact, iterated in order, and
// united with another set by one merge.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace vesk::util {

template <class T>
class FlatSet {
 public:
  using const_iterator = typename std::vector<T>::const_iterator;

  FlatSet() = default;
  FlatSet(std::initializer_list<T> items) : items_(items) { normalise(); }
  // Any order; repeats count once.
  static FlatSet from_unsorted(std::vector<T> items) {
    FlatSet out;
    out.items_ = std::move(items);
    out.normalise();
    return out;
  }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  const std::vector<T>& items() const { return items_; }

  bool contains(const T& item) const {
    return std::binary_search(items_.begin(), items_.end(), item);
  }
  // Returns whether the item was added.
  bool insert(T item) {
    auto at = std::lower_bound(items_.begin(), items_.end(), item);
    if (at != items_.end() && !(item < *at)) return false;
    items_.insert(at, std::move(item));
    return true;
  }
  bool erase(const T& item) {
    auto at = std::lower_bound(items_.begin(), items_.end(), item);
    if (at == items_.end() || item < *at) return false;
    items_.erase(at);
    return true;
  }
  void clear() { items_.clear(); }

  static FlatSet unite(const FlatSet& a, const FlatSet& b) {
    if (b.items_.empty() || a.items_ == b.items_) return a;
    if (a.items_.empty()) return b;
    FlatSet out;
    out.items_.reserve(a.size() + b.size());
    std::set_union(a.items_.begin(), a.items_.end(), b.items_.begin(), b.items_.end(),
                   std::back_inserter(out.items_));
    return out;
  }

  bool operator==(const FlatSet&) const = default;

 private:
  void normalise() {
    std::sort(items_.begin(), items_.end());
    items_.erase(std::unique(items_.begin(), items_.end()), items_.end());
  }

  std::vector<T> items_;
};

}  // namespace vesk::util
