#pragma once

// The family calls that the membership rules examine (`Mobject.add` on a mobject, `VGroup(...)`,
// `Group(...)`) and what their children are known to be.

#include <cstdint>
#include <optional>
#include <string_view>

#include "frontend/index/project_index.hpp"
#include "frontend/names/call_records.hpp"
#include "knowledge/profile.hpp"

namespace vesk::rules::lifecycle::membership {

enum class FamilyKind : std::uint8_t { VMobjectAdd, MobjectAdd, VGroup, Group };

// The text messages use for a family call.
std::string_view family_text(FamilyKind kind);
bool is_vectorized(FamilyKind kind);

enum class ChildClass : std::uint8_t {
  VMobject,
  PlainMobject,
  PossibleMobject,
  NotMobject,
  Unknown
};

// The family kind of a call, or none when it builds no family.
std::optional<FamilyKind> child_candidates(const knowledge::KnowledgeProfile& profile,
                                           const frontend::index::ProjectIndex& index,
                                           const frontend::names::CallSite& call);

// What a value that may be an instance of any of `names` is, when all of them agree.
template <typename Names>
ChildClass classify_child_classes(const knowledge::KnowledgeProfile& profile,
                                  const frontend::index::ProjectIndex& index, const Names& names);

// The classification of a curated or project class (a project class through its ancestors).
std::optional<knowledge::ClassClassification> classify_class(
    const knowledge::KnowledgeProfile& profile, const frontend::index::ProjectIndex& index,
    std::string_view qualified_name);

// What one name is as a child: the step of `classify_child_classes` for one name.
ChildClass classify_child_class(const knowledge::KnowledgeProfile& profile,
                                const frontend::index::ProjectIndex& index, std::string_view name);

template <typename Names>
ChildClass classify_child_classes(const knowledge::KnowledgeProfile& profile,
                                  const frontend::index::ProjectIndex& index, const Names& names) {
  std::optional<ChildClass> common;
  for (const std::string_view name : names) {
    const ChildClass child = classify_child_class(profile, index, name);
    if (child == ChildClass::Unknown || (common && *common != child)) return ChildClass::Unknown;
    common = child;
  }
  return common.value_or(ChildClass::Unknown);
}

}  // namespace vesk::rules::lifecycle::membership
