/*
 * Tracks which binding each name has at a point of a module walk, and keeps that right across
 * branches. A walk binds and unbinds names in the innermost scope, and find() searches outwards
 * from there, then the fallback, then the star flag. While a path is open, each bind or unbind is
 * journalled first; end_path() turns the journal into a delta and restores the stack, and
 * merge_deltas() writes the joined result back. Paths can nest, so begin_path() and end_path()
 * must pair up last in, first out. IndexLookup shares none of this state and answers from the
 * finished index.
 */
#include "frontend/names/scope.hpp"

#include <algorithm>
#include <functional>

#include "frontend/index/project_index.hpp"

namespace vesk::frontend::names {

using index::ModuleInfo;

namespace {

// find() hands out pointers, so its unknown answer needs an object that outlives the call.
const Binding kUnknown = Binding::unknown();

std::optional<Binding> copy_of(const Binding* binding) {
  return binding ? std::optional<Binding>(*binding) : std::nullopt;
}

}  // namespace

// ---- the resolution pass's module lookup ----

IndexLookup::IndexLookup(const index::ProjectIndex& index)
    : module_names_(index.module_names.begin(), index.module_names.end()) {
  // The keys view the index's strings and the values point at its entries, so the index must
  // outlive this lookup and its tables must not change meanwhile.
  modules_.reserve(index.modules.size());
  for (const auto& [name, info] : index.modules) modules_.emplace(name, &info);
}

const ModuleInfo* IndexLookup::module(std::string_view name) const {
  const auto it = modules_.find(name);
  return it == modules_.end() ? nullptr : it->second;
}

// Asks the set of names, which is filled from another table than `modules_`, so true here does not
// by itself mean that module() finds an entry.
bool IndexLookup::is_module(std::string_view name) const { return module_names_.contains(name); }

const Binding* IndexLookup::binding(std::string_view module, std::string_view name) const {
  const ModuleInfo* info = this->module(module);
  return info == nullptr ? nullptr : info->bindings.find(name);
}

const BindingTable* IndexLookup::exported(std::string_view module) const {
  const ModuleInfo* info = this->module(module);
  return info == nullptr ? nullptr : &info->exported;
}

// A module the index does not hold counts as incomplete: nothing is known about what it exports.
bool IndexLookup::exports_incomplete(std::string_view module) const {
  const ModuleInfo* info = this->module(module);
  return info == nullptr || !info->exports_complete;
}

// ---- scope stack ----

namespace {
constexpr std::size_t kScannedNames = 8;
std::size_t hash_of(std::string_view name) { return std::hash<std::string_view>{}(name); }
}  // namespace

// Looks at the scope's own list and not at `base`. A removed name still returns its entry, so
// callers must check `bound`; null means only that the list has never held the name.
const ScopeStack::ScopeNames::Entry* ScopeStack::ScopeNames::entry(std::string_view name) const {
  if (slots_.empty()) {
    for (const Entry& entry : entries_) {
      if (entry.name.size() == name.size() && entry.name == name) return &entry;
    }
    return nullptr;
  }
  // The mask works as a modulo only because the slot count is a power of two: 32, then 128, then
  // 512.
  const std::size_t mask = slots_.size() - 1;
  // The loop has no bound of its own. It ends at an empty slot, and there is one because put()
  // keeps the table at most half full.
  for (std::size_t i = hash_of(name) & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = slots_[i];
    if (slot == 0) return nullptr;
    const Entry& entry = entries_[slot - 1];
    if (entry.name == name) return &entry;
  }
}

// The entry must not be in the slots yet, as nothing here looks for an equal name.
void ScopeStack::ScopeNames::index(std::uint32_t position) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash_of(entries_[position].name) & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = position + 1;
}

void ScopeStack::ScopeNames::put(std::string_view name, Binding binding) {
  // Reusing the entry, even a removed one, keeps one entry per name, which table() relies on when
  // it sorts the list.
  if (Entry* found = entry(name)) {
    found->binding = std::move(binding);
    found->bound = true;
    return;
  }
  if (entries_.empty()) entries_.reserve(kScannedNames);
  entries_.push_back(Entry{std::string(name), std::move(binding), true});
  if (entries_.size() <= kScannedNames) return;
  // The ninth entry finds no slots and builds 32. Entries 10 to 16 are added singly; the 17th
  // would need 34 slots, so the table grows to 128 and every entry is indexed again.
  if (entries_.size() * 2 <= slots_.size()) {
    index(static_cast<std::uint32_t>(entries_.size() - 1));
    return;
  }
  // At most half full, so that every probe run ends soon.
  slots_.assign(std::max<std::size_t>(32, slots_.size() * 4), 0);
  for (std::uint32_t position = 0; position < entries_.size(); ++position) index(position);
}

void ScopeStack::ScopeNames::remove(std::string_view name) {
  Entry* found = entry(name);
  if (found == nullptr) {
    if (!base.contains(name)) return;
    put(name, Binding{});  // an entry that hides the base's
    found = entry(name);
  }
  found->bound = false;
  found->binding = Binding{};
}

std::vector<std::string_view> ScopeStack::ScopeNames::bound_names() const {
  std::vector<std::string_view> out;
  for (const auto& [name, binding] : base) {
    if (entry(name) == nullptr) out.push_back(name);
  }
  for (const Entry& entry : entries_) {
    if (entry.bound) out.push_back(entry.name);
  }
  return out;
}

BindingTable ScopeStack::ScopeNames::table() const {
  if (base.empty()) {
    std::vector<std::pair<std::string, Binding>> bound;
    bound.reserve(entries_.size());
    for (const Entry& entry : entries_) {
      if (entry.bound) bound.emplace_back(entry.name, entry.binding);
    }
    // The list is in the order of first binding, while from_sorted() is given names in order.
    std::sort(bound.begin(), bound.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return BindingTable::from_sorted(std::move(bound));
  }
  BindingTable out = base;
  for (const Entry& entry : entries_) {
    if (!entry.bound) {
      out.erase(entry.name);
    } else if (const Binding* now = out.find(entry.name); now == nullptr || !(*now == entry.binding)) {
      // Written only where the base differs, so a base that already agrees is copied out without a
      // change.
      out.insert_or_assign(entry.name, entry.binding);
    }
  }
  return out;
}

// With a base of a and b, an entry that removed a, an entry binding c, and `names` holding c and
// d, the result is the old b and the c and d of `names`; a stays gone. Everything is merged before
// the reset below, which clears the tables it reads.
void ScopeStack::ScopeNames::take_over(const BindingTable& names) {
  BindingTable merged = names;
  for (const auto& [name, binding] : base) {
    if (entry(name) == nullptr && !names.contains(name)) merged.insert_or_assign(name, binding);
  }
  for (const Entry& entry : entries_) {
    if (entry.bound && !names.contains(entry.name)) {
      merged.insert_or_assign(entry.name, entry.binding);
    }
  }
  *this = ScopeNames();
  base = std::move(merged);
}

ScopeStack::ScopeStack(const BindingTable* fallback, bool star) : fallback_(fallback), star_(star) {
  push_scope();
}

void ScopeStack::record(std::size_t level, std::string_view name) {
  if (open_paths_ == 0) return;
  journal_.push_back(
      Undo{scopes_[level].id, level, std::string(name), copy_of(scopes_[level].names.find(name))});
}

// The old binding is copied into the journal before it is overwritten; otherwise end_path() could
// not restore it.
void ScopeStack::set_at(std::size_t level, std::string_view name, Binding binding) {
  auto& names = scopes_[level].names;
  if (open_paths_ != 0) {
    journal_.push_back(Undo{scopes_[level].id, level, std::string(name), copy_of(names.find(name))});
  }
  ScopeNames::Entry* entry = names.entry(name);
  if (entry != nullptr) {
    entry->binding = std::move(binding);
    entry->bound = true;
  } else {
    names.put(name, std::move(binding));
  }
}

void ScopeStack::bind(std::string_view name, Binding binding) {
  if (scopes_.empty()) return;
  set_at(scopes_.size() - 1, name, std::move(binding));
}

void ScopeStack::bind_all(const BindingTable& names) {
  if (scopes_.empty()) return;
  // take_over() replaces the whole table without journalling, so it is kept for when no path is
  // open. Inside a path the names are bound one by one and can be undone.
  if (open_paths_ == 0 && scopes_.size() == 1) {
    scopes_.front().names.take_over(names);
    return;
  }
  for (const auto& [name, binding] : names) bind(name, binding);
}

void ScopeStack::unbind(std::string_view name) {
  if (scopes_.empty()) return;
  // Only the innermost scope is asked: a name bound further out stays bound there, and there is
  // nothing to journal.
  if (innermost().names.find(name) == nullptr) return;
  record(scopes_.size() - 1, name);
  innermost().names.remove(name);
}

const Binding* ScopeStack::find(std::string_view name) const {
  for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
    if (const Binding* found = scope->names.find(name)) return found;
  }
  if (fallback_ != nullptr) {
    if (const Binding* found = fallback_->find(name)) return found;
  }
  return star_ ? &kUnknown : nullptr;
}

std::optional<Binding> ScopeStack::lookup(std::string_view name) const {
  return copy_of(find(name));
}

// Ids are never reused, so a journal record can tell its own scope from a later one opened at the
// same level.
void ScopeStack::push_scope() { scopes_.push_back(Scope{{}, next_scope_id_++}); }

void ScopeStack::pop_scope() {
  if (!scopes_.empty()) scopes_.pop_back();
}

Bindings ScopeStack::scope(std::size_t level) const {
  Bindings out;
  for (const auto& [name, binding] : scopes_[level].names.table()) out.emplace(name, binding);
  return out;
}

// The scope stays open but empty, and the change is not journalled, so an open path could not undo
// it.
BindingTable ScopeStack::take_outermost_scope() {
  if (scopes_.empty()) return {};
  BindingTable out = scopes_.front().names.table();
  scopes_.front().names = ScopeNames();
  return out;
}

// Each path is a separate copy, so the bindings compared here stay valid while this stack is
// overwritten.
void ScopeStack::merge_paths(std::vector<ScopeStack> paths, bool include_current) {
  if (include_current) paths.insert(paths.begin(), *this);
  if (paths.empty()) return;
  for (const auto& path : paths) star_ = star_ || path.star_;
  const std::size_t levels = std::min(scopes_.size(), paths.front().scopes_.size());
  for (std::size_t h = 0; h < levels; ++h) {
    TextSet names;
    for (const auto& path : paths) {
      if (h >= path.scopes_.size()) continue;
      for (const auto name : path.scopes_[h].names.bound_names()) names.emplace(name);
    }
    for (const auto& name : names) {
      const Binding* first = nullptr;
      bool agree = true;
      for (std::size_t p = 0; p < paths.size(); ++p) {
        const auto& path = paths[p];
        const Binding* here = h < path.scopes_.size() ? path.scopes_[h].names.find(name) : nullptr;
        if (p == 0) {
          first = here;
        } else if (first == nullptr || here == nullptr || !(*first == *here)) {
          agree = false;
        }
      }
      agree = agree && first != nullptr;
      // A name bound on one path only, or bound differently on two, becomes unknown; it keeps its
      // binding only when all paths agree.
      set_at(h, name, agree ? *first : Binding::unknown());
    }
  }
}

// The returned mark is the journal's length at the start of the path; end_path() needs that same
// value to find the path's records.
std::size_t ScopeStack::begin_path() {
  ++open_paths_;
  path_star_.push_back(star_);
  return journal_.size();
}

// If x is A and the path binds it to B, then C, the journal holds A and B. The delta gets the
// current C, and undoing restores B, then A.
PathDelta ScopeStack::end_path(std::size_t mark) {
  PathDelta delta;
  delta.star = star_;
  delta.levels.resize(scopes_.size());
  const auto live = [&](const Undo& undo) {
    return undo.level < scopes_.size() && scopes_[undo.level].id == undo.scope_id;
  };
  // The delta must be read before anything is undone. One look per name is enough, since the scope
  // already holds the final binding.
  for (std::size_t i = mark; i < journal_.size(); ++i) {
    const Undo& undo = journal_[i];
    if (!live(undo)) continue;  // a scope opened and closed inside the path
    auto& level = delta.levels[undo.level];
    if (level.contains(undo.name)) continue;
    level.emplace(undo.name, copy_of(scopes_[undo.level].names.find(undo.name)));
  }
  // Newest first, so that the oldest record of a name, its value at the start of the path, is
  // written last.
  for (std::size_t i = journal_.size(); i > mark; --i) {
    Undo& undo = journal_[i - 1];
    if (!live(undo)) continue;
    auto& names = scopes_[undo.level].names;
    if (undo.previous) {
      names.put(undo.name, std::move(*undo.previous));
    } else {
      names.remove(undo.name);
    }
  }
  // Records of an enclosing path lie before the mark and stay, so that path can still be undone.
  journal_.resize(mark);
  star_ = path_star_.back();
  path_star_.pop_back();
  --open_paths_;
  return delta;
}

// Runs after the paths have ended, with the stack back at the branch point. Its own writes go
// through set_at(), so an enclosing path journals the joined result as its own change.
void ScopeStack::merge_deltas(const std::vector<PathDelta>& paths, bool include_current) {
  if (paths.empty()) return;
  for (const auto& path : paths) star_ = star_ || path.star;
  for (std::size_t h = 0; h < scopes_.size(); ++h) {
    // Names no path touched are the same on every path, and the same as here.
    TextSet names;
    for (const auto& path : paths) {
      if (h >= path.levels.size()) continue;
      for (const auto& [name, binding] : path.levels[h]) names.insert(name);
    }
    for (const auto& name : names) {
      const Binding* current = scopes_[h].names.find(name);
      const Binding* first = nullptr;
      bool agree = true;
      bool seen = false;
      const auto take = [&](const Binding* here) {
        if (!seen) {
          first = here;
          seen = true;
        } else if ((first == nullptr) != (here == nullptr) || (first && !(*first == *here))) {
          agree = false;
        }
      };
      if (include_current) take(current);
      for (const auto& path : paths) {
        // A path that did not touch the name still has the binding from the branch point, while an
        // empty optional in its delta means the path left it unbound.
        const Binding* here = current;
        if (h < path.levels.size()) {
          const auto it = path.levels[h].find(name);
          if (it != path.levels[h].end()) here = it->second ? &*it->second : nullptr;
        }
        take(here);
      }
      if (agree && first == nullptr) continue;  // bound on no path
      if (agree) {
        // Skipping a binding that is already there saves a journal record when an enclosing path
        // is open.
        if (current == nullptr || !(*current == *first)) {
          Binding copy = *first;
          set_at(h, name, std::move(copy));
        }
      } else if (current == nullptr || current->kind != BindingKind::Unknown) {
        set_at(h, name, Binding::unknown());
      }
    }
  }
}

}  // namespace vesk::frontend::names
