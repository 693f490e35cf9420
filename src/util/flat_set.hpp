#pragma once

// An ordered set kept as a sorted vector of distinct elements: compact, iterated in order, and
// united with another set by one merge. Copies share the vector until one of them changes, so
// states that copy their sets far more often than they change them pay for the changes only.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "util/persistent.hpp"

namespace vesk::util {

template <class T>
class FlatSet {
 public:
  using const_iterator = typename std::vector<T>::const_iterator;

  FlatSet() = default;
  FlatSet(std::initializer_list<T> items) { assign(std::vector<T>(items)); }
  // Any order; repeats count once.
  static FlatSet from_unsorted(std::vector<T> items) {
    FlatSet out;
    out.assign(std::move(items));
    return out;
  }

  // Already in order, each once.
  static FlatSet from_sorted(std::vector<T> items) {
    FlatSet out;
    if (!items.empty()) out.items_ = CowBox<std::vector<T>>(std::move(items));
    return out;
  }

  std::size_t size() const { return items().size(); }
  bool empty() const { return items().empty(); }
  const_iterator begin() const { return items().begin(); }
  const_iterator end() const { return items().end(); }
  const std::vector<T>& items() const { return items_ ? *items_ : kNoItems; }

  bool contains(const T& item) const {
    return std::binary_search(items().begin(), items().end(), item);
  }
  // Returns whether the item was added.
  bool insert(T item) {
    const std::vector<T>& now = items();
    auto at = std::lower_bound(now.begin(), now.end(), item);
    if (at != now.end() && !(item < *at)) return false;
    const auto offset = at - now.begin();
    if (!items_) items_ = CowBox<std::vector<T>>(std::vector<T>{});
    std::vector<T>& mine = items_.mut();
    mine.insert(mine.begin() + offset, std::move(item));
    return true;
  }
  bool erase(const T& item) {
    const std::vector<T>& now = items();
    auto at = std::lower_bound(now.begin(), now.end(), item);
    if (at == now.end() || item < *at) return false;
    if (now.size() == 1) {
      clear();
      return true;
    }
    const auto offset = at - now.begin();
    std::vector<T>& mine = items_.mut();
    mine.erase(mine.begin() + offset);
    return true;
  }
  void clear() { items_ = CowBox<std::vector<T>>::empty(); }

  // Adds every item (any order; repeats count once) in one merge, instead of moving the vector
  // once an item; the vector stays shared when none of them is new.
  void insert_all(std::vector<T> added) {
    std::sort(added.begin(), added.end());
    added.erase(std::unique(added.begin(), added.end()), added.end());
    std::erase_if(added, [&](const T& item) { return contains(item); });
    if (added.empty()) return;
    if (empty()) {
      items_ = CowBox<std::vector<T>>(std::move(added));
      return;
    }
    std::vector<T> out;
    out.reserve(size() + added.size());
    std::merge(begin(), end(), std::make_move_iterator(added.begin()),
               std::make_move_iterator(added.end()), std::back_inserter(out));
    items_ = CowBox<std::vector<T>>(std::move(out));
  }
  // Removes every item of `removed` (ascending) in one pass; the vector stays shared when none
  // of them is here.
  void erase_all(const std::vector<T>& removed) {
    if (std::none_of(removed.begin(), removed.end(), [&](const T& item) { return contains(item); }))
      return;
    std::vector<T> out;
    out.reserve(size());
    std::set_difference(begin(), end(), removed.begin(), removed.end(), std::back_inserter(out));
    if (out.empty()) {
      clear();
    } else {
      items_ = CowBox<std::vector<T>>(std::move(out));
    }
  }

  static FlatSet unite(const FlatSet& a, const FlatSet& b) {
    if (b.empty() || a == b) return a;
    if (a.empty()) return b;
    std::vector<T> out;
    out.reserve(a.size() + b.size());
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    FlatSet united;
    united.items_ = CowBox<std::vector<T>>(std::move(out));
    return united;
  }

  // Whether the two sets are copies of one another that neither changed since.
  bool shares_items(const FlatSet& other) const { return items_.same_box(other.items_); }

  friend bool operator==(const FlatSet& a, const FlatSet& b) {
    return a.items_.same_box(b.items_) || a.items() == b.items();
  }

 private:
  // A member rather than a function's static: reading it needs no check that it was made.
  static inline const std::vector<T> kNoItems{};
  void assign(std::vector<T> items) {
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    items_ =
        items.empty() ? CowBox<std::vector<T>>::empty() : CowBox<std::vector<T>>(std::move(items));
  }

  // Shared between copies until one of them changes; none while the set is empty.
  CowBox<std::vector<T>> items_ = CowBox<std::vector<T>>::empty();
};

}  // namespace vesk::util
