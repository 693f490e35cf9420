#pragma once

// The units of incremental caching: groups of files joined, directly or through other files, by
// file-to-file edges of the five file-level kinds of the dependency graph.

#include <set>
#include <string>
#include <vector>

#include "source/file_id.hpp"

namespace vesk::source {
struct SourceManager;
}
namespace vesk::semantic::dependency {
class DependencyGraph;
}

namespace vesk::cache::components {

struct CacheComponent {
  std::vector<std::string> display_paths;  // the members', in byte order
  std::set<source::FileId> files;
  bool operator==(const CacheComponent&) const = default;
};

// Disjoint sets of files; the root of a set is its smallest FileId.
class UnionFind {
 public:
  explicit UnionFind(std::size_t size);
  source::FileId find(source::FileId file);
  void unite(source::FileId a, source::FileId b);

 private:
  std::vector<source::FileId> parent_;
};

// Every loaded file in exactly one component; the list ordered by the components' display
// paths.
std::vector<CacheComponent> dependency_components(
    const source::SourceManager& sources, const semantic::dependency::DependencyGraph& graph);
// The same over the sets of `sets`, one a component, whose size is the number of loaded files.
std::vector<CacheComponent> dependency_components(const source::SourceManager& sources,
                                                  UnionFind& sets);

}  // namespace vesk::cache::components
