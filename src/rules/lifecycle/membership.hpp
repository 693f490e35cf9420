#pragma once

// The family calls that the membership rules examine (`Mobject.add` on a mobject, `VGroup(...)`,
// `Group(...)`) and what their children are known to be.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "frontend/names/call_records.hpp"
#include "frontend/queries.hpp"
#include "knowledge/symbol_entry.hpp"

namespace vesk::rules {
struct RuleContext;
}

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

// The family kind of a call of the run (the context has a knowledge profile), or none when it
// builds no family.
std::optional<FamilyKind> child_candidates(const RuleContext& context,
                                           const frontend::names::CallSite& call);

// One call that builds a family, with its positional arguments (the first ones of its list).
struct FamilyCall {
  const frontend::names::CallSite& call;
  FamilyKind kind;
  std::span<const frontend::names::CallArgument> positional;
};

// The family calls of the project in call-record order; none without a knowledge profile.
std::vector<FamilyCall> family_calls(const RuleContext& context);

// What a value that may be an instance of any of `names` is, when all of them agree.
template <typename Names>
ChildClass classify_child_classes(const frontend::ProjectQueries& queries, const Names& names);

// What one name is as a child: the step of `classify_child_classes` for one name.
ChildClass classify_child_class(const frontend::ProjectQueries& queries, std::string_view name);

template <typename Names>
ChildClass classify_child_classes(const frontend::ProjectQueries& queries, const Names& names) {
  std::optional<ChildClass> common;
  for (const std::string_view name : names) {
    const ChildClass child = classify_child_class(queries, name);
    if (child == ChildClass::Unknown || (common && *common != child)) return ChildClass::Unknown;
    common = child;
  }
  return common.value_or(ChildClass::Unknown);
}

}  // namespace vesk::rules::lifecycle::membership
