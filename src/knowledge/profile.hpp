#pragma once

// Knowledge profiles: curated facts about the Manim API, read from the embedded JSON
// documents, merged (overlay onto base) and queried by qualified name.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "knowledge/fork.hpp"
#include "knowledge/symbol_entry.hpp"
#include "util/enum_names.hpp"
#include "util/result.hpp"

namespace vesk::knowledge {

// Text-keyed containers in byte order of their keys, searchable by string_view.
using NameMap = std::map<std::string, std::string, std::less<>>;
using NameSet = std::set<std::string, std::less<>>;

struct BaseProfileRef {
  std::string name;
  std::string source_digest;
  bool operator==(const BaseProfileRef&) const = default;
};

// One document as read. Maps and sets are ordered by the byte order of their keys.
struct ProfileDocument {
  std::uint32_t schema_version = 0;
  std::string name;
  std::string manim_version;
  std::string source_digest;
  std::optional<BaseProfileRef> base_profile;
  std::optional<ForkCapabilities> fork_capabilities;
  SymbolMap symbols;
  NameSet deleted_symbols;
  NameSet deleted_exports;
  NameMap exports;
  bool operator==(const ProfileDocument&) const = default;

  // Strict reading of one document's JSON text. Returns the reader's message (with its
  // position) on failure; nothing of a failed document survives.
  static Result<ProfileDocument, std::string> deserialize(std::string_view text);
};

// Which of the three profile class sets a project class's external ancestors meet.
struct AncestorKinds {
  bool scene = false;
  bool mobject = false;
  bool animation = false;
  bool operator==(const AncestorKinds&) const = default;
};

// What classification reads of a project class (computed by the project index).
struct ProjectClassFacts {
  const NameSet* external_ancestors = nullptr;  // never null
  bool ancestors_resolved = false;
  AncestorKinds ancestor_categories;
};

// The names a profile offers to the project index. Independent of the profile once built.
struct ProfileNameIndex {
  NameMap exports;
  NameSet scene_classes;
  NameSet mobject_classes;  // kinds mobject and vmobject
  NameSet animation_classes;
  bool operator==(const ProfileNameIndex&) const = default;
};

// A resolved profile: a standalone document, or an overlay merged onto its base. Read-only
// once built; every lookup may run on any number of threads at once.
struct KnowledgeProfile {
  std::uint32_t schema_version = 0;
  std::string name;
  std::string manim_version;
  std::string source_digest;
  std::optional<std::string> base_profile;  // name of the base an overlay was merged onto
  std::optional<ForkCapabilities> fork_capabilities;
  SymbolMap symbols;
  NameMap exports;
  bool operator==(const KnowledgeProfile&) const = default;

  // The entry stored under exactly this name; no search through bases.
  const SymbolEntry* symbol(std::string_view qualified_name) const;

  // The name itself, else its member searched over the owner's ancestors in method resolution
  // order (`walk_mro`); gives up at the first uncurated class and beyond 64 classes.
  std::optional<SymbolMatch> resolve_symbol(std::string_view qualified_name) const;

  // Like resolve_symbol, but an uncurated class is passed over (its own bases unknown), and
  // there is no limit on the number of classes.
  std::optional<SymbolMatch> find_symbol(std::string_view qualified_name) const;

  // The exported name's target and its entry; none when either lookup misses.
  std::optional<SymbolMatch> lookup_export(std::string_view exported_name) const;

  ProfileNameIndex name_index() const;

  // The TeX parallel-compile facts, when the profile declares them.
  const TexParallelCompile* tex_parallel_compile() const;

  // Appends the compact JSON form that cache keys hash.
  void serialize(std::string& out) const;

 private:
  std::optional<SymbolMatch> member_in_mro(std::string_view qualified_name, bool strict) const;
};

namespace detail {

struct MroClass {
  std::string_view name;
  const SymbolEntry* entry;  // null: not in the profile, its bases unknown
};

// The C3 linearization of `name` (see `walk_mro`); false when C3 rejects the hierarchy or it
// loops, with `out` holding the classes ordered so far.
template <typename Lookup>
bool linearize(std::string_view name, const SymbolEntry* entry, Lookup& lookup,
               std::vector<std::string_view>& path, std::vector<MroClass>& out) {
  out.push_back({name, entry});
  if (entry == nullptr || entry->bases.empty()) return true;
  if (std::find(path.begin(), path.end(), name) != path.end()) return false;
  path.push_back(name);
  std::vector<std::vector<MroClass>> lists;
  bool whole = true;
  for (const std::string& base : entry->bases) {
    lists.emplace_back();
    whole = linearize(base, lookup(base), lookup, path, lists.back()) && whole;
  }
  path.pop_back();
  if (!whole) return false;
  lists.emplace_back();
  for (const std::string& base : entry->bases) lists.back().push_back({base, lookup(base)});
  std::vector<std::size_t> heads(lists.size(), 0);
  const auto in_a_tail = [&](std::string_view candidate) {
    for (std::size_t l = 0; l < lists.size(); ++l) {
      for (std::size_t i = heads[l] + 1; i < lists[l].size(); ++i) {
        if (lists[l][i].name == candidate) return true;
      }
    }
    return false;
  };
  while (true) {
    std::optional<MroClass> next;
    // A class without known bases goes as soon as no known order keeps it back: its own bases
    // could hold back every other candidate.
    for (int pass = 0; pass < 2 && !next; ++pass) {
      for (std::size_t l = 0; l < lists.size() && !next; ++l) {
        if (heads[l] == lists[l].size()) continue;
        const MroClass& head = lists[l][heads[l]];
        if ((pass == 0) == (head.entry == nullptr) && !in_a_tail(head.name)) next = head;
      }
    }
    if (!next) {
      for (std::size_t l = 0; l < lists.size(); ++l) {
        if (heads[l] != lists[l].size()) return false;
      }
      return true;
    }
    out.push_back(*next);
    for (std::size_t l = 0; l < lists.size(); ++l) {
      if (heads[l] < lists[l].size() && lists[l][heads[l]].name == next->name) ++heads[l];
    }
  }
}

}  // namespace detail

// Visits the class and its ancestors in Python's method resolution order (C3) over the bases
// `lookup` gives (the name's entry, null when unknown), until `visit` (the name and its entry)
// returns true; says whether it did. A class without an entry is visited as soon as the order
// may reach it, since its unknown bases could put it before every class not yet placed: a walk
// that must not guess stops there. A hierarchy that C3 rejects or that loops ends the walk after
// the classes it could order.
template <typename Lookup, typename Visit>
bool walk_mro(std::string_view class_name, Lookup lookup, Visit visit) {
  // Single inheritance, nearly every class, is followed link by link without building lists.
  std::string_view name = class_name;
  std::vector<std::string_view> chain;
  chain.reserve(8);
  while (true) {
    if (std::find(chain.begin(), chain.end(), name) != chain.end()) return false;
    const SymbolEntry* entry = lookup(name);
    if (entry == nullptr || entry->bases.size() <= 1) {
      if (visit(name, entry)) return true;
      if (entry == nullptr || entry->bases.empty()) return false;
      chain.push_back(name);
      name = entry->bases.front();
      continue;
    }
    std::vector<detail::MroClass> order;
    std::vector<std::string_view> path(chain);
    detail::linearize(name, entry, lookup, path, order);
    for (const detail::MroClass& cls : order) {
      if (visit(cls.name, cls.entry)) return true;
    }
    return false;
  }
}

}  // namespace vesk::knowledge
