#pragma once

// Values with structural sharing, for states that are copied far more often than changed: a
// copy-on-write box, a persistent ordered map and a persistent list. Copying any is O(1); changing
// a copy copies only what it changes (one box, or one root-to-leaf path of the map), so memory
// grows with what changes, not with how often the whole is copied.
//
// Threads: reference counts are atomic, so copies may be made, read and dropped on any thread.
// A value is changed in place only while its count is 1, that is while nothing else shares it;
// anything shared is copied first. Changing one handle therefore never disturbs another handle
// that another thread may be reading (the counts are read with acquire order, pairing with the
// release of a dropped reference).

#include <algorithm>
#include <array>
#include <atomic>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/invariant.hpp"

namespace vesk::util {

// A shared, copy-on-write value. Never empty unless moved from or built with `empty()`.
template <class T>
class CowBox {
 public:
  CowBox() : block_(new Block{1, T{}}) {}
  explicit CowBox(T value) : block_(new Block{1, std::move(value)}) {}
  CowBox(const CowBox& other) noexcept : block_(other.block_) { retain(); }
  CowBox(CowBox&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  CowBox& operator=(const CowBox& other) noexcept {
    CowBox copy(other);
    swap(copy);
    return *this;
  }
  CowBox& operator=(CowBox&& other) noexcept {
    CowBox moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~CowBox() { release(); }

  static CowBox empty() { return CowBox(nullptr); }
  explicit operator bool() const { return block_ != nullptr; }

  const T& operator*() const { return block_->value; }
  const T* operator->() const { return &block_->value; }

  // The value for changing; copied first when it is shared.
  T& mut() {
    if (block_->refs.load(std::memory_order_acquire) != 1) {
      Block* copy = new Block{1, block_->value};
      release();
      block_ = copy;
    }
    return block_->value;
  }

  bool same_box(const CowBox& other) const { return block_ == other.block_; }
  void swap(CowBox& other) noexcept { std::swap(block_, other.block_); }

  friend bool operator==(const CowBox& a, const CowBox& b) {
    return a.block_ == b.block_ || (a.block_ && b.block_ && a.block_->value == b.block_->value);
  }

 private:
  struct Block {
    std::atomic<std::uint32_t> refs;
    T value;
  };
  explicit CowBox(std::nullptr_t) : block_(nullptr) {}

  void retain() {
    if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  // Inline for the empty box, which many values hold; the count and the delete are not.
  void release() {
    if (block_ != nullptr) release_block();
    block_ = nullptr;
  }
  [[gnu::noinline]] void release_block() {
    if (block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
  }

  Block* block_;
};

// An ordered map (a persistent AVL tree) iterated in key order. Copies share every node;
// `insert_or_assign` and `find_mut` copy the nodes on the path to the key when they are shared.
template <class K, class V, class Less = std::less<>>
class PersistentMap {
  struct Node;
  using Link = CowBox<Node>;

 public:
  PersistentMap() = default;

  // A map of `entries`, whose keys must be strictly ascending; O(n).
  static PersistentMap from_sorted(std::vector<std::pair<K, V>>&& entries) {
    PersistentMap out;
    for (std::size_t i = 1; i < entries.size(); ++i) {
      VESK_ASSERT(Less{}(entries[i - 1].first, entries[i].first), "map entries out of order");
    }
    out.root_ = build(entries, 0, entries.size());
    return out;
  }

  std::size_t size() const { return count(root_); }
  bool empty() const { return !root_; }

  template <class Key = K>
  const V* find(const Key& key) const {
    const Node* n = find_node(key);
    return n != nullptr ? &n->value : nullptr;
  }
  // The stored key `key` orders equal to, nullptr when none: for a `key` that orders by a
  // prefix of the keys' order, one of the keys that share that prefix.
  template <class Key = K>
  const K* find_key(const Key& key) const {
    const Node* n = find_node(key);
    return n != nullptr ? &n->key : nullptr;
  }
  template <class Key = K>
  bool contains(const Key& key) const {
    return find(key) != nullptr;
  }
  // Whether `pred(key, value)` holds for some entry, tried in key order up to the first that
  // does.
  template <class Pred>
  bool any_of(Pred&& pred) const {
    return any_of_links(root_, pred);
  }

  // The value under `key` for changing in place, nullptr when absent.
  V* find_mut(const K& key) {
    // The way to the key, a bit a level (set: right), so the copying descent compares no keys.
    std::uint64_t way = 0;
    unsigned depth = 0;
    for (const Link* probe = &root_;; ++depth) {
      if (!*probe) return nullptr;
      const Node& n = **probe;
      const int c = order(key, n.key);
      if (c == 0) break;
      VESK_ASSERT(depth < 64, "persistent map deeper than its path mask");
      if (c > 0) way |= std::uint64_t{1} << depth;
      probe = c < 0 ? &n.left : &n.right;
    }
    Link* link = &root_;
    for (unsigned level = 0;; ++level) {
      Node& n = link->mut();
      n.settled.clear();
      if (level == depth) return &n.value;
      link = ((way >> level) & 1) != 0 ? &n.right : &n.left;
    }
  }

  template <class Key = K>
  const V& at(const Key& key) const {
    const V* value = find(key);
    VESK_ASSERT(value != nullptr, "persistent map has no such key");
    return *value;
  }

  void insert_or_assign(K key, V value) { insert(root_, key, value); }
  // Adds the entry unless the key is there; returns whether it was added.
  bool emplace(K key, V value) {
    if (contains(key)) return false;
    insert(root_, key, value);
    return true;
  }

  // Removes `key`; returns whether it was there.
  bool erase(const K& key) {
    if (!contains(key)) return false;
    Split s = split(root_, key);
    root_ = join2(std::move(s.below), std::move(s.above));
    return true;
  }

  // The map without its keys from `first` up to, not including, `last`, sharing the rest: O(log
  // n). The map itself, the same version, when it holds none of them.
  PersistentMap without_range(const K& first, const K& last) const {
    const K* least = nullptr;  // the least key at or above `first`
    for (const Link* link = &root_; *link;) {
      const Node& n = **link;
      if (order(n.key, first) >= 0) {
        least = &n.key;
        link = &n.left;
      } else {
        link = &n.right;
      }
    }
    if (least == nullptr || order(*least, last) >= 0) return *this;
    const Split low = split(root_, first);
    Split high = split(low.above, last);
    PersistentMap out;
    out.root_ = high.at ? join3(low.below, last, *high.at, std::move(high.above))
                        : join2(low.below, std::move(high.above));
    return out;
  }

  // Calls `each(key, in_a, in_b)` in key order for every key whose entries differ: held by one
  // map only (the other pointer is null), or by both with values `same` does not call equal.
  // Subtrees the two maps share are skipped, so comparing two versions of one map costs in
  // proportion to their difference, not to their size.
  template <class Same, class Each>
  static void diff(const PersistentMap& a, const PersistentMap& b, Same&& same, Each&& each) {
    diff_links(a.root_, b.root_, same, each);
  }

  // The map of every key of `a` or `b`: `both(key, va, vb)` gives the value of a key that both
  // hold, `only(key, v)` that of a key that one holds. Subtrees that the two maps share are
  // taken over whole when `both` gives `va` for equal values (`both_keeps_shared`), and subtrees
  // that one side alone holds when `only` gives `v` (`only_keeps`); so merging two versions of
  // one map costs in proportion to how much they differ, not to their size.
  // `only_settles`: `only` gives back what it gave (only(only(v)) == only(v)), and every merge of
  // this map and of the maps it shares subtrees with passes that same `only`. A one-sided subtree
  // that `only` was seen to keep whole is then marked and not looked into again, so merging a
  // large map with small ones again and again does not walk the large one every time.
  template <class Both, class Only>
  static PersistentMap merge(const PersistentMap& a, const PersistentMap& b, Both&& both,
                             Only&& only, bool both_keeps_shared, bool only_keeps,
                             bool only_settles = false) {
    PersistentMap out;
    Merge<Both, Only> m{both, only, both_keeps_shared, only_keeps, only_settles};
    out.root_ = m.run(a.root_, b.root_);
    return out;
  }

  // Takes over from `older` every subtree and value that equals the one at the same place of
  // this map, so a version that rewrote entries with equal values, or rebuilt a path that ends
  // as it was, shares them again with the version it came from. Costs in proportion to the
  // nodes the two do not share.
  void share_with(const PersistentMap& older) { root_ = share(root_, older.root_); }

  // Forward iteration in key order; an iterator holds the path to its node.
  class const_iterator {
   public:
    using value_type = std::pair<const K&, const V&>;
    using difference_type = std::ptrdiff_t;

    const_iterator() = default;
    std::pair<const K&, const V&> operator*() const {
      return {stack_.back()->key, stack_.back()->value};
    }
    const K& key() const { return stack_.back()->key; }
    const V& value() const { return stack_.back()->value; }
    const_iterator& operator++() {
      const Node* n = stack_.back();
      stack_.pop_back();
      descend_left(n->right);
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      if (a.stack_.empty() || b.stack_.empty()) return a.stack_.empty() == b.stack_.empty();
      return a.stack_.back() == b.stack_.back();
    }

   private:
    friend class PersistentMap;
    void descend_left(const Link& from) {
      for (const Link* link = &from; *link; link = &(*link)->left) stack_.push_back(&**link);
    }
    // The path held in place: sets of an object's children are walked all the time, and an
    // iterator that allocated its path would cost more than the walk.
    class Path {
     public:
      Path() = default;
      Path(const Path& other) : size_(other.size_) {
        std::copy_n(other.nodes_.begin(), size_, nodes_.begin());
      }
      Path& operator=(const Path& other) {
        size_ = other.size_;
        std::copy_n(other.nodes_.begin(), size_, nodes_.begin());
        return *this;
      }
      bool empty() const { return size_ == 0; }
      const Node* back() const { return nodes_[size_ - 1]; }
      void pop_back() { --size_; }
      void push_back(const Node* node) {
        VESK_ASSERT(size_ < kMaxDepth, "persistent map deeper than an iterator's path");
        nodes_[size_++] = node;
      }

     private:
      // A balanced tree of 2^32 entries is less than 48 deep.
      static constexpr std::size_t kMaxDepth = 64;
      std::array<const Node*, kMaxDepth> nodes_;
      std::size_t size_ = 0;
    };
    Path stack_;
  };

  const_iterator begin() const {
    const_iterator it;
    it.descend_left(root_);
    return it;
  }
  const_iterator end() const { return {}; }

  // Iteration over the keys alone (`Keys`) or the values alone, in key order.
  template <bool Keys>
  class projection_iterator {
   public:
    using value_type = std::conditional_t<Keys, K, V>;
    using difference_type = std::ptrdiff_t;
    projection_iterator() = default;
    explicit projection_iterator(const_iterator at) : at_(std::move(at)) {}
    const value_type& operator*() const {
      if constexpr (Keys) {
        return at_.key();
      } else {
        return at_.value();
      }
    }
    const value_type* operator->() const { return &**this; }
    projection_iterator& operator++() {
      ++at_;
      return *this;
    }
    projection_iterator operator++(int) {
      projection_iterator old = *this;
      ++at_;
      return old;
    }
    friend bool operator==(const projection_iterator&, const projection_iterator&) = default;

   private:
    const_iterator at_;
  };
  using key_iterator = projection_iterator<true>;
  using value_iterator = projection_iterator<false>;

  // Whether both maps are the same version (equal without looking at the entries).
  bool same_root(const PersistentMap& other) const { return root_.same_box(other.root_); }

  // Inline for maps that share their root, two empty ones among them.
  friend bool operator==(const PersistentMap& a, const PersistentMap& b) {
    return a.same_root(b) || a.equal_entries(b);
  }

 private:
  [[gnu::noinline]] bool equal_entries(const PersistentMap& b) const {
    const PersistentMap& a = *this;
    if (a.size() != b.size()) return false;
    // Versions of one map mostly keep its shape: compare them node by node, skipping the
    // subtrees they share, and go entry by entry only where their shapes part.
    if (const int shaped = equal_by_shape(a.root_, b.root_); shaped >= 0) return shaped == 1;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
      if (Less{}(x.key(), y.key()) || Less{}(y.key(), x.key()) || !(x.value() == y.value())) {
        return false;
      }
    }
    return true;
  }

  // Set on a node whose whole subtree a settling `only` keeps. Any change to the node clears it,
  // and so does copying the node, which is done only to change it. Set on shared nodes, hence
  // atomic.
  struct SettledMark {
    mutable std::atomic<bool> set{false};
    SettledMark() = default;
    SettledMark(const SettledMark&) noexcept {}
    SettledMark& operator=(const SettledMark&) noexcept {
      set.store(false, std::memory_order_relaxed);
      return *this;
    }
    bool get() const { return set.load(std::memory_order_relaxed); }
    void mark() const { set.store(true, std::memory_order_relaxed); }
    void clear() { set.store(false, std::memory_order_relaxed); }
  };

  struct Node {
    K key;
    // A set's empty value takes no room.
    [[no_unique_address]] V value;
    Link left = Link::empty();
    Link right = Link::empty();
    std::uint32_t count = 1;  // entries in this subtree
    std::uint8_t height = 1;
    SettledMark settled;
  };

  // 1 when the two trees hold the same entries, 0 when a key of both holds different values, -1
  // when their shapes part before either is known.
  static int equal_by_shape(const Link& x, const Link& y) {
    if (x.same_box(y)) return 1;
    if (!x || !y) return -1;
    const Node& n = *x;
    const Node& m = *y;
    if (n.count != m.count || order(n.key, m.key) != 0) return -1;
    if (!(n.value == m.value)) return 0;
    const int left = equal_by_shape(n.left, m.left);
    if (left != 1) return left;
    return equal_by_shape(n.right, m.right);
  }

  template <class Key>
  const Node* find_node(const Key& key) const {
    const Link* link = &root_;
    while (*link) {
      const Node& n = **link;
      const int c = order(key, n.key);
      if (c < 0) {
        link = &n.left;
      } else if (c > 0) {
        link = &n.right;
      } else {
        return &n;
      }
    }
    return nullptr;
  }

  // The order of two keys, in one comparison where the keys have a three-way one.
  template <class A, class B>
  static int order(const A& a, const B& b) {
    if constexpr (std::is_same_v<Less, std::less<>> &&
                  std::is_convertible_v<const A&, std::string_view> &&
                  std::is_convertible_v<const B&, std::string_view>) {
      // Names mostly part at their first byte: decided there without a call to compare.
      const std::string_view x(a);
      const std::string_view y(b);
      if (!x.empty() && !y.empty() && x.front() != y.front())
        return static_cast<unsigned char>(x.front()) < static_cast<unsigned char>(y.front()) ? -1
                                                                                           : 1;
      const int c = x.compare(y);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else if constexpr (std::is_same_v<Less, std::less<>> &&
                         requires(const A& x, const B& y) {
                           { x <=> y } -> std::convertible_to<std::partial_ordering>;
                         }) {
      const auto c = a <=> b;
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else {
      return Less{}(a, b) ? -1 : (Less{}(b, a) ? 1 : 0);
    }
  }

  static int height(const Link& link) { return link ? (*link).height : 0; }
  static std::size_t count(const Link& link) { return link ? (*link).count : 0; }
  static void update(Node& n) {
    n.settled.clear();
    n.height = static_cast<std::uint8_t>(1 + std::max(height(n.left), height(n.right)));
    n.count = static_cast<std::uint32_t>(1 + count(n.left) + count(n.right));
  }
  static Link make(Link left, K key, V value, Link right) {
    Link link(Node{std::move(key), std::move(value), std::move(left), std::move(right), 1, 1, {}});
    update(link.mut());
    return link;
  }

  static Link build(std::vector<std::pair<K, V>>& entries, std::size_t from, std::size_t to) {
    if (from == to) return Link::empty();
    const std::size_t mid = from + (to - from) / 2;
    Link left = build(entries, from, mid);
    Link right = build(entries, mid + 1, to);
    return make(std::move(left), std::move(entries[mid].first), std::move(entries[mid].second),
                std::move(right));
  }

  static void rotate_right(Link& t) {
    Link l = std::move(t.mut().left);
    Node& ln = l.mut();
    t.mut().left = std::move(ln.right);
    update(t.mut());
    ln.right = std::move(t);
    update(ln);
    t = std::move(l);
  }

  static void rotate_left(Link& t) {
    Link r = std::move(t.mut().right);
    Node& rn = r.mut();
    t.mut().right = std::move(rn.left);
    update(t.mut());
    rn.left = std::move(t);
    update(rn);
    t = std::move(r);
  }

  // Restores the balance of `t` (made unshared) when its children differ in height by 2.
  static void rebalance(Link& t) {
    Node& n = t.mut();
    const int balance = height(n.left) - height(n.right);
    if (balance > 1) {
      if (height((*n.left).left) < height((*n.left).right)) rotate_left(n.left);
      rotate_right(t);
    } else if (balance < -1) {
      if (height((*n.right).right) < height((*n.right).left)) rotate_right(n.right);
      rotate_left(t);
    } else {
      update(n);
    }
  }

  // Returns whether a key was added (else an existing value was replaced).
  static bool insert(Link& t, K& key, V& value) {
    if (!t) {
      t = Link(Node{std::move(key), std::move(value), Link::empty(), Link::empty(), 1, 1, {}});
      return true;
    }
    Node& n = t.mut();
    bool added;
    const int c = order(key, n.key);
    if (c < 0) {
      added = insert(n.left, key, value);
    } else if (c > 0) {
      added = insert(n.right, key, value);
    } else {
      n.value = std::move(value);
      n.settled.clear();
      return false;
    }
    if (added) {
      rebalance(t);
    } else {
      update(n);
    }
    return added;
  }

  // The tree of `left`, the entry and `right`, whose keys are all below, at and above the
  // entry's key, whatever their heights.
  static Link join3(Link left, K key, V value, Link right) {
    if (height(left) > height(right) + 1) {
      Node& n = left.mut();
      n.right = join3(std::move(n.right), std::move(key), std::move(value), std::move(right));
      rebalance(left);
      return left;
    }
    if (height(right) > height(left) + 1) {
      Node& n = right.mut();
      n.left = join3(std::move(left), std::move(key), std::move(value), std::move(n.left));
      rebalance(right);
      return right;
    }
    return make(std::move(left), std::move(key), std::move(value), std::move(right));
  }

  struct Split {
    Link below = Link::empty();
    const V* at = nullptr;
    Link above = Link::empty();
  };
  // The entries of `t` below and above `key`, and the value at `key`; a tree whose root holds
  // `key` splits into its own children.
  static Split split(const Link& t, const K& key) {
    if (!t) return {};
    const Node& n = *t;
    const int c = order(key, n.key);
    if (c < 0) {
      Split s = split(n.left, key);
      s.above = join3(std::move(s.above), n.key, n.value, n.right);
      return s;
    }
    if (c > 0) {
      Split s = split(n.right, key);
      s.below = join3(n.left, n.key, n.value, std::move(s.below));
      return s;
    }
    return {n.left, &n.value, n.right};
  }

  // The tree of every entry of `left` and then of `right`, whose keys are all above.
  static Link join2(Link left, Link right) {
    if (!left) return right;
    if (!right) return left;
    const Node* last = &*left;
    while ((*last).right) last = &*(*last).right;
    K key = last->key;
    V value = last->value;
    Split s = split(left, key);
    return join3(std::move(s.below), std::move(key), std::move(value), std::move(right));
  }

  template <class Pred>
  static bool any_of_links(const Link& t, Pred& pred) {
    if (!t) return false;
    const Node& n = *t;
    return any_of_links(n.left, pred) || pred(n.key, n.value) || any_of_links(n.right, pred);
  }

  template <class Each>
  static void for_each_entry(const Link& t, Each& each) {
    if (!t) return;
    const Node& n = *t;
    for_each_entry(n.left, each);
    each(n.key, n.value);
    for_each_entry(n.right, each);
  }

  template <class Same, class Each>
  static void diff_links(const Link& a, const Link& b, Same& same, Each& each) {
    if (a.same_box(b)) return;
    if (!a || !b) {
      const bool left = static_cast<bool>(a);
      auto one = [&](const K& key, const V& value) {
        each(key, left ? &value : nullptr, left ? nullptr : &value);
      };
      for_each_entry(left ? a : b, one);
      return;
    }
    const Node& n = *a;
    const Node& m = *b;
    if (order(n.key, m.key) == 0) {
      diff_links(n.left, m.left, same, each);
      if (!same(n.value, m.value)) each(n.key, &n.value, &m.value);
      diff_links(n.right, m.right, same, each);
      return;
    }
    Split s = split(b, n.key);
    diff_links(n.left, s.below, same, each);
    if (s.at == nullptr) {
      each(n.key, &n.value, nullptr);
    } else if (!same(n.value, *s.at)) {
      each(n.key, &n.value, s.at);
    }
    diff_links(n.right, s.above, same, each);
  }

  // `t` with every subtree and value that equals the one at the same place of `o` taken from
  // `o`; `t` itself where nothing is taken over.
  static Link share(const Link& t, const Link& o) {
    if (!t || !o || t.same_box(o)) return t;
    const Node& n = *t;
    const Node& m = *o;
    if (order(n.key, m.key) != 0) return t;
    Link left = share(n.left, m.left);
    Link right = share(n.right, m.right);
    const bool equal_value = n.value == m.value;
    if (equal_value && left.same_box(m.left) && right.same_box(m.right)) return o;
    const bool children_kept = left.same_box(n.left) && right.same_box(n.right);
    if (children_kept && (!equal_value || !boxed_apart(n.value, m.value))) return t;
    return make(std::move(left), n.key, equal_value ? m.value : n.value, std::move(right));
  }
  // Whether two equal values are separate copies that sharing one would free.
  static bool boxed_apart(const V& a, const V& b) {
    if constexpr (requires { a.same_box(b); }) {
      return !a.same_box(b);
    } else {
      return false;
    }
  }

  template <class Both, class Only>
  struct Merge {
    Both& both;
    Only& only;
    bool both_keeps_shared;
    bool only_keeps;
    bool only_settles;

    Link one_side(const Link& t) {
      if (!t || only_keeps) return t;
      const Node& n = *t;
      if (only_settles && n.settled.get()) return t;
      Link left = one_side(n.left);
      Link right = one_side(n.right);
      V value = only(n.key, n.value);
      // A subtree that `only` leaves as it is stays shared, so joins in a row do not copy it.
      if (left.same_box(n.left) && right.same_box(n.right) && value == n.value) {
        if (only_settles) n.settled.mark();
        return t;
      }
      Link out = make(std::move(left), n.key, std::move(value), std::move(right));
      if (only_settles) (*out).settled.mark();
      return out;
    }

    Link run(const Link& a, const Link& b) {
      if (!b) return one_side(a);
      if (!a) return one_side(b);
      if (both_keeps_shared && a.same_box(b)) return a;
      const Node& n = *a;
      Split s = split(b, n.key);
      Link below = run(n.left, s.below);
      Link above = run(n.right, s.above);
      V value = s.at ? both(n.key, n.value, *s.at) : only(n.key, n.value);
      // A result that is `a`'s subtree entry for entry stays shared with it.
      if (below.same_box(n.left) && above.same_box(n.right) && value == n.value) return a;
      return join3(std::move(below), n.key, std::move(value), std::move(above));
    }
  };

  Link root_ = Link::empty();
};

// An ordered set with the sharing of `PersistentMap`: a copy is O(1) and adding to it copies one
// path, so a set that grows one element at a time in state after state costs what it added.
template <class T>
class PersistentSet {
  struct Unit {
    bool operator==(const Unit&) const = default;
  };
  using Map = PersistentMap<T, Unit>;

 public:
  using const_iterator = typename Map::key_iterator;

  PersistentSet() = default;
  PersistentSet(std::initializer_list<T> items) : PersistentSet(from_unsorted(items)) {}
  // Any order; repeats count once.
  static PersistentSet from_unsorted(std::vector<T> items) {
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    std::vector<std::pair<T, Unit>> entries;
    entries.reserve(items.size());
    for (T& item : items) entries.emplace_back(std::move(item), Unit{});
    PersistentSet out;
    out.items_ = Map::from_sorted(std::move(entries));
    return out;
  }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const_iterator begin() const { return const_iterator(items_.begin()); }
  const_iterator end() const { return const_iterator(items_.end()); }
  bool contains(const T& item) const { return items_.contains(item); }
  // The item `key` orders equal to, nullptr when none (see `PersistentMap::find_key`).
  template <class Key>
  const T* find(const Key& key) const {
    return items_.find_key(key);
  }
  // Returns whether the item was added.
  bool insert(T item) { return items_.emplace(std::move(item), Unit{}); }
  bool erase(const T& item) { return items_.erase(item); }
  void clear() { items_ = Map(); }
  // Whether both sets are the same version (equal without looking at the items).
  bool same_version(const PersistentSet& other) const { return items_.same_root(other.items_); }

  // Calls `each(item, in_a)` in order for every item one set holds and the other does not;
  // costs in proportion to the difference of two versions of one set.
  template <class Each>
  static void diff(const PersistentSet& a, const PersistentSet& b, Each&& each) {
    Map::diff(
        a.items_, b.items_, [](const Unit&, const Unit&) { return true; },
        [&](const T& item, const Unit* in_a, const Unit*) { each(item, in_a != nullptr); });
  }

  static PersistentSet unite(const PersistentSet& a, const PersistentSet& b) {
    PersistentSet out;
    out.items_ = Map::merge(
        a.items_, b.items_, [](const T&, const Unit&, const Unit&) { return Unit{}; },
        [](const T&, const Unit&) { return Unit{}; }, true, true);
    return out;
  }

  friend bool operator==(const PersistentSet& a, const PersistentSet& b) {
    return a.items_ == b.items_;
  }

 private:
  Map items_;
};

// An immutable list whose copies and suffixes share their nodes: a list built as new items
// followed by an existing list allocates only the new items, so lists that each extend another
// cost what they added. Nodes are freed one after another, never by recursion.
template <class T>
class PersistentList {
  struct Node {
    std::atomic<std::uint32_t> refs;
    std::size_t size;  // items from this node to the end
    Node* next;
    T value;
  };

 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    reference operator*() const { return node_->value; }
    pointer operator->() const { return &node_->value; }
    const_iterator& operator++() {
      node_ = node_->next;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      node_ = node_->next;
      return old;
    }
    bool operator==(const const_iterator&) const = default;

   private:
    friend class PersistentList;
    explicit const_iterator(Node* node) : node_(node) {}
    Node* node_ = nullptr;
  };

  PersistentList() = default;
  PersistentList(const PersistentList& other) noexcept : head_(other.head_) { retain(head_); }
  PersistentList(PersistentList&& other) noexcept : head_(std::exchange(other.head_, nullptr)) {}
  PersistentList& operator=(const PersistentList& other) noexcept {
    PersistentList copy(other);
    std::swap(head_, copy.head_);
    return *this;
  }
  PersistentList& operator=(PersistentList&& other) noexcept {
    PersistentList moved(std::move(other));
    std::swap(head_, moved.head_);
    return *this;
  }
  ~PersistentList() { release(head_); }

  // `items`, then `tail`'s items, sharing `tail`'s nodes.
  static PersistentList concat(std::vector<T> items, PersistentList tail = {}) {
    Node* next = std::exchange(tail.head_, nullptr);
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      next = new Node{{1}, (next != nullptr ? next->size : 0) + 1, next, std::move(*it)};
    }
    PersistentList out;
    out.head_ = next;
    return out;
  }

  std::size_t size() const { return head_ != nullptr ? head_->size : 0; }
  bool empty() const { return head_ == nullptr; }
  const T& front() const { return head_->value; }
  const_iterator begin() const { return const_iterator(head_); }
  const_iterator end() const { return const_iterator(); }

  // The items from `at` (an iterator of this list) to the end, sharing their nodes.
  PersistentList suffix(const_iterator at) const {
    PersistentList out;
    out.head_ = at.node_;
    retain(out.head_);
    return out;
  }

  friend bool operator==(const PersistentList& a, const PersistentList& b) {
    if (a.size() != b.size()) return false;
    for (const Node *x = a.head_, *y = b.head_; x != y; x = x->next, y = y->next) {
      if (!(x->value == y->value)) return false;
    }
    return true;
  }

 private:
  static void retain(Node* node) {
    if (node != nullptr) node->refs.fetch_add(1, std::memory_order_relaxed);
  }
  static void release(Node* node) {
    while (node != nullptr && node->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      Node* next = node->next;
      delete node;
      node = next;
    }
  }

  Node* head_ = nullptr;
};

}  // namespace vesk::util
