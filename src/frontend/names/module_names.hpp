#pragma once

// The name tables of one file (what its imports bind, what else binds names, how many statements
// bind each) and the questions the rules ask of them.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::python {
struct Expr;
}

namespace vesk::frontend::names {

// A set of texts in byte order, each once, searched by bisection. It holds views, into a block
// that its owner keeps.
class NameSet {
 public:
  NameSet() = default;
  NameSet(std::initializer_list<std::string_view> items) : items_(items) {
    std::sort(items_.begin(), items_.end());
    items_.erase(std::unique(items_.begin(), items_.end()), items_.end());
  }
  // `sorted` in byte order, each text once.
  static NameSet from_sorted(std::vector<std::string_view> sorted) {
    NameSet set;
    set.items_ = std::move(sorted);
    return set;
  }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  bool contains(std::string_view text) const {
    return std::binary_search(items_.begin(), items_.end(), text);
  }
  bool operator==(const NameSet&) const = default;

 private:
  std::vector<std::string_view> items_;
};

// A map from texts in byte order, each once, searched by bisection; its texts are views like a
// `NameSet`'s.
template <typename V>
class NameMap {
 public:
  using value_type = std::pair<std::string_view, V>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  NameMap() = default;
  // The first value of a text wins.
  NameMap(std::initializer_list<value_type> items) : items_(items) {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const value_type& a, const value_type& b) { return a.first < b.first; });
    items_.erase(
        std::unique(items_.begin(), items_.end(),
                    [](const value_type& a, const value_type& b) { return a.first == b.first; }),
        items_.end());
  }

  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const_iterator find(std::string_view key) const {
    const auto it =
        std::lower_bound(items_.begin(), items_.end(), key,
                         [](const value_type& item, std::string_view k) { return item.first < k; });
    return it != items_.end() && it->first == key ? it : items_.end();
  }
  bool contains(std::string_view key) const { return find(key) != end(); }
  bool operator==(const NameMap&) const = default;

  // Adds `key` with `value` unless the key is there; quickest when keys come in byte order.
  bool insert(std::string_view key, V value) {
    auto it = items_.end();
    if (!items_.empty() && !(items_.back().first < key)) {
      it = std::lower_bound(
          items_.begin(), items_.end(), key,
          [](const value_type& item, std::string_view k) { return item.first < k; });
      if (it->first == key) return false;
    }
    items_.emplace(it, key, std::move(value));
    return true;
  }
  // Removes every entry whose text `drop` accepts.
  template <typename Drop>
  void erase_if(Drop drop) {
    std::erase_if(items_, [&](const value_type& item) { return drop(item.first); });
  }

 private:
  std::vector<value_type> items_;
};

// The name tables of one file, covering every nesting depth.
struct ModuleNames {
  NameMap<std::string_view> imports;  // local name -> module, from Import statements
  NameMap<std::string_view>
      from_imports;        // local name -> "module.member", from absolute ImportFrom
  NameSet star_modules;    // modules of absolute star imports
  NameSet bound_names;     // bound by anything but an import, or by a relative ImportFrom
  NameSet assigned_names;  // bound by assignment-like statements and assignment expressions
  NameMap<std::uint64_t> binding_counts;  // statements that bind the name
  bool relative_star_import = false;
  NameSet assignment_expression_names;  // the targets of `:=` (also in both sets above)
  // What the tables' texts view; shared by copies, so that their views stay valid.
  std::shared_ptr<const std::string> texts;

  // The qualified name of a name or attribute chain through the file's imports.
  std::optional<std::string> qualify_expression(const python::Expr& expression) const;
  std::optional<std::string> qualify_dotted(std::span<const std::string> parts) const;
  std::optional<std::string_view> resolve_alias(std::string_view name) const;
  // The file neither binds the name nor imports it.
  bool is_unbound(std::string_view name) const;
  bool has_star_import_from(std::string_view module) const;
  // Some star import other than one from `module` could bring names in.
  bool has_other_star_import(std::string_view module) const;
  std::uint64_t name_count(std::string_view name) const;

  friend bool operator==(const ModuleNames& a, const ModuleNames& b) {
    return a.imports == b.imports && a.from_imports == b.from_imports &&
           a.star_modules == b.star_modules && a.bound_names == b.bound_names &&
           a.assigned_names == b.assigned_names && a.binding_counts == b.binding_counts &&
           a.relative_star_import == b.relative_star_import &&
           a.assignment_expression_names == b.assignment_expression_names;
  }
};

// Enters `name` -> `target` into an import table, or marks the name conflicting when it is
// there with another target.
void record_import_binding(NameMap<std::string_view>& table,
                           std::vector<std::string_view>& conflicting, std::string_view name,
                           std::string_view target);

}  // namespace vesk::frontend::names
