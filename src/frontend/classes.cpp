/*
 * Classifies Python classes, from a project index and a knowledge profile, as scenes, mobjects,
 * animations or others, and tells how sure each answer is. A query goes through a locked memo; on
 * a miss the project bases are walked for curated names, and the gathered ancestor facts are then
 * weighed into one category. The per-frame set and the per-category lists are built from those
 * answers on first use. Vectorization and derivation questions bypass the memo and walk the bases
 * themselves, giving a three-valued answer. The classifier keeps plain pointers to the index and
 * the profile, so both must outlive it.
 */
#include "frontend/classes.hpp"

#include <algorithm>
#include <mutex>
#include <span>
#include <unordered_map>

#include "frontend/class_bases.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/profile.hpp"
#include "util/invariant.hpp"

namespace vesk::frontend {

namespace {

bool holds_any(const TextSet& names, const knowledge::NameSet& kind_names) {
  for (const auto& name : names) {
    if (kind_names.contains(name)) return true;
  }
  return false;
}

// Transparent, together with `std::equal_to<>`, so the memo can be searched with a string_view
// without building a std::string per lookup.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>()(text);
  }
};

// Size of the memo's per-category arrays, which are indexed by the numeric value of ClassCategory.
// A new category needs this raised, or the assertion in project_classes_of fires.
constexpr std::size_t kCategories = 5;

// Whether a curated entry is a vectorized mobject class, by its kind alone.
bool is_vectorized(const knowledge::SymbolEntry& entry) {
  return entry.kind == knowledge::SymbolKind::Vmobject;
}

// NotVectorized is claimed only for a plain mobject kind. A curated entry of any other kind gives
// Unknown, which keeps a class deriving from it from being called NotVectorized.
Vectorization curated_vectorization(const knowledge::SymbolEntry& entry) {
  if (is_vectorized(entry)) return Vectorization::Vectorized;
  return entry.kind == knowledge::SymbolKind::Mobject ? Vectorization::NotVectorized
                                                       : Vectorization::Unknown;
}

Vectorization combine_vectorization(std::span<const Vectorization> bases, bool complete) {
  // One vectorized base is enough, whatever the others are.
  if (std::find(bases.begin(), bases.end(), Vectorization::Vectorized) != bases.end()) {
    return Vectorization::Vectorized;
  }
  // A negative answer needs every base to be NotVectorized and the ancestry complete:
  // {NotVectorized, Unknown} gives Unknown, while {Vectorized, Unknown} has already returned
  // Vectorized. The folds don't call this for a class without bases, so an empty span never turns
  // into NotVectorized.
  const bool unknown = std::find(bases.begin(), bases.end(), Vectorization::Unknown) != bases.end();
  return !unknown && complete ? Vectorization::NotVectorized : Vectorization::Unknown;
}

}  // namespace

// A profile entry settles the answer first, even when project facts are passed along. Otherwise
// the category comes from the facts' ancestor kinds, and the profile is consulted only to tell
// VMobject from Mobject and to see whether every external ancestor is known. No answer means
// either that the name is no class, that the kinds conflict, or that too little is known.
std::optional<knowledge::ClassClassification> classify_class(
    const knowledge::KnowledgeProfile& profile, std::string_view qualified_name,
    const knowledge::ProjectClassFacts* project_class) {
  using knowledge::ClassCategory;
  using knowledge::ClassClassification;
  if (const knowledge::SymbolEntry* entry = profile.symbol(qualified_name)) {
    // Not classes: what an instance of one is says nothing.
    const auto category = knowledge::class_category(entry->kind);
    if (!category) return std::nullopt;
    return ClassClassification{*category, true};
  }
  if (project_class == nullptr) return std::nullopt;
  VESK_ASSERT(project_class->external_ancestors != nullptr, "project class without ancestor set");

  ClassCategory mobject_category = ClassCategory::Mobject;
  bool all_known = true;
  for (const std::string& ancestor : *project_class->external_ancestors) {
    const knowledge::SymbolEntry* entry = profile.symbol(ancestor);
    if (entry == nullptr) {
      // An ancestor the profile lacks doesn't stop the loop: it only costs certainty, and a later
      // vectorized ancestor still counts.
      all_known = false;
    } else if (is_vectorized(*entry)) {
      mobject_category = ClassCategory::VMobject;
    }
  }
  const bool resolved = project_class->ancestors_resolved;
  // With ancestors {a curated vectorized class, a name the profile lacks} and the mobject kind
  // set, the result is VMobject with certain = false, which is_a then reports as Maybe.
  const bool certain = resolved && all_known;
  const knowledge::AncestorKinds& kinds = project_class->ancestor_categories;
  if (kinds.scene) {
    // A class that mixes scene, mobject and animation ancestry fits no single category, so it gets
    // no answer instead of an arbitrary pick.
    if (kinds.mobject || kinds.animation) return std::nullopt;
    return ClassClassification{ClassCategory::Scene, certain};
  }
  if (kinds.mobject) {
    if (kinds.animation) return std::nullopt;
    return ClassClassification{mobject_category, certain};
  }
  if (kinds.animation) return ClassClassification{ClassCategory::Animation, certain};
  // Other is a negative finding, so it requires full knowledge of the ancestry. A resolved class
  // with no external ancestors passes, since nothing in its empty set is unknown.
  if (certain) return ClassClassification{ClassCategory::Other, true};
  return std::nullopt;
}

// The kinds are tested independently, so a class with mixed ancestry gets several of them;
// choosing between them is left to the caller.
std::set<index::ClassKind> ancestry_kinds(const TextSet& external_ancestors,
                                          const knowledge::ProfileNameIndex& profile_names) {
  std::set<index::ClassKind> kinds;
  if (holds_any(external_ancestors, profile_names.scene_classes))
    kinds.insert(index::ClassKind::Scene);
  if (holds_any(external_ancestors, profile_names.mobject_classes))
    kinds.insert(index::ClassKind::Mobject);
  if (holds_any(external_ancestors, profile_names.animation_classes))
    kinds.insert(index::ClassKind::Animation);
  return kinds;
}

// Three tests from cheapest to widest: the root name itself, the kind of the profile's entry, then
// inheritance as the profile records it. An entry whose kind doesn't fit still gets the
// inheritance test.
bool is_curated_mobject(const CuratedClasses& curated, std::string_view class_name,
                        bool vectorized) {
  const std::string_view root = vectorized ? knowledge::api::kVMobject : knowledge::api::kMobject;
  if (class_name == root) return true;
  if (const knowledge::SymbolEntry* entry = curated.profile_symbol(class_name)) {
    if (vectorized ? is_vectorized(*entry) : is_mobject_kind(entry->kind))
      return true;
  }
  return curated.profile_inherits(class_name, root);
}

// Here a project definition wins over a curated entry of the same name, the reverse of classify.
// One external ancestor that is no mobject, such as a mixin, makes the answer false.
bool all_ancestors_mobjects(const index::ProjectIndex& index, const CuratedClasses& curated,
                            std::string_view class_name, bool vectorized) {
  const auto found = index.classes.find(class_name);
  if (found == index.classes.end()) return is_curated_mobject(curated, class_name, vectorized);
  const index::ClassInfo& info = found->second;
  // Without the emptiness test, a class with no external ancestors would pass the loop below
  // without a single check and count as a mobject.
  if (!info.ancestors_complete || info.external_ancestors.empty()) return false;
  for (const std::string& base : info.external_ancestors) {
    if (!is_curated_mobject(curated, base, vectorized)) return false;
  }
  return true;
}

// Lazily filled results behind the const methods. The mutex guards only `classified`; the other
// containers are written once under their own once_flag and only read afterwards, which lets
// callers hold references to them without a lock.
struct ClassClassifier::Memo {
  std::mutex mutex;
  std::unordered_map<std::string, std::optional<knowledge::ClassClassification>, TextHash,
                     std::equal_to<>>
      classified;
  std::once_flag per_frame_once;
  std::set<std::string, std::less<>> per_frame_classes;
  std::once_flag category_once[kCategories];
  // Points at entries inside the index's class map, so that map must not lose entries while the
  // lists are in use.
  std::vector<const std::pair<const std::string, index::ClassInfo>*> category_classes[kCategories];
};

ClassClassifier::ClassClassifier(const index::ProjectIndex& index,
                                 const knowledge::KnowledgeProfile* profile)
    : index_(&index), profile_(profile), memo_(std::make_unique<Memo>()) {}

ClassClassifier::~ClassClassifier() = default;

// The lock is released while the answer is computed, so two threads may work out the same class;
// try_emplace keeps the first result. "No answer" is stored too, so such a class isn't walked
// again.
std::optional<knowledge::ClassClassification> ClassClassifier::classify(
    std::string_view class_name) const {
  if (profile_ == nullptr) return std::nullopt;
  {
    const std::lock_guard lock(memo_->mutex);
    if (const auto it = memo_->classified.find(class_name); it != memo_->classified.end())
      return it->second;
  }
  auto answer = classify_anew(class_name);
  const std::lock_guard lock(memo_->mutex);
  memo_->classified.try_emplace(std::string(class_name), answer);
  return answer;
}

// Keeps the curated names whose effects register an updater or act as a per-frame callback and
// that are certainly mobjects; an absent flag counts as false. The set stays empty without a
// profile.
const std::set<std::string, std::less<>>& ClassClassifier::per_frame_mobject_classes() const {
  std::call_once(memo_->per_frame_once, [&] {
    if (profile_ == nullptr) return;
    for (const auto& [name, entry] : profile_->symbols) {
      if (!entry.effects || !(entry.effects->registers_updater.value_or(false) ||
                              entry.effects->per_frame_callback.value_or(false))) {
        continue;
      }
      if (is_a(name, knowledge::ClassCategory::Mobject) == ClassAnswer::Yes)
        memo_->per_frame_classes.insert(name);
    }
  });
  return memo_->per_frame_classes;
}

// Matches the category exactly, unlike is_a: a VMobject class is not listed under Mobject. Classes
// whose classification is uncertain are listed as well, so callers needing certainty must check
// it.
const std::vector<const std::pair<const std::string, index::ClassInfo>*>&
ClassClassifier::project_classes_of(knowledge::ClassCategory category) const {
  const auto at = static_cast<std::size_t>(category);
  VESK_ASSERT(at < kCategories, "a class category has its slot");
  std::call_once(memo_->category_once[at], [&] {
    for (const auto& entry : index_->classes) {
      const auto classified = classify(entry.first);
      if (classified && classified->category == category)
        memo_->category_classes[at].push_back(&entry);
    }
  });
  return memo_->category_classes[at];
}

// Requires a profile, which classify checks before calling. The walk only adds curated classes
// that the project itself defines; classes outside it enter through the kinds and external
// ancestors the index already holds.
std::optional<knowledge::ClassClassification> ClassClassifier::classify_anew(
    std::string_view class_name) const {
  const knowledge::KnowledgeProfile& profile = *profile_;
  const auto it = index_->classes.find(class_name);
  // A curated name answers by its kind, whatever the project defines under it.
  if (it == index_->classes.end() || profile.symbol(class_name) != nullptr)
    return classify_class(profile, class_name, nullptr);
  using index::ClassKind;
  const index::ClassInfo& cls = it->second;
  // A project that defines classes the profile curates under the same names (Manim's own
  // sources) derives from them inside the project: they count as the profile's classes.
  knowledge::AncestorKinds kinds{cls.kinds.contains(ClassKind::Scene),
                                 cls.kinds.contains(ClassKind::Mobject),
                                 cls.kinds.contains(ClassKind::Animation)};
  std::vector<std::string_view> curated;
  std::vector<std::string_view> stack;
  // Seeding with the class itself ends a base cycle leading back to it, and keeps it from becoming
  // its own ancestor.
  std::set<std::string_view> visited{class_name};
  for (const auto& base : cls.bases) {
    if (base.is_resolved()) stack.push_back(base.text);
  }
  while (!stack.empty()) {
    const std::string_view name = stack.back();
    stack.pop_back();
    if (!visited.insert(name).second) continue;
    const auto project = index_->classes.find(name);
    if (project == index_->classes.end()) continue;
    if (const knowledge::SymbolEntry* entry = profile.symbol(name)) {
      curated.push_back(name);
      const auto category = knowledge::class_category(entry->kind);
      using knowledge::ClassCategory;
      kinds.scene = kinds.scene || category == ClassCategory::Scene;
      kinds.mobject = kinds.mobject || category == ClassCategory::Mobject ||
                      category == ClassCategory::VMobject;
      kinds.animation = kinds.animation || category == ClassCategory::Animation;
      // The walk stops at a curated class, because its kind already answers for everything above
      // it. If the project defines a curated vectorized class X, then `class A(X)` gets the
      // mobject kind and X among its ancestors, and so comes out as VMobject.
      continue;
    }
    for (const auto& base : project->second.bases) {
      if (base.is_resolved()) stack.push_back(base.text);
    }
  }
  // The index's own set unless curated project classes join it.
  std::optional<knowledge::NameSet> joined;
  if (!curated.empty()) {
    joined.emplace(cls.external_ancestors);
    joined->insert(curated.begin(), curated.end());
  }
  knowledge::ProjectClassFacts facts;
  // May point into `joined`, which therefore has to stay alive until classify_class returns.
  facts.external_ancestors = joined ? &*joined : &cls.external_ancestors;
  facts.ancestors_resolved = cls.ancestors_complete;
  facts.ancestor_categories = kinds;
  return classify_class(profile, class_name, &facts);
}

// Uncertainty gives Maybe in both directions, even when the category differs from the one asked
// for. A VMobject is also a Mobject, but a class known only as Mobject answers No for VMobject.
ClassAnswer ClassClassifier::is_a(std::string_view class_name,
                                  knowledge::ClassCategory category) const {
  using knowledge::ClassCategory;
  const auto classified = classify(class_name);
  if (!classified || !classified->certain) return ClassAnswer::Maybe;
  const bool is =
      classified->category == category ||
      (category == ClassCategory::Mobject && classified->category == ClassCategory::VMobject);
  return is ? ClassAnswer::Yes : ClassAnswer::No;
}

const knowledge::SymbolEntry* ClassClassifier::curated(std::string_view qualified_name) const {
  return profile_ != nullptr ? profile_->symbol(qualified_name) : nullptr;
}

Vectorization ClassClassifier::vectorization(std::string_view class_name) const {
  return fold_class_bases(*this, class_name, Vectorization::Unknown, curated_vectorization,
                          combine_vectorization);
}

// Folds the classes free of base cycles up front, so later queries for them are lookups. The
// classifier is kept by pointer and must outlive this object.
ClassVectorizations::ClassVectorizations(const ClassClassifier& classes)
    : classes_(&classes),
      known_(fold_acyclic_classes(classes, Vectorization::Unknown, curated_vectorization,
                                  combine_vectorization)) {}

// A class left out of `known_` for meeting a base cycle is walked on each call, though the walk
// still takes the stored answers of the bases it reaches.
Vectorization ClassVectorizations::operator()(std::string_view class_name) const {
  return fold_class_bases(*classes_, class_name, Vectorization::Unknown, curated_vectorization,
                          combine_vectorization, known_);
}

// The class itself is tested first, so a name that satisfies the predicate counts as deriving from
// itself. Works without a profile too, going by project classes alone.
ClassAnswer ClassClassifier::derives_from(
    std::string_view class_name, const std::function<bool(std::string_view)>& is_ancestor) const {
  // Only whether some ancestor is one, not where it stands in the method resolution order: every
  // class the bases reach is looked at once.
  std::vector<std::string_view> stack{class_name};
  std::set<std::string_view> visited;
  bool unknown = false;
  while (!stack.empty()) {
    const std::string_view name = stack.back();
    stack.pop_back();
    if (!visited.insert(name).second) continue;
    if (is_ancestor(name)) return ClassAnswer::Yes;
    if (const knowledge::SymbolEntry* entry =
            profile_ != nullptr ? profile_->symbol(name) : nullptr) {
      // Pushed in reverse so that the first base is popped, and its ancestors explored, before the
      // next one.
      for (auto base = entry->bases.rbegin(); base != entry->bases.rend(); ++base)
        stack.push_back(*base);
      continue;
    }
    const auto project = index_->classes.find(name);
    if (project == index_->classes.end()) {
      // An unknown name doesn't end the search, since another branch may still reach a match: Yes
      // outranks Maybe, and No needs every branch followed to its end.
      unknown = true;
      continue;
    }
    const auto& bases = project->second.bases;
    for (auto base = bases.rbegin(); base != bases.rend(); ++base) {
      if (base->is_resolved()) {
        stack.push_back(base->text);
      } else {
        unknown = true;
      }
    }
  }
  return unknown ? ClassAnswer::Maybe : ClassAnswer::No;
}

}  // namespace vesk::frontend
