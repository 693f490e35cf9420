/*
 * Classifies a class by qualified name through the knowledge profile, adding the ancestry and
 * kinds that the index holds when the project defines the class.
 */
#include "frontend/classify.hpp"

namespace vesk::frontend::index {

std::optional<knowledge::ClassClassification> classify_class(const knowledge::KnowledgeProfile& profile,
                                                             const ProjectIndex& index,
                                                             std::string_view qualified_name) {
  // Finds only the last statement of a rebound name; `shadowed_classes` is not searched.
  const auto it = index.classes.find(qualified_name);
  if (it == index.classes.end()) return profile.classify_class(qualified_name, nullptr);
  const ClassInfo& cls = it->second;
  knowledge::ProjectClassFacts facts;
  // Borrowed from the index entry, not copied, so `facts` must not outlive `index`.
  facts.external_ancestors = &cls.external_ancestors;
  facts.ancestors_resolved = cls.ancestors_complete;
  facts.ancestor_categories.scene = cls.kinds.contains(ClassKind::Scene);
  facts.ancestor_categories.mobject = cls.kinds.contains(ClassKind::Mobject);
  facts.ancestor_categories.animation = cls.kinds.contains(ClassKind::Animation);
  return profile.classify_class(qualified_name, &facts);
}

}  // namespace vesk::frontend::index
