#pragma once

// What a class is: the one classifier the interpreter, the cost model and the checks read. A
// curated name answers by its profile kind (`knowledge::class_category`); a project class by the
// curated classes its bases reach. The readers ask different questions of it, and where two
// answers differ by design each is a question of its own here, named by what it answers:
//
// - `classify` and `is_a`: the one category of a class, certain or not, none for a mix of kinds;
//   a project class curated under the same name (Manim's own sources) counts as the profile's.
//   The checks and the cost model take it.
// - `meets`: every curated kind a project class's resolved ancestors outside the project reach,
//   several at once if they do, without the curated project classes `classify` joins. The index
//   lists its classes by it and the interpreter constructs a project class by it.
// - `is_curated_mobject` and `all_ancestors_mobjects`: whether the interpreter models a name's
//   instances as mobjects (or vectorized ones), over the curated hierarchy; a project class only
//   when every ancestor outside the project is one and the ancestry is whole.
// - `vectorization`: whether a class is a VMobject to the rendering checks, which differs from
//   `is_a(VMobject)` by design: one vectorized base is enough, whatever the others are, so a
//   class that mixes a vectorized mobject with an animation or an unknown base answers
//   Vectorized where `classify` has no category or no certain one.
// - `derives_from`: whether some ancestor is a given class, over the profile's bases and the
//   project's.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frontend/index/project_index.hpp"
#include "knowledge/symbol_entry.hpp"
#include "util/enum_names.hpp"

namespace vesk::knowledge {
struct KnowledgeProfile;
struct ProfileNameIndex;
struct ProjectClassFacts;
}  // namespace vesk::knowledge

namespace vesk::frontend {

// The three answers to a question about a class: known to be, known not to be, not known.
enum class ClassAnswer : std::uint8_t { No, Maybe, Yes };

enum class Vectorization : std::uint8_t { Vectorized, NotVectorized, Unknown };
VESK_ENUM_NAMES(Vectorization, "vectorized", "not-vectorized", "unknown")

// A curated name by its kind; otherwise the project class whose facts are given (null: no such
// project class) by the curated classes among its external ancestors. None for a function,
// method or constant, for a project class whose ancestry mixes kinds or is all unknown.
std::optional<knowledge::ClassClassification> classify_class(
    const knowledge::KnowledgeProfile& profile, std::string_view qualified_name,
    const knowledge::ProjectClassFacts* project_class);

// The curated kinds a project class's resolved ancestors outside the project reach: what the
// index keeps as `ClassInfo::kinds` and lists in its scene, mobject and animation classes.
std::set<index::ClassKind> ancestry_kinds(const TextSet& external_ancestors,
                                          const knowledge::ProfileNameIndex& profile_names);

// Whether a curated kind is a Mobject or VMobject class, by the kind alone: what a call of a
// curated name constructs.
constexpr bool is_mobject_kind(knowledge::SymbolKind kind) {
  const auto category = knowledge::class_category(kind);
  return category == knowledge::ClassCategory::Mobject ||
         category == knowledge::ClassCategory::VMobject;
}

// How the interpreter's questions find curated classes: its own hashed tables, or the profile's.
class CuratedClasses {
 public:
  virtual ~CuratedClasses() = default;
  // The entry stored under exactly this name (null: none).
  virtual const knowledge::SymbolEntry* profile_symbol(std::string_view qualified_name) const = 0;
  // Whether the class is `base` or derives from it through the profile's curated bases.
  virtual bool profile_inherits(std::string_view class_name, std::string_view base) const = 0;
};

// Whether the interpreter models an instance of the name as a mobject (a vectorized one when
// `vectorized`): `Mobject` (`VMobject`) itself, a name curated as one, or a curated class that
// derives from it.
bool is_curated_mobject(const CuratedClasses& curated, std::string_view class_name,
                        bool vectorized);
// `is_curated_mobject` extended to project classes: one whose ancestry is whole and every
// resolved ancestor outside the project is such a class.
bool all_ancestors_mobjects(const index::ProjectIndex& index, const CuratedClasses& curated,
                            std::string_view class_name, bool vectorized);

class ClassClassifier;

// Answers of project classes by name, the keys pointing into the index.
template <typename Answer>
using ClassAnswers = std::unordered_map<std::string_view, Answer>;

// The walk over a class's bases (`frontend/class_bases.hpp`), the one reader of the classifier's
// curated entries beside the classifier itself.
template <typename Answer, typename Curated, typename Combine>
Answer fold_class_bases(const ClassClassifier& classes, std::string_view class_name, Answer unknown,
                        Curated curated, Combine combine, const ClassAnswers<Answer>& known = {});
template <typename Answer, typename Curated, typename Combine>
ClassAnswers<Answer> fold_acyclic_classes(const ClassClassifier& classes, Answer unknown,
                                          Curated curated, Combine combine);

class ClassClassifier {
 public:
  // Borrows both for its whole life; `profile` may be null, and then `classify` answers none.
  ClassClassifier(const index::ProjectIndex& index, const knowledge::KnowledgeProfile* profile);
  ~ClassClassifier();
  ClassClassifier(const ClassClassifier&) = delete;
  ClassClassifier& operator=(const ClassClassifier&) = delete;

  // The category of a class: a curated name by its kind (a function, constant or method is no
  // class: none), a project class by the curated classes its bases reach, a project class
  // curated under the same name (Manim's own sources) counting as the profile's. Not certain
  // when part of the ancestry is unknown; none when the ancestry mixes kinds, is all unknown, or
  // there is no profile. Remembered: checks of every scene ask it of the same few classes.
  std::optional<knowledge::ClassClassification> classify(std::string_view class_name) const;
  // Whether the class is a `category` (a VMobject is a Mobject too): Maybe for an unknown class
  // and for one whose ancestry is partly unknown.
  ClassAnswer is_a(std::string_view class_name, knowledge::ClassCategory category) const;
  // Whether the class is one `is_ancestor` names or derives from one, over the profile's bases
  // and the project's: Maybe when it does not and the walk met a class it cannot follow (an
  // unknown name, an unresolved base).
  ClassAnswer derives_from(std::string_view class_name,
                           const std::function<bool(std::string_view)>& is_ancestor) const;
  ClassAnswer derives_from(std::string_view class_name, std::string_view ancestor) const {
    return derives_from(class_name, [&](std::string_view name) { return name == ancestor; });
  }
  // The project classes that classify as a `category` (certain or not), in name order; found at
  // the first question.
  const std::vector<const std::pair<const std::string, index::ClassInfo>*>& project_classes_of(
      knowledge::ClassCategory category) const;
  // Whether a class is a VMobject or derives from one, for the rendering checks. A curated name
  // answers by its kind alone (vmobject, mobject, anything else Unknown); a project class is
  // Vectorized as soon as one base is, NotVectorized only when every base is a non-vectorized
  // mobject and its ancestry is complete; a class met again on its own base path, an unresolved
  // base and an unknown name are Unknown.
  Vectorization vectorization(std::string_view class_name) const;
  // The curated mobject and vmobject classes whose effects register an updater or a per-frame
  // callback (a `TracedPath` redraws itself every frame); found at the first question.
  const std::set<std::string, std::less<>>& per_frame_mobject_classes() const;

  // The project's classes, which the walk over class bases reads beside the curated entries.
  const TextMap<index::ClassInfo>& project_classes() const { return index_->classes; }

 private:
  template <typename Answer, typename Curated, typename Combine>
  friend Answer fold_class_bases(const ClassClassifier&, std::string_view, Answer, Curated, Combine,
                                 const ClassAnswers<Answer>&);
  template <typename Answer, typename Curated, typename Combine>
  friend ClassAnswers<Answer> fold_acyclic_classes(const ClassClassifier&, Answer, Curated,
                                                   Combine);

  // What the walk over class bases reads of a name: the entry curated under exactly it (null:
  // none, or no profile). A check asks `ProjectQueries::profile_symbol` instead.
  const knowledge::SymbolEntry* curated(std::string_view qualified_name) const;
  std::optional<knowledge::ClassClassification> classify_anew(std::string_view class_name) const;

  struct Memo;
  const index::ProjectIndex* index_;
  const knowledge::KnowledgeProfile* profile_;
  std::unique_ptr<Memo> memo_;
};

// `ClassClassifier::vectorization` for a check that asks about many classes: every project class
// whose bases lead into no cycle is answered once, up front. Borrows the classifier.
class ClassVectorizations {
 public:
  explicit ClassVectorizations(const ClassClassifier& classes);
  Vectorization operator()(std::string_view class_name) const;

 private:
  const ClassClassifier* classes_;
  std::unordered_map<std::string_view, Vectorization> known_;
};

// Whether the project class's ancestry meets a curated class of the kind (`ancestry_kinds`).
inline bool meets(const index::ProjectIndex& index, std::string_view project_class,
                  index::ClassKind kind) {
  switch (kind) {
    case index::ClassKind::Scene: return index.scene_classes.contains(project_class);
    case index::ClassKind::Mobject: return index.mobject_classes.contains(project_class);
    case index::ClassKind::Animation: return index.animation_classes.contains(project_class);
  }
  return false;
}

}  // namespace vesk::frontend
