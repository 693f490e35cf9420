#include "knowledge/profile.hpp"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include "util/invariant.hpp"

namespace vesk::knowledge {

namespace {

// Splits "owner.member" at the last dot.
bool split_member(std::string_view name, std::string_view& owner, std::string_view& member) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  owner = name.substr(0, dot);
  member = name.substr(dot + 1);
  return true;
}

}  // namespace

const SymbolEntry* KnowledgeProfile::symbol(std::string_view qualified_name) const {
  auto it = symbols.find(qualified_name);
  return it == symbols.end() ? nullptr : &it->second;
}

// The name itself, else its member on the owner's ancestors in method resolution order.
// `strict`: an uncurated class ends the whole search (its own bases are unknown), and so does
// a 65th class; otherwise an uncurated class is passed over.
std::optional<SymbolMatch> KnowledgeProfile::member_in_mro(std::string_view qualified_name,
                                                           bool strict) const {
  if (const SymbolEntry* entry = symbol(qualified_name)) {
    return SymbolMatch{std::string(qualified_name), entry};
  }
  std::string_view owner;
  std::string_view member;
  if (!split_member(qualified_name, owner, member)) return std::nullopt;

  constexpr std::size_t kMaxClasses = 64;
  std::size_t count = 0;
  std::optional<SymbolMatch> found;
  // Every rule asks this for most calls: one buffer holds each candidate name in turn.
  std::string candidate;
  walk_mro(
      owner, [&](std::string_view cls) { return symbol(cls); },
      [&](std::string_view cls, const SymbolEntry* class_entry) {
        ++count;
        if (strict && (count > kMaxClasses || class_entry == nullptr)) return true;
        if (count == 1) return false;  // the owner's own member is the name, which missed above
        candidate.assign(cls).append(".").append(member);
        auto it = symbols.find(candidate);
        if (it == symbols.end()) return false;
        found = SymbolMatch{std::move(candidate), &it->second};
        return true;
      });
  return found;
}

std::optional<SymbolMatch> KnowledgeProfile::resolve_symbol(std::string_view qualified_name) const {
  return member_in_mro(qualified_name, true);
}

std::optional<SymbolMatch> KnowledgeProfile::find_symbol(std::string_view qualified_name) const {
  return member_in_mro(qualified_name, false);
}

std::optional<SymbolMatch> KnowledgeProfile::lookup_export(std::string_view exported_name) const {
  auto exported = exports.find(exported_name);
  if (exported == exports.end()) return std::nullopt;
  const SymbolEntry* entry = symbol(exported->second);
  if (entry == nullptr) return std::nullopt;
  return SymbolMatch{exported->second, entry};
}

ProfileNameIndex KnowledgeProfile::name_index() const {
  ProfileNameIndex index;
  index.exports = exports;
  for (const auto& [name, entry] : symbols) {
    const auto category = class_category(entry.kind);
    if (!category) continue;
    switch (*category) {
      case ClassCategory::Scene: index.scene_classes.insert(index.scene_classes.end(), name); break;
      case ClassCategory::Mobject:
      case ClassCategory::VMobject:
        index.mobject_classes.insert(index.mobject_classes.end(), name);
        break;
      case ClassCategory::Animation:
        index.animation_classes.insert(index.animation_classes.end(), name);
        break;
      case ClassCategory::Other: break;
    }
  }
  return index;
}

const TexParallelCompile* KnowledgeProfile::tex_parallel_compile() const {
  if (!fork_capabilities || !fork_capabilities->tex_parallel_compile) return nullptr;
  return &*fork_capabilities->tex_parallel_compile;
}

}  // namespace vesk::knowledge
