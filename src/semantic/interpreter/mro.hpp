#pragma once

// Method resolution order over the project's class hierarchy: the C3 linearization of a class,
// and the project classes in that order for looking up lifecycle methods and helpers.

#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/persistent.hpp"

namespace vesk::frontend::index {
struct ClassInfo;
struct ProjectIndex;
}

namespace vesk::semantic::interpreter::mro {

// The C3 linearization of `class_name`, the class first; absent when it fails (a cycle, an
// unresolved base of a project class above it, or an inconsistent order). A class outside the
// index counts as one without bases. Classes in `visiting` count as being linearized already
// (reaching one is a cycle); the set is left as it was given.
//
// Every class is linearized once per call however often the hierarchy reaches it, and the walk
// keeps its own stack, so ladders of diamonds and chains of any length are fine.
std::optional<std::vector<std::string>> c3_mro(const frontend::index::ProjectIndex& index,
                                               std::string_view class_name,
                                               std::set<std::string, std::less<>>& visiting);

struct ProjectMro {
  std::vector<std::string> classes;  // the project classes of the order, the class first
  bool incomplete = false;           // the linearization failed: the class alone
  bool operator==(const ProjectMro&) const = default;
};

ProjectMro project_mro(const frontend::index::ProjectIndex& index, std::string_view class_name);
// The same for one class statement, which its qualified name stands for instead of the index's
// entry (a shadowed class): a base chain that reaches that name again is a cycle.
ProjectMro project_mro_of(const frontend::index::ProjectIndex& index,
                          const frontend::index::ClassInfo& cls);

// A list of class names that shares its cells with other lists: the orders of a long chain of
// classes share their tails, so a whole project's orders take one cell per class and step.
// Cheap to copy; read-only once made.
class MroList {
 public:
  struct Cell {
    std::string name;
    std::int32_t next = -1;
  };
  using Cells = std::vector<Cell>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    const_iterator() = default;
    const std::string& operator*() const { return (*cells_)[static_cast<std::size_t>(at_)].name; }
    const std::string* operator->() const { return &**this; }
    const_iterator& operator++() {
      at_ = (*cells_)[static_cast<std::size_t>(at_)].next;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }
    std::int32_t cell() const { return at_; }

   private:
    friend class MroList;
    const_iterator(const Cells* cells, std::int32_t at) : cells_(cells), at_(at) {}
    const Cells* cells_ = nullptr;
    std::int32_t at_ = -1;
  };

  MroList() = default;
  // A list of its own.
  explicit MroList(const std::vector<std::string>& names);
  MroList(std::shared_ptr<const Cells> cells, std::int32_t head, std::size_t size)
      : cells_(std::move(cells)), head_(head), size_(size) {}

  const_iterator begin() const { return {cells_.get(), head_}; }
  const_iterator end() const { return {cells_.get(), -1}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The list from `at` (an iterator of this list) on.
  MroList from(const_iterator at) const;
  std::vector<std::string> to_vector() const { return {begin(), end()}; }
  // Whether the list's cells are `cells`.
  bool made_of(const Cells* cells) const { return cells_.get() == cells; }

  friend bool operator==(const MroList& a, const MroList& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  std::shared_ptr<const Cells> cells_;
  std::int32_t head_ = -1;
  std::size_t size_ = 0;
};

// The project orders of many classes computed together, each class linearized once, with the
// first class of each order that defines one of a few given methods found for every order at
// once, and for any other method found by one lookup rather than a walk down the order. Built on
// one thread; read by any number afterwards.
class MroTable {
 public:
  struct Entry {
    MroList classes;
    bool incomplete = false;
  };
  // The methods each class's own body defines, by class; the names outlive the table.
  using OwnMethods = std::map<std::string_view, std::vector<std::string_view>, std::less<>>;

  // `defines(class, i)` tells whether the class's own body defines the method `methods[i]`.
  template <typename Defines>
  MroTable(const frontend::index::ProjectIndex& index, const std::vector<std::string>& classes,
           std::vector<std::string> methods, Defines&& defines, const OwnMethods& own_methods = {})
      : methods_(std::move(methods)) {
    build(index, classes, [&](std::string_view cls, std::size_t i) { return defines(cls, i); },
          own_methods);
  }
  MroTable() = default;

  // Null for a class the table was not built for.
  const Entry* find(std::string_view class_name) const;
  // The first class from `order`'s head on that defines `methods[i]`.
  std::optional<std::string_view> first_defining(const MroList& order, std::size_t method) const;
  // Whether `order` is one of the table's orders or a tail of one.
  bool holds(const MroList& order) const { return order.made_of(cells_.get()); }
  // The first class from `from` (an iterator of an order the table holds) on whose own body
  // defines `method`, by `own_methods`.
  std::optional<std::string_view> defining_class(MroList::const_iterator from,
                                                 std::string_view method) const;

 private:
  using DefinesRef = std::function<bool(std::string_view, std::size_t)>;
  void build(const frontend::index::ProjectIndex& index, const std::vector<std::string>& classes,
             const DefinesRef& defines, const OwnMethods& own_methods);

  std::vector<std::string> methods_;
  std::shared_ptr<const MroList::Cells> cells_;
  std::map<std::string, Entry, std::less<>> entries_;
  // Per cell, per method: the first cell from it on whose class defines the method, or -1.
  std::vector<std::int32_t> first_defining_;
  // Per cell: every method some class from it on defines, with the first such cell. A cell's map
  // is its successor's with its own class's methods put in, so the maps share their structure.
  std::vector<util::PersistentMap<std::string_view, std::int32_t>> definers_;
};

}  // namespace vesk::semantic::interpreter::mro
