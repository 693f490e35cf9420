/*
 * Finds the calls that build a family of mobjects and tells what a class name stands for as a
 * child. `family_calls` walks the call records and keeps those to which `child_candidates` gives a
 * kind. `classify_child_class` judges one name for the template in the header, which combines
 * several.
 */
#include "rules/lifecycle/membership.hpp"

#include <algorithm>
#include <vector>

#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"

namespace vesk::rules::lifecycle::membership {

std::string_view family_text(FamilyKind kind) {
  switch (kind) {
    case FamilyKind::VMobjectAdd: return "VMobject-family `.add()`";
    case FamilyKind::MobjectAdd: return "Mobject `.add()`";
    case FamilyKind::VGroup: return "`VGroup(...)`";
    case FamilyKind::Group: return "`Group(...)`";
  }
  return {};
}

bool is_vectorized(FamilyKind kind) {
  return kind == FamilyKind::VMobjectAdd || kind == FamilyKind::VGroup;
}

// Each entry refers to its call record and to that record's arguments, so the result must not
// outlive the context's records.
std::vector<FamilyCall> family_calls(const RuleContext& context) {
  std::vector<FamilyCall> out;
  if (!context.queries().has_profile()) return out;
  for (const auto& call : context.queries().calls()) {
    const auto kind = child_candidates(context, call);
    if (!kind) continue;
    out.push_back({call, *kind, positional_arguments(call)});
  }
  return out;
}

std::optional<FamilyKind> child_candidates(const RuleContext& context,
                                           const frontend::names::CallSite& call) {
  const frontend::ProjectQueries& queries = context.queries();
  const auto target = context.queries().call_target(call);
  if (!target) return std::nullopt;
  if (*target == knowledge::api::kGroup) return FamilyKind::Group;
  if (*target == knowledge::api::kVGroup) return FamilyKind::VGroup;
  // `add` names no family by itself: the receiver's class decides between the two kinds, so a call
  // on `self` gives none.
  if (*target != knowledge::api::kMobjectAdd ||
      call.callee.kind != frontend::names::CalleeKind::InstanceMethod) {
    return std::nullopt;
  }
  const auto receiver = queries.classify_class(call.callee.receiver_class.view());
  if (!receiver) return std::nullopt;
  if (receiver->category == knowledge::ClassCategory::VMobject) return FamilyKind::VMobjectAdd;
  if (receiver->category == knowledge::ClassCategory::Mobject) return FamilyKind::MobjectAdd;
  return std::nullopt;
}

ChildClass classify_child_class(const frontend::ProjectQueries& queries, std::string_view name) {
  // Calling such a class gives what its `__new__` returns, which is not followed.
  if (queries.constructs_through_new(name)) return ChildClass::Unknown;
  // A classification that is not certain rests on an ancestry partly unknown.
  const auto classified = queries.classify_class(name);
  if (!classified) return ChildClass::Unknown;
  switch (classified->category) {
    // Accepted even when not certain: an unknown further base does not undo a known VMobject
    // ancestry.
    case knowledge::ClassCategory::VMobject: return ChildClass::VMobject;
    case knowledge::ClassCategory::Mobject:
      // With part of the ancestry unknown, the class may still prove to be a VMobject, so it is
      // kept apart from a plain Mobject.
      return classified->certain ? ChildClass::PlainMobject : ChildClass::PossibleMobject;
    // Another category rules out a mobject only when it is certain.
    default: return classified->certain ? ChildClass::NotMobject : ChildClass::Unknown;
  }
}

}  // namespace vesk::rules::lifecycle::membership
