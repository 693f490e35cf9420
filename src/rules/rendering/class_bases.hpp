#pragma once

// A three-valued question about a class, answered from the profile for a curated name and from
// the answers of its bases for a project class: the walk that class_vectorization and mesh_kind
// share. Iterative, since project base chains are as long as the project makes them.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "frontend/index/project_index.hpp"
#include "knowledge/profile.hpp"

namespace vesk::rules::rendering {

// `curated(entry)` answers a name the profile curates, whatever the project defines under it;
// `combine(base answers, ancestry complete)` answers a project class from its bases, in order.
// A name neither curated nor a project class, a project class without bases, an unresolved base
// and a class met again on its own base path (project base cycles exist) answer `unknown`.
template <typename Answer, typename Curated, typename Combine>
Answer fold_class_bases(const knowledge::KnowledgeProfile& profile,
                        const frontend::index::ProjectIndex& index, std::string_view class_name,
                        Answer unknown, Curated curated, Combine combine) {
  struct Frame {
    const frontend::index::ClassInfo* info = nullptr;
    std::string_view name;
    std::vector<Answer> bases;
  };
  std::vector<Frame> path;
  std::set<std::string_view> on_path;
  std::map<std::string_view, Answer> settled;  // project classes answered in this walk
  // The answer of a name that needs no walk; otherwise its frame goes on the path.
  auto enter = [&](std::string_view name) -> std::optional<Answer> {
    if (const auto* entry = profile.symbol(name)) return curated(*entry);
    const auto cls = index.classes.find(name);
    if (cls == index.classes.end()) return unknown;
    if (const auto it = settled.find(cls->first); it != settled.end()) return it->second;
    if (on_path.contains(cls->first) || cls->second.bases.empty()) return unknown;
    on_path.insert(cls->first);
    path.push_back(Frame{&cls->second, cls->first, {}});
    return std::nullopt;
  };
  std::optional<Answer> answer = enter(class_name);
  while (!path.empty()) {
    Frame& top = path.back();
    if (answer) top.bases.push_back(*answer);
    answer.reset();
    if (top.bases.size() < top.info->bases.size()) {
      const auto& base = top.info->bases[top.bases.size()];
      answer = base.is_resolved() ? enter(base.text) : std::optional<Answer>(unknown);
      continue;
    }
    const Answer result =
        combine(std::span<const Answer>(top.bases), top.info->ancestors_complete);
    settled.emplace(top.name, result);
    on_path.erase(top.name);
    path.pop_back();
    answer = result;
  }
  return answer.value_or(unknown);
}

}  // namespace vesk::rules::rendering
