#include "rules/lifecycle/membership.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/play_args.hpp"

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

std::vector<FamilyCall> family_calls(const RuleContext& context) {
  std::vector<FamilyCall> out;
  if (context.knowledge_profile == nullptr) return out;
  for (const auto& call : context.queries().calls()) {
    const auto kind = child_candidates(context, call);
    if (!kind) continue;
    out.push_back({call, *kind, positional_arguments(call)});
  }
  return out;
}

std::optional<knowledge::ClassClassification> classify_class(
    const frontend::ProjectQueries& queries, std::string_view qualified_name) {
  const knowledge::KnowledgeProfile& profile = *queries.profile();
  const auto it = queries.project_classes().find(qualified_name);
  if (it == queries.project_classes().end()) return profile.classify_class(qualified_name, nullptr);
  using frontend::index::ClassKind;
  const auto& cls = it->second;
  // A project that defines classes the profile curates under the same names (Manim's own
  // sources) derives from them inside the project: they count as the profile's classes.
  knowledge::NameSet ancestors = cls.external_ancestors;
  knowledge::AncestorKinds kinds{cls.kinds.contains(ClassKind::Scene),
                                 cls.kinds.contains(ClassKind::Mobject),
                                 cls.kinds.contains(ClassKind::Animation)};
  std::vector<std::string_view> stack;
  std::set<std::string_view> visited{qualified_name};
  for (const auto& base : cls.bases) {
    if (base.is_resolved()) stack.push_back(base.text);
  }
  while (!stack.empty()) {
    const std::string_view name = stack.back();
    stack.pop_back();
    if (!visited.insert(name).second) continue;
    const auto project = queries.project_classes().find(name);
    if (project == queries.project_classes().end()) continue;
    if (const knowledge::SymbolEntry* entry = profile.symbol(name)) {
      ancestors.emplace(name);
      kinds.scene = kinds.scene || entry->kind == knowledge::SymbolKind::Scene;
      kinds.mobject = kinds.mobject || entry->kind == knowledge::SymbolKind::Mobject ||
                      entry->kind == knowledge::SymbolKind::Vmobject;
      kinds.animation = kinds.animation || entry->kind == knowledge::SymbolKind::Animation;
      continue;
    }
    for (const auto& base : project->second.bases) {
      if (base.is_resolved()) stack.push_back(base.text);
    }
  }
  knowledge::ProjectClassFacts facts;
  facts.external_ancestors = &ancestors;
  facts.ancestors_resolved = cls.ancestors_complete;
  facts.ancestor_categories = kinds;
  return profile.classify_class(qualified_name, &facts);
}

std::optional<FamilyKind> child_candidates(const RuleContext& context,
                                           const frontend::names::CallSite& call) {
  const frontend::ProjectQueries& queries = context.queries();
  const auto target = context.queries().call_target(call);
  if (!target) return std::nullopt;
  if (*target == knowledge::api::kGroup) return FamilyKind::Group;
  if (*target == knowledge::api::kVGroup) return FamilyKind::VGroup;
  if (*target != knowledge::api::kMobjectAdd ||
      call.callee.kind != frontend::names::CalleeKind::InstanceMethod) {
    return std::nullopt;
  }
  const auto receiver = classify_class(queries, call.callee.receiver_class.view());
  if (!receiver) return std::nullopt;
  if (receiver->category == knowledge::ClassCategory::VMobject) return FamilyKind::VMobjectAdd;
  if (receiver->category == knowledge::ClassCategory::Mobject) return FamilyKind::MobjectAdd;
  return std::nullopt;
}

ChildClass classify_child_class(const frontend::ProjectQueries& queries, std::string_view name) {
  const knowledge::KnowledgeProfile& profile = *queries.profile();
  using knowledge::SymbolKind;
  if (const knowledge::SymbolEntry* entry = profile.symbol(name)) {
    switch (entry->kind) {
      case SymbolKind::Mobject: return ChildClass::PlainMobject;
      case SymbolKind::Vmobject: return ChildClass::VMobject;
      case SymbolKind::Scene:
      case SymbolKind::Animation:
      case SymbolKind::Camera: return ChildClass::NotMobject;
      case SymbolKind::Function:
      case SymbolKind::Method:
      case SymbolKind::Constant: return ChildClass::Unknown;
    }
    return ChildClass::Unknown;
  }
  // A classification that is not certain rests on an ancestry partly unknown.
  const auto classified = classify_class(queries, name);
  if (!classified) return ChildClass::Unknown;
  switch (classified->category) {
    case knowledge::ClassCategory::VMobject: return ChildClass::VMobject;
    case knowledge::ClassCategory::Mobject:
      return classified->certain ? ChildClass::PlainMobject : ChildClass::PossibleMobject;
    default: return classified->certain ? ChildClass::NotMobject : ChildClass::Unknown;
  }
}

}  // namespace vesk::rules::lifecycle::membership
