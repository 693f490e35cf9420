/*
 * Groups the loaded files into cache components by union-find over the dependency graph. The first
 * overload joins the two ends of each file-level edge and hands the sets to the second, which
 * collects the members by root and sorts them by display path. A file with no such edge ends up
 * alone in its component.
 */
#include "cache/components.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <utility>
#include <variant>

#include "semantic/dependency/graph.hpp"
#include "source/source_file.hpp"
#include "util/invariant.hpp"

namespace vesk::cache::components {

using semantic::dependency::FileNode;

// Each file starts as its own parent, so as a set of one.
UnionFind::UnionFind(std::size_t size) : parent_(size) {
  std::iota(parent_.begin(), parent_.end(), source::FileId{0});
}

// The first loop climbs to the root, the second points every file on the way straight at it, which
// shortens later searches. `file` must be below the size given to the constructor, as nothing here
// checks it.
source::FileId UnionFind::find(source::FileId file) {
  source::FileId root = file;
  while (parent_[root] != root) root = parent_[root];
  while (parent_[file] != root) file = std::exchange(parent_[file], root);
  return root;
}

void UnionFind::unite(source::FileId a, source::FileId b) {
  const source::FileId ra = find(a);
  const source::FileId rb = find(b);
  if (ra == rb) return;
  // The smaller root wins: uniting the sets rooted at 5 and 2 sets `parent_[5] = 2`. This keeps
  // the root the smallest id of its set.
  if (ra < rb) {
    parent_[rb] = ra;
  } else {
    parent_[ra] = rb;
  }
}

std::vector<CacheComponent> dependency_components(
    const source::SourceManager& sources, const semantic::dependency::DependencyGraph& graph) {
  const std::size_t count = sources.files.size();
  UnionFind sets(count);
  for (const auto& edge : graph.edges()) {
    if (!semantic::dependency::is_file_level(edge.kind)) continue;
    const auto* from = std::get_if<FileNode>(&edge.from);
    const auto* to = std::get_if<FileNode>(&edge.to);
    // Only edges with a file at both ends can join files.
    if (from == nullptr || to == nullptr) continue;
    VESK_ASSERT(from->file < count && to->file < count, "a graph file node outside the sources");
    sets.unite(from->file, to->file);
  }
  return dependency_components(sources, sets);
}

std::vector<CacheComponent> dependency_components(const source::SourceManager& sources,
                                                  UnionFind& sets) {
  const std::size_t count = sources.files.size();
  std::map<source::FileId, std::vector<source::FileId>> groups;
  // Ids are visited in ascending order, so members with equal display paths stay in id order
  // through the stable sort.
  for (source::FileId id = 0; id < count; ++id) groups[sets.find(id)].push_back(id);

  std::vector<CacheComponent> out;
  out.reserve(groups.size());
  for (auto& [root, members] : groups) {
    std::stable_sort(members.begin(), members.end(), [&](source::FileId a, source::FileId b) {
      return sources.files[a].display_path < sources.files[b].display_path;
    });
    CacheComponent component;
    for (source::FileId id : members) {
      component.display_paths.push_back(sources.files[id].display_path);
      component.files.insert(id);
    }
    out.push_back(std::move(component));
  }
  std::stable_sort(out.begin(), out.end(), [](const CacheComponent& a, const CacheComponent& b) {
    return a.display_paths < b.display_paths;
  });
  return out;
}

}  // namespace vesk::cache::components
