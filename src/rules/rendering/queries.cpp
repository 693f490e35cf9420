#include "rules/rendering/queries.hpp"

#include <deque>
#include <map>
#include <set>

#include "config/config.hpp"
#include "frontend/index/project_index.hpp"
#include "frontend/names/call_records.hpp"
#include "knowledge/profile.hpp"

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
  std::deque<std::string_view> queue{name.substr(0, dot)};
  std::set<std::string_view> visited;
  while (!queue.empty()) {
    const std::string_view owner = queue.front();
    queue.pop_front();
    if (!visited.insert(owner).second) continue;
    std::string candidate;
    candidate.reserve(owner.size() + 1 + member.size());
    candidate.append(owner).append(".").append(member);
    if (const auto* entry = profile.symbol(candidate); entry && entry->kind == SymbolKind::Method) {
      return MethodTarget{std::move(candidate), entry};
    }
    if (const auto* owner_entry = profile.symbol(owner)) {
      queue.insert(queue.end(), owner_entry->bases.begin(), owner_entry->bases.end());
    }
  }
  return std::nullopt;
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

// Iterative over the project's base chains, which can be as long as the project makes them.
Vectorization class_vectorization(const knowledge::KnowledgeProfile& profile,
                                  const frontend::index::ProjectIndex& index,
                                  std::string_view class_name) {
  struct Frame {
    const frontend::index::ClassInfo* info = nullptr;
    std::string_view name;
    std::size_t next = 0;
    bool saw_not_vectorized = false;
    bool saw_unknown = false;
  };
  std::vector<Frame> path;
  std::set<std::string_view> on_path;
  std::map<std::string_view, Vectorization> settled;  // project classes answered in this query
  // The answer of a name that needs no walk; otherwise its frame goes on the path.
  auto enter = [&](std::string_view name) -> std::optional<Vectorization> {
    if (const auto* entry = profile.symbol(name)) return by_kind(entry->kind);
    const auto cls = index.classes.find(name);
    if (cls == index.classes.end()) return Vectorization::Unknown;
    if (const auto it = settled.find(cls->first); it != settled.end()) return it->second;
    if (on_path.contains(cls->first) || cls->second.bases.empty()) return Vectorization::Unknown;
    on_path.insert(cls->first);
    path.push_back(Frame{&cls->second, cls->first});
    return std::nullopt;
  };
  std::optional<Vectorization> answer = enter(class_name);
  while (!path.empty()) {
    Frame& top = path.back();
    bool done = false;
    if (answer) {
      // The answer of the base just visited.
      if (*answer == Vectorization::Vectorized) done = true;
      top.saw_not_vectorized |= *answer == Vectorization::NotVectorized;
      top.saw_unknown |= *answer == Vectorization::Unknown;
      answer.reset();
    }
    if (!done && top.next < top.info->bases.size()) {
      const auto& base = top.info->bases[top.next++];
      if (base.is_resolved()) {
        answer = enter(base.text);
      } else {
        answer = Vectorization::Unknown;
      }
      continue;
    }
    Vectorization result = Vectorization::Unknown;
    if (done) {
      result = Vectorization::Vectorized;
    } else if (top.saw_not_vectorized && !top.saw_unknown && top.info->ancestors_complete) {
      result = Vectorization::NotVectorized;
    }
    settled.emplace(top.name, result);
    on_path.erase(top.name);
    path.pop_back();
    answer = result;
  }
  return answer.value_or(Vectorization::Unknown);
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
