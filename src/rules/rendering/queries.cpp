/*
 * Answers two questions for the rendering rules: whether a class is a vectorized mobject, and
 * which active profiles apply. The first folds over the bases of a class with two functions, one
 * rating a symbol by its kind and one joining the ratings of the bases. It can be asked for a
 * single class, or through an object that folds the acyclic classes once and passes those results
 * to each later lookup.
 */
#include "rules/rendering/queries.hpp"

#include <algorithm>
#include <set>

#include "config/config.hpp"
#include "frontend/names/call_records.hpp"
#include "frontend/queries.hpp"
#include "knowledge/symbol_entry.hpp"
#include "rules/rendering/class_bases.hpp"

namespace vesk::rules::rendering {
namespace {

using knowledge::SymbolKind;

// Other kinds give Unknown rather than NotVectorized, so they never serve as proof that a class is
// not vectorized.
Vectorization by_kind(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::Vmobject:
      return Vectorization::Vectorized;
    case SymbolKind::Mobject:
      return Vectorization::NotVectorized;
    default:
      return Vectorization::Unknown;
  }
}

Vectorization curated_vectorization(const knowledge::SymbolEntry& entry) {
  return by_kind(entry.kind);
}

// A negative answer needs every base rated and the list complete. Two NotVectorized bases give
// NotVectorized if complete and Unknown if not; an empty complete list gives NotVectorized.
Vectorization combine_vectorization(std::span<const Vectorization> bases, bool complete) {
  // One vectorized base is enough, whatever the others are.
  if (std::find(bases.begin(), bases.end(), Vectorization::Vectorized) != bases.end()) {
    return Vectorization::Vectorized;
  }
  const bool unknown = std::find(bases.begin(), bases.end(), Vectorization::Unknown) != bases.end();
  return !unknown && complete ? Vectorization::NotVectorized : Vectorization::Unknown;
}

}  // namespace

Vectorization class_vectorization(const frontend::ProjectQueries& queries,
                                  std::string_view class_name) {
  return fold_class_bases(queries, class_name, Vectorization::Unknown, curated_vectorization,
                          combine_vectorization);
}

// Keeps a pointer to the queries, which must therefore outlive this object.
ClassVectorizations::ClassVectorizations(const frontend::ProjectQueries& queries)
    : queries_(&queries),
      known_(fold_acyclic_classes(queries, Vectorization::Unknown, curated_vectorization,
                                  combine_vectorization)) {}

Vectorization ClassVectorizations::operator()(std::string_view class_name) const {
  return fold_class_bases(*queries_, class_name, Vectorization::Unknown, curated_vectorization,
                          combine_vectorization, known_);
}

// Names come out in the order of the active profiles; no match gives an empty list.
std::vector<std::string> profiles_with_renderer(const config::Config& config,
                                                config::Renderer renderer) {
  std::vector<std::string> names;
  for (const auto& profile : config.active_profiles) {
    if (profile.renderer == renderer) names.push_back(profile.name);
  }
  return names;
}

std::vector<std::string> all_profiles(const config::Config& config) {
  std::vector<std::string> names;
  names.reserve(config.active_profiles.size());
  for (const auto& profile : config.active_profiles) names.push_back(profile.name);
  return names;
}

}  // namespace vesk::rules::rendering
