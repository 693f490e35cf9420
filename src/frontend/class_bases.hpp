#pragma once

// A three-valued question about a class, answered from the profile for a curated name and from
// the answers of its bases for a project class: the walk that `ClassClassifier::vectorization`
// and the checks' mesh test share. Iterative, since project base chains are as long as the project
// makes them.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "frontend/classes.hpp"
#include "knowledge/symbol_entry.hpp"

namespace vesk::frontend {

// `curated(entry)` answers a name the profile curates, whatever the project defines under it;
// `combine(base answers, ancestry complete)` answers a project class from its bases, in order.
// A name neither curated nor a project class, a project class without bases, an unresolved base
// and a class met again on its own base path (project base cycles exist) answer `unknown`.
// A project class found in `known` takes that answer without a walk.
template <typename Answer, typename Curated, typename Combine>
Answer fold_class_bases(const ClassClassifier& classes, std::string_view class_name, Answer unknown,
                        Curated curated, Combine combine, const ClassAnswers<Answer>& known) {
  struct Frame {
    const index::ClassInfo* info = nullptr;
    std::string_view name;
    std::vector<Answer> bases;
  };
  std::vector<Frame> path;
  std::set<std::string_view> on_path;
  std::map<std::string_view, Answer> settled;  // project classes answered in this walk
  // The answer of a name that needs no walk; otherwise its frame goes on the path.
  auto enter = [&](std::string_view name) -> std::optional<Answer> {
    if (const knowledge::SymbolEntry* symbol = classes.curated(name)) return curated(*symbol);
    const auto cls = classes.project_classes().find(name);
    if (cls == classes.project_classes().end()) return unknown;
    if (const auto it = known.find(cls->first); it != known.end()) return it->second;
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
    const Answer result = combine(std::span<const Answer>(top.bases), top.info->ancestors_complete);
    settled.emplace(top.name, result);
    on_path.erase(top.name);
    path.pop_back();
    answer = result;
  }
  return answer.value_or(unknown);
}

// What fold_class_bases gives for every project class whose walk can meet no base cycle, each
// folded once from its bases' answers. Such a class answers the same whichever walk reaches it;
// one that reaches a cycle may not (where the walk enters the cycle decides which base is cut),
// so it is left out and walked when asked. Linear in the classes and their bases.
template <typename Answer, typename Curated, typename Combine>
ClassAnswers<Answer> fold_acyclic_classes(const ClassClassifier& classes, Answer unknown,
                                          Curated curated, Combine combine) {
  using Entry = const std::pair<const std::string, index::ClassInfo>;
  // The project class a base leads the walk into; null with `answer` set when it needs no walk.
  const auto walk_into = [&](const index::BaseRef& base, std::optional<Answer>& answer) -> Entry* {
    answer = unknown;
    if (!base.is_resolved()) return nullptr;
    if (const knowledge::SymbolEntry* symbol = classes.curated(base.text)) {
      answer = curated(*symbol);
      return nullptr;
    }
    const auto cls = classes.project_classes().find(base.text);
    if (cls == classes.project_classes().end() || cls->second.bases.empty()) return nullptr;
    answer.reset();
    return &*cls;
  };
  struct Frame {
    Entry* cls = nullptr;
    std::size_t next = 0;  // the next base to look at
    std::vector<Answer> bases;
    bool meets_cycle = false;
  };
  ClassAnswers<Answer> answers;
  answers.reserve(classes.project_classes().size());
  // The classes on the path and those whose walk met a cycle: reaching one meets a cycle.
  std::unordered_set<std::string_view> unanswered;
  std::vector<Frame> path;
  for (Entry& start : classes.project_classes()) {
    if (answers.contains(start.first) || unanswered.contains(start.first) ||
        start.second.bases.empty() || classes.curated(start.first)) {
      continue;
    }
    path.push_back(Frame{&start, 0, {}, false});
    unanswered.insert(start.first);
    while (!path.empty()) {
      Frame& top = path.back();
      const auto& bases = top.cls->second.bases;
      if (top.next < bases.size()) {
        std::optional<Answer> answer;
        Entry* next = walk_into(bases[top.next++], answer);
        if (next != nullptr) {
          if (const auto it = answers.find(next->first); it != answers.end()) {
            answer = it->second;
          } else if (unanswered.contains(next->first)) {
            top.meets_cycle = true;
          } else {
            unanswered.insert(next->first);
            path.push_back(Frame{next, 0, {}, false});
            continue;
          }
        }
        if (answer) top.bases.push_back(*answer);
        continue;
      }
      const Frame done = std::move(top);
      path.pop_back();
      if (done.meets_cycle) {
        if (!path.empty()) path.back().meets_cycle = true;
        continue;
      }
      unanswered.erase(done.cls->first);
      const Answer answer =
          combine(std::span<const Answer>(done.bases), done.cls->second.ancestors_complete);
      answers.emplace(done.cls->first, answer);
      if (!path.empty()) path.back().bases.push_back(answer);
    }
  }
  return answers;
}

}  // namespace vesk::frontend
