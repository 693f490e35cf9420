#include "rules/rendering/queries.hpp"

#include <algorithm>
#include <set>

#include "config/config.hpp"
#include "frontend/names/call_records.hpp"
#include "frontend/queries.hpp"
#include "knowledge/profile.hpp"
#include "rules/rendering/class_bases.hpp"

namespace vesk::rules::rendering {
namespace {

using knowledge::SymbolKind;

std::optional<MethodTarget> method_of(const knowledge::KnowledgeProfile& profile,
                                      std::string_view name) {
  if (const auto* entry = profile.symbol(name)) {
    if (entry->kind != SymbolKind::Method) return std::nullopt;
    return MethodTarget{std::string(name), entry};
  }
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view member = name.substr(dot + 1);
  std::optional<MethodTarget> found;
  knowledge::walk_mro(
      name.substr(0, dot), [&](std::string_view owner) { return profile.symbol(owner); },
      [&](std::string_view owner, const knowledge::SymbolEntry*) {
        std::string candidate;
        candidate.reserve(owner.size() + 1 + member.size());
        candidate.append(owner).append(".").append(member);
        const auto* entry = profile.symbol(candidate);
        if (entry == nullptr || entry->kind != SymbolKind::Method) return false;
        found = MethodTarget{std::move(candidate), entry};
        return true;
      });
  return found;
}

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

Vectorization combine_vectorization(std::span<const Vectorization> bases, bool complete) {
  // One vectorized base is enough, whatever the others are.
  if (std::find(bases.begin(), bases.end(), Vectorization::Vectorized) != bases.end()) {
    return Vectorization::Vectorized;
  }
  const bool unknown = std::find(bases.begin(), bases.end(), Vectorization::Unknown) != bases.end();
  return !unknown && complete ? Vectorization::NotVectorized : Vectorization::Unknown;
}

}  // namespace

std::optional<MethodTarget> method_target(const knowledge::KnowledgeProfile& profile,
                                          const frontend::names::CallSite& call) {
  const auto& candidates = call.callee.candidates;
  if (candidates.empty()) return std::nullopt;
  std::optional<MethodTarget> kept;
  for (const std::string_view candidate : candidates) {
    auto found = method_of(profile, candidate);
    if (!found) return std::nullopt;
    if (!kept) {
      kept = std::move(found);
    } else if (kept->name != found->name) {
      return std::nullopt;
    }
  }
  return kept;
}

Vectorization class_vectorization(const frontend::ProjectQueries& queries,
                                  std::string_view class_name) {
  return fold_class_bases(queries, class_name, Vectorization::Unknown, curated_vectorization,
                          combine_vectorization);
}

ClassVectorizations::ClassVectorizations(const frontend::ProjectQueries& queries)
    : queries_(&queries),
      known_(fold_acyclic_classes(queries, Vectorization::Unknown, curated_vectorization,
                                  combine_vectorization)) {}

Vectorization ClassVectorizations::operator()(std::string_view class_name) const {
  return fold_class_bases(*queries_, class_name, Vectorization::Unknown, curated_vectorization,
                          combine_vectorization, known_);
}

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
