#include <gtest/gtest.h>

#include <compare>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <thread>
#include <utility>
#include <vector>

#include "util/flat_set.hpp"
#include "util/persistent.hpp"

namespace {

using vesk::util::CowBox;
using vesk::util::FlatSet;
using vesk::util::PersistentList;
using vesk::util::PersistentMap;
using vesk::util::PersistentSet;

using Map = PersistentMap<int, std::string>;

template <class K>
std::map<K, std::string> contents(const PersistentMap<K, std::string>& map) {
  std::map<K, std::string> out;
  K previous{};
  bool first = true;
  for (auto [key, value] : map) {
    EXPECT_TRUE(first || previous < key) << "not in key order at " << key;
    first = false;
    previous = key;
    out.emplace(key, value);
  }
  EXPECT_EQ(out.size(), map.size());
  return out;
}

// Random inserts, replacements and in-place changes on a family of versions, each checked
// against an ordinary map after every step: no change to one version shows in another.
template <class K, class KeyOf>
void versions_stay_independent(KeyOf key_of) {
  using Versioned = PersistentMap<K, std::string>;
  using Model = std::map<K, std::string>;
  std::mt19937 rng(7);
  std::vector<Versioned> versions(1);
  std::vector<Model> models(1);
  for (int step = 0; step < 4000; ++step) {
    const std::size_t from = rng() % versions.size();
    Versioned next = versions[from];
    Model model = models[from];
    const K key = key_of(static_cast<int>(rng() % 600));
    const std::string value = std::to_string(step);
    if (rng() % 3 == 0) {
      std::string* found = next.find_mut(key);
      ASSERT_EQ(found != nullptr, model.count(key) == 1);
      if (found) {
        *found += "+" + value;
        model[key] += "+" + value;
      }
    } else {
      next.insert_or_assign(key, value);
      model[key] = value;
    }
    if (versions.size() < 40) {
      versions.push_back(std::move(next));
      models.push_back(std::move(model));
    } else {
      versions[from] = std::move(next);
      models[from] = std::move(model);
    }
    if (step % 97 == 0) {
      for (std::size_t i = 0; i < versions.size(); ++i) ASSERT_EQ(contents(versions[i]), models[i]);
    }
  }
  // Equality of versions that share their history, so mostly their shape.
  for (std::size_t i = 0; i < versions.size(); ++i) {
    for (std::size_t j = 0; j < versions.size(); ++j)
      ASSERT_EQ(versions[i] == versions[j], models[i] == models[j]) << i << " " << j;
  }
  for (std::size_t i = 0; i < versions.size(); ++i) {
    EXPECT_EQ(contents(versions[i]), models[i]);
    for (int n = -1; n < 601; ++n) {
      const K key = key_of(n);
      const std::string* found = versions[i].find(key);
      auto expected = models[i].find(key);
      ASSERT_EQ(found != nullptr, expected != models[i].end()) << key;
      if (found) {
        EXPECT_EQ(*found, expected->second);
      }
      if constexpr (std::is_same_v<K, std::string>) {
        EXPECT_EQ(versions[i].find(std::string_view(key)), found) << "by a view of " << key;
      }
      // find_mut walks to the key again while it copies the shared nodes on its way.
      Versioned changed = versions[i];
      std::string* slot = changed.find_mut(key);
      ASSERT_EQ(slot != nullptr, found != nullptr) << key;
      if (slot) {
        *slot = "changed";
        EXPECT_EQ(*changed.find(key), "changed");
        EXPECT_EQ(*versions[i].find(key), expected->second);
      }
    }
  }
}

// Text keys: the order takes a shortcut at a differing first byte. Keys share prefixes, one is
// empty, and some start with bytes past 0x7f, which order above ASCII.
std::string text_key(int n) {
  static const std::string_view kPrefixes[] = {"",     "m",  "manim.mobject.", "\xc3\xa9",
                                               "\x7f", "\x80", "manim.mobject.\xff"};
  if (n == 0) return "";
  const auto prefix = kPrefixes[static_cast<std::size_t>(n) % std::size(kPrefixes)];
  return std::string(prefix) + std::to_string(n / static_cast<int>(std::size(kPrefixes)));
}

TEST(PersistentMap, VersionsStayIndependent) {
  versions_stay_independent<int>([](int n) { return n; });
  versions_stay_independent<std::string>(text_key);
}

// Merging two versions that share part of their history, checked against a merge of ordinary
// maps, with and without taking shared or one-sided subtrees over whole.
TEST(PersistentMap, MergeMatchesAKeyByKeyMerge) {
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    Map common;
    for (int i = 0; i < static_cast<int>(rng() % 300); ++i) {
      common.insert_or_assign(static_cast<int>(rng() % 500), "c");
    }
    Map a = common;
    Map b = common;
    for (int i = 0; i < static_cast<int>(rng() % 60); ++i) {
      a.insert_or_assign(static_cast<int>(rng() % 500), "a" + std::to_string(i));
      b.insert_or_assign(static_cast<int>(rng() % 500), "b" + std::to_string(i));
    }
    for (bool keeps : {true, false}) {
      auto both = [&](const int&, const std::string& x, const std::string& y) {
        return keeps && x == y ? x : x + "|" + y;
      };
      auto only = [&](const int&, const std::string& x) { return keeps ? x : x + "?"; };
      const Map merged = Map::merge(a, b, both, only, keeps, keeps);
      std::map<int, std::string> expected;
      const auto ma = contents(a);
      const auto mb = contents(b);
      for (const auto& [k, v] : ma) {
        auto other = mb.find(k);
        expected[k] = other == mb.end() ? only(k, v) : both(k, v, other->second);
      }
      for (const auto& [k, v] : mb) {
        if (!ma.count(k)) expected[k] = only(k, v);
      }
      ASSERT_EQ(contents(merged), expected) << round;
    }
  }
}

// A settling merge marks one-sided subtrees it has seen to be kept; the marks must not outlive a
// change to the subtree. A large map merged again and again with small ones, changed in place
// between the merges, against the same merges of ordinary maps.
TEST(PersistentMap, SettlingMergeForgetsMarksOnChange) {
  std::mt19937 rng(5);
  auto both = [](const int&, const std::string& x, const std::string& y) {
    return x == y ? x : "<" + x + "|" + y + ">?";
  };
  auto only = [](const int&, const std::string& x) { return x.ends_with("?") ? x : x + "?"; };
  const auto model_merge = [&](const std::map<int, std::string>& a,
                               const std::map<int, std::string>& b) {
    std::map<int, std::string> out;
    for (const auto& [k, v] : a) out[k] = b.count(k) ? both(k, v, b.at(k)) : only(k, v);
    for (const auto& [k, v] : b) {
      if (!a.count(k)) out[k] = only(k, v);
    }
    return out;
  };
  Map joined;
  std::map<int, std::string> model;
  std::vector<Map> kept;  // older versions, sharing subtrees with the current one
  for (int round = 0; round < 300; ++round) {
    Map small;
    for (int i = 0; i < 3; ++i)
      small.insert_or_assign(static_cast<int>(rng() % 2000), "s" + std::to_string(round));
    joined = Map::merge(joined, small, both, only, true, false, true);
    model = model_merge(model, contents(small));
    // Mostly unshared, so that changes happen in place on marked nodes.
    if (round % 50 == 0) kept.push_back(joined);
    for (int i = 0; i < 2 && !model.empty(); ++i) {
      const int key = std::next(model.begin(), static_cast<long>(rng() % model.size()))->first;
      if (rng() % 2 == 0) {
        *joined.find_mut(key) = "changed";
      } else {
        joined.insert_or_assign(key, "set");
      }
      model[key] = *joined.find(key);
    }
    ASSERT_EQ(contents(joined), model) << round;
  }
}

TEST(PersistentMap, SortedBuildAndEquality) {
  std::vector<std::pair<int, std::string>> entries;
  for (int i = 0; i < 1000; i += 3) entries.emplace_back(i, std::to_string(i));
  Map built = Map::from_sorted(std::vector(entries));
  Map inserted;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    inserted.insert_or_assign(it->first, it->second);
  EXPECT_EQ(built, inserted);
  EXPECT_FALSE(built.same_root(inserted));
  Map copy = built;
  EXPECT_TRUE(copy.same_root(built));
  copy.insert_or_assign(3, "changed");
  EXPECT_NE(copy, built);
  EXPECT_NE(copy, inserted);  // shapes differ: compared entry by entry
  copy.insert_or_assign(3, "3");
  EXPECT_EQ(copy, built);  // same shape, rebuilt path
  EXPECT_FALSE(copy.same_root(built));
  *copy.find_mut(999) = "last";
  EXPECT_NE(copy, built);
  EXPECT_EQ(*built.find(3), "3");
  EXPECT_EQ(Map::from_sorted({}), Map());
  EXPECT_EQ(Map().begin(), Map().end());
}

// Removing a range of keys keeps the others in order and leaves the source version as it was;
// a range that holds no key gives back the same version.
TEST(PersistentMap, WithoutRange) {
  std::vector<std::pair<int, std::string>> entries;
  for (int i = 0; i < 200; i += 2) entries.emplace_back(i, std::to_string(i));
  const Map map = Map::from_sorted(std::vector(entries));
  struct Case {
    int first;
    int last;
  };
  for (const Case c : {Case{10, 20}, Case{11, 21}, Case{-5, 7}, Case{190, 400}, Case{-1, 500},
                       Case{0, 1}, Case{198, 199}}) {
    std::map<int, std::string> expected;
    for (const auto& [key, value] : entries) {
      if (key < c.first || key >= c.last) expected.emplace(key, value);
    }
    EXPECT_EQ(contents(map.without_range(c.first, c.last)), expected) << c.first << " " << c.last;
  }
  EXPECT_EQ(contents(map).size(), entries.size());
  for (const Case c : {Case{11, 12}, Case{300, 400}, Case{-9, 0}, Case{5, 5}}) {
    EXPECT_TRUE(map.without_range(c.first, c.last).same_root(map)) << c.first << " " << c.last;
  }
  EXPECT_TRUE(Map().without_range(0, 9).empty());
}

// A version that rewrote entries with equal values, or a merge whose result is its first
// input entry for entry, shares every node and value with that older version again; a real
// change stays and costs only its own entry.
TEST(PersistentMap, EqualVersionsShareTheirNodes) {
  using Boxed = PersistentMap<int, CowBox<std::string>>;
  Boxed older;
  for (int i = 0; i < 300; ++i) older.insert_or_assign(i, CowBox<std::string>(std::to_string(i)));

  Boxed rewritten = older;
  for (int i = 0; i < 300; i += 7)
    rewritten.insert_or_assign(i, CowBox<std::string>(std::to_string(i)));
  ASSERT_FALSE(rewritten.same_root(older));
  rewritten.share_with(older);
  EXPECT_TRUE(rewritten.same_root(older));

  Boxed changed = older;
  for (int i = 0; i < 300; i += 5)
    changed.insert_or_assign(i, CowBox<std::string>(std::to_string(i)));
  changed.insert_or_assign(150, CowBox<std::string>("new"));
  changed.share_with(older);
  EXPECT_EQ(**changed.find(150), "new");
  for (int i = 0; i < 300; ++i) {
    if (i != 150) {
      EXPECT_TRUE(changed.find(i)->same_box(*older.find(i))) << i;
    }
  }

  const auto first = [](const int&, const CowBox<std::string>& x, const CowBox<std::string>&) {
    return x;
  };
  const auto keep = [](const int&, const CowBox<std::string>& x) { return x; };
  EXPECT_TRUE(Boxed::merge(older, changed, first, keep, true, true).same_root(older));
}

// Entries are tried in key order and the search stops at the first match.
TEST(PersistentMap, AnyOfStopsAtTheFirstMatchInKeyOrder) {
  Map map;
  for (int k : {8, 3, 5, 1, 9, 2}) map.insert_or_assign(k, std::to_string(k * 10));
  std::vector<int> tried;
  EXPECT_TRUE(map.any_of([&](int key, const std::string& value) {
    tried.push_back(key);
    return value == "50";
  }));
  EXPECT_EQ(tried, (std::vector<int>{1, 2, 3, 5}));
  EXPECT_FALSE(map.any_of([](int, const std::string& value) { return value.empty(); }));
  EXPECT_FALSE(Map().any_of([](int, const std::string&) { return true; }));
}

TEST(PersistentMap, CopiesSharedAcrossThreads) {
  Map base;
  for (int i = 0; i < 2000; ++i) base.insert_or_assign(i, std::to_string(i));
  const std::map<int, std::string> expected = contents(base);
  std::vector<std::thread> readers;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        Map mine = base;  // shares every node with the other threads' copies
        mine.insert_or_assign(round % 2000, "thread");
        *mine.find_mut((round * 7) % 2000) += "!";
      }
      Map reader = base;
      ok[t] = contents(reader) == expected;
    });
  }
  for (auto& r : readers) r.join();
  EXPECT_EQ(ok, std::vector<int>(4, 1));
  EXPECT_EQ(contents(base), expected);
}

TEST(CowBox, CopiesOnlyWhenShared) {
  CowBox<std::vector<int>> a(std::vector<int>{1, 2});
  CowBox<std::vector<int>> b = a;
  EXPECT_TRUE(a.same_box(b));
  b.mut().push_back(3);
  EXPECT_FALSE(a.same_box(b));
  EXPECT_EQ(*a, (std::vector<int>{1, 2}));
  EXPECT_EQ(*b, (std::vector<int>{1, 2, 3}));
  const std::vector<int>* before = &*b;
  b.mut().push_back(4);  // no longer shared: changed in place
  EXPECT_EQ(&*b, before);
  EXPECT_EQ(a, CowBox<std::vector<int>>(std::vector<int>{1, 2}));
}

TEST(PersistentList, ListsExtendingAnotherShareItAndOutliveIt) {
  using List = PersistentList<std::string>;
  const auto items = [](const List& list) {
    return std::vector<std::string>(list.begin(), list.end());
  };
  List shared = List::concat({"c", "d"});
  List longer = List::concat({"a", "b"}, shared);
  const List tail = longer.suffix(std::next(longer.begin()));
  shared = List();
  longer = List::concat({"x"}, longer);
  EXPECT_EQ(items(longer), (std::vector<std::string>{"x", "a", "b", "c", "d"}));
  EXPECT_EQ(items(tail), (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(tail.size(), 3u);
  EXPECT_EQ(tail, List::concat({"b", "c", "d"}));
  EXPECT_FALSE(tail == List::concat({"b", "c"}));
  EXPECT_FALSE(tail == List::concat({"b", "c", "e"}));
  EXPECT_TRUE(List().empty());
  EXPECT_EQ(List::concat({}, tail), tail);
}

// A list far longer than any stack could unwind node by node is freed node after node.
TEST(PersistentList, LongListsAreFreedWithoutRecursion) {
  PersistentList<int> list;
  for (int chunk = 0; chunk < 100; ++chunk)
    list = PersistentList<int>::concat(std::vector<int>(20000, chunk), std::move(list));
  EXPECT_EQ(list.size(), 2000000u);
  list = PersistentList<int>();
  EXPECT_TRUE(list.empty());
}

// Orders items by their first member alone.
using Item = std::pair<int, int>;
struct First {
  int value;
  friend std::strong_ordering operator<=>(const First& probe, const Item& item) {
    return probe.value <=> item.first;
  }
  friend bool operator==(const First& probe, const Item& item) { return probe.value == item.first; }
};

// A key that orders by a prefix of the items' order finds the items sharing that prefix, one at a
// time: taking each out until none is left removes exactly those.
TEST(PersistentSet, FindsItemsByAPrefixOfTheirOrder) {
  PersistentSet<Item> set;
  for (int i = 0; i < 60; ++i) set.insert({i % 7, i});
  const PersistentSet<Item> before = set;
  for (const int first : {0, 3, 6}) {
    int found = 0;
    while (const Item* item = set.find(First{first})) {
      EXPECT_EQ(item->first, first);
      set.erase(Item(*item));
      ++found;
    }
    EXPECT_EQ(found, first == 6 ? 8 : 9) << first;
  }
  EXPECT_EQ(set.find(First{7}), nullptr);
  EXPECT_EQ(set.size(), 60U - 26U);
  for (const Item& item : set) EXPECT_TRUE(item.first % 3 != 0) << item.first;
  EXPECT_EQ(before.size(), 60U);
  EXPECT_EQ(PersistentSet<Item>().find(First{0}), nullptr);
}

TEST(FlatSet, OrderedDistinctAndUnited) {
  FlatSet<int> s = FlatSet<int>::from_unsorted({5, 1, 5, 3});
  EXPECT_EQ(s.items(), (std::vector<int>{1, 3, 5}));
  EXPECT_FALSE(s.insert(3));
  EXPECT_TRUE(s.insert(2));
  EXPECT_TRUE(s.erase(5));
  EXPECT_FALSE(s.erase(5));
  EXPECT_EQ(s.items(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(FlatSet<int>::unite(s, {0, 3, 9}).items(), (std::vector<int>{0, 1, 2, 3, 9}));
  EXPECT_EQ(FlatSet<int>::unite({}, s), s);

  // Copies share their elements until one changes; a change shows in that copy alone.
  FlatSet<int> copy = s;
  EXPECT_TRUE(copy.insert(7));
  EXPECT_TRUE(copy.erase(1));
  EXPECT_EQ(s.items(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(copy.items(), (std::vector<int>{2, 3, 7}));
  for (int x : {2, 3, 7}) copy.erase(x);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(copy, FlatSet<int>());
  EXPECT_EQ(FlatSet<int>::from_unsorted({}), FlatSet<int>());
  EXPECT_EQ(FlatSet<int>::from_sorted({1, 4, 6}).items(), (std::vector<int>{1, 4, 6}));
  EXPECT_EQ(FlatSet<int>::from_sorted({}), FlatSet<int>());
}

TEST(FlatSet, ManyAtOnce) {
  const FlatSet<int> s = FlatSet<int>::from_unsorted({2, 4, 6});
  FlatSet<int> grown = s;
  grown.insert_all({7, 1, 4, 7, 5});
  EXPECT_EQ(grown.items(), (std::vector<int>{1, 2, 4, 5, 6, 7}));
  EXPECT_EQ(s.items(), (std::vector<int>{2, 4, 6}));
  // Nothing new, nothing gone: the copy still shares its elements.
  FlatSet<int> same = s;
  same.insert_all({6, 2});
  same.erase_all({1, 3, 5});
  EXPECT_TRUE(same.shares_items(s));
  FlatSet<int> empty;
  empty.insert_all({3, 1});
  EXPECT_EQ(empty.items(), (std::vector<int>{1, 3}));
  grown.erase_all({1, 3, 6, 7});
  EXPECT_EQ(grown.items(), (std::vector<int>{2, 4, 5}));
  grown.erase_all({2, 4, 5});
  EXPECT_EQ(grown, FlatSet<int>());
}

}  // namespace
