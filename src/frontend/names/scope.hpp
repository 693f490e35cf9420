#pragma once

// The flow-sensitive scopes of a module walk, and how a walk asks about the project's other
// modules.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "frontend/common.hpp"
#include "frontend/names/binding.hpp"

namespace vesk::frontend::index {
struct ModuleInfo;
struct ProjectIndex;
}  // namespace vesk::frontend::index

namespace vesk::frontend::names {

// How a walk asks about the project's other modules.
class ModuleLookup {
 public:
  virtual ~ModuleLookup() = default;
  virtual bool is_module(std::string_view name) const = 0;
  // The module's top-level binding of `name`; absent for a module that is not a project module
  // or does not bind the name.
  virtual const Binding* binding(std::string_view module, std::string_view name) const = 0;
  // What a star import of the module binds, name by name; absent for a module outside the
  // project.
  virtual const BindingTable* exported(std::string_view module) const = 0;
  virtual bool exports_incomplete(std::string_view module) const = 0;
};

// The lookup of the resolution pass, over the finished index.
class IndexLookup final : public ModuleLookup {
 public:
  explicit IndexLookup(const index::ProjectIndex& index);
  bool is_module(std::string_view name) const override;
  const Binding* binding(std::string_view module, std::string_view name) const override;
  const BindingTable* exported(std::string_view module) const override;
  bool exports_incomplete(std::string_view module) const override;

 private:
  const index::ModuleInfo* module(std::string_view name) const;

  // Hashed views of the index's module tables, asked far more often than they are built.
  std::unordered_set<std::string_view> module_names_;
  std::unordered_map<std::string_view, const index::ModuleInfo*> modules_;
};

// What one alternative path changed, relative to the stack it started from: per scope level,
// the final binding of each name it touched (absent: the name ended unbound), and its star flag.
struct PathDelta {
  std::vector<TextMap<std::optional<Binding>>> levels;
  bool star = false;
};

// The names visible at the current point of a walk: scopes innermost last, a read-only fallback
// consulted after every scope, and the star flag (a star import whose names cannot be listed was
// seen on some path here).
//
// Alternative paths are walked on the stack itself between begin_path() and end_path(), which
// hands back what the path changed and undoes it; merge_deltas() then joins the paths. So a
// branch costs what its body changes, not the size of the scopes around it.
class ScopeStack {
 public:
  explicit ScopeStack(const BindingTable* fallback = nullptr, bool star = false);

  void bind(std::string_view name, Binding binding);
  // Binds every name of `names` in the innermost scope, as a star import does. In the outermost
  // scope outside alternative paths the scope takes `names` over as its table, adding the
  // names bound before that `names` lacks, so a module that star-imports another shares that
  // module's table.
  void bind_all(const BindingTable& names);
  // Removes the name from the innermost scope.
  void unbind(std::string_view name);
  // The visible binding: innermost scope outwards, then the fallback; `Unknown` when the star
  // flag is set, else absent. The pointer lives until the stack next changes.
  const Binding* find(std::string_view name) const;
  std::optional<Binding> lookup(std::string_view name) const;

  void push_scope();
  void pop_scope();
  bool star() const { return star_; }
  void set_star() { star_ = true; }
  // A copy of one scope's names, in name order.
  Bindings scope(std::size_t level) const;
  // The outermost scope's names, moved out.
  BindingTable take_outermost_scope();

  // The join of alternative paths, each a full copy of this stack at the branch point changed by
  // its body; with `include_current`, the stack as it is stands for the path that runs no body.
  void merge_paths(std::vector<ScopeStack> paths, bool include_current);

  std::size_t begin_path();
  PathDelta end_path(std::size_t mark);
  // merge_paths() over paths given as deltas of this stack.
  void merge_deltas(const std::vector<PathDelta>& paths, bool include_current);

 private:
  // One scope's names in the order first bound, over a table the scope took over from a star
  // import (`base`, for the outermost scope only). Most scopes hold a few names and are scanned;
  // a larger one gets an open-addressing table over the list. A removed name stays in the list,
  // unbound, so positions never move, and hides the base's entry of the name.
  class ScopeNames {
   public:
    struct Entry {
      std::string name;
      Binding binding;
      bool bound = false;
    };
    const Binding* find(std::string_view name) const {
      const Entry* entry = this->entry(name);
      if (entry == nullptr) return base.find(name);
      return entry->bound ? &entry->binding : nullptr;
    }
    const Entry* entry(std::string_view name) const;
    Entry* entry(std::string_view name) {
      return const_cast<Entry*>(static_cast<const ScopeNames*>(this)->entry(name));
    }
    // Binds `name`, a new entry when it has none.
    void put(std::string_view name, Binding binding);
    void remove(std::string_view name);
    // The names bound, base included, and the table of the scope (base and entries in one).
    std::vector<std::string_view> bound_names() const;
    BindingTable table() const;
    // `names` over everything the scope binds: the new base, with no entries.
    void take_over(const BindingTable& names);

    BindingTable base;

   private:
    void index(std::uint32_t position);
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> slots_;  // entry position + 1; 0: empty
  };
  struct Scope {
    ScopeNames names;
    std::uint64_t id = 0;
  };
  struct Undo {
    std::uint64_t scope_id;
    std::size_t level;
    std::string name;
    std::optional<Binding> previous;
  };
  Scope& innermost() { return scopes_.back(); }
  void record(std::size_t level, std::string_view name);
  void set_at(std::size_t level, std::string_view name, Binding binding);

  std::vector<Scope> scopes_;
  const BindingTable* fallback_;
  bool star_;
  std::uint64_t next_scope_id_ = 0;
  std::size_t open_paths_ = 0;
  std::vector<bool> path_star_;
  std::vector<Undo> journal_;
};

}  // namespace vesk::frontend::names
