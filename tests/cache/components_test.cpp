/*
 * Checks how a dependency graph splits files into components: edges between file nodes join their
 * two files, while defined-in edges and edges between definitions join nothing. Table rows become
 * a source manager and a graph, and the display paths that come back are compared in order. The
 * union-find is also tested on its own.
 */
#include <gtest/gtest.h>

#include "cache/components.hpp"
#include "semantic/dependency/graph.hpp"
#include "source/source_file.hpp"

namespace vesk::cache::components {
namespace {

using semantic::dependency::DefinitionNode;
using semantic::dependency::DependencyEdgeKind;
using semantic::dependency::DependencyGraph;
using semantic::dependency::FileNode;
using Paths = std::vector<std::vector<std::string>>;

source::SourceManager sources_of(const std::vector<std::string>& paths) {
  source::SourceManager sources;
  sources.root = "/p";
  for (const auto& path : paths) {
    source::SourceFile file;
    // Taken before the push, so the id equals the file's index and table edges can name files by
    // position.
    file.file_id = sources.files.size();
    file.display_path = path;
    sources.files.push_back(std::move(file));
  }
  return sources;
}

TEST(DependencyComponents, GroupsAndOrders) {
  struct Edge {
    source::FileId from, to;
    DependencyEdgeKind kind;
  };
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<Edge> edges;
    // Order matters at both levels: paths ascend within a component, and components ascend by
    // their first path. Edges z-b and y-a give {a, y} before {b, z}. Comparison is by byte, so
    // "pkg.py" precedes "pkg/a.py": '.' is 0x2E, '/' is 0x2F.
    Paths expected;
  };
  const std::vector<Case> cases = {
      {"no files", {}, {}, {}},
      {"a lone file", {"a.py"}, {}, {{"a.py"}}},
      {"two importers of one file",
       {"a.py", "b.py", "c.py"},
       {{0, 2, DependencyEdgeKind::Import}, {1, 2, DependencyEdgeKind::Import}},
       {{"a.py", "b.py", "c.py"}}},
      {"module collisions join",
       {"pkg/mod.py", "pkg/mod/__init__.py"},
       {{0, 1, DependencyEdgeKind::ModuleCollision}, {1, 0, DependencyEdgeKind::ModuleCollision}},
       {{"pkg/mod.py", "pkg/mod/__init__.py"}}},
      {"a defined-in edge between files never joins",
       {"a.py", "b.py"},
       {{0, 1, DependencyEdgeKind::DefinedIn}},
       {{"a.py"}, {"b.py"}}},
      {"components by their first path",
       {"z.py", "b.py", "y.py", "a.py"},
       {{0, 1, DependencyEdgeKind::Call}, {2, 3, DependencyEdgeKind::BaseClass}},
       {{"a.py", "y.py"}, {"b.py", "z.py"}}},
      {"a full stop before a slash",
       {"pkg/a/b.py", "pkg/a.py", "pkg.py"},
       {{0, 1, DependencyEdgeKind::NamespaceBinding}, {1, 2, DependencyEdgeKind::Import}},
       {{"pkg.py", "pkg/a.py", "pkg/a/b.py"}}},
  };
  for (const auto& c : cases) {
    const auto sources = sources_of(c.files);
    DependencyGraph graph;
    for (const auto& e : c.edges) graph.add_edge({FileNode{e.from}, FileNode{e.to}, e.kind, {}});
    graph.rebuild_indexes();
    Paths got;
    for (const auto& component : dependency_components(sources, graph)) {
      got.push_back(component.display_paths);
      // The comparison below sees only paths; this catches a file list of another length.
      EXPECT_EQ(component.files.size(), component.display_paths.size()) << c.name;
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Call and BaseClass join files in the table above, so the definition endpoints alone keep these
// two apart.
TEST(DependencyComponents, DefinitionEdgesAcrossFilesNeverJoin) {
  const auto sources = sources_of({"a.py", "b.py"});
  DependencyGraph graph;
  const DefinitionNode f{"a.f", true, {0, 0, 1}};
  const DefinitionNode g{"b.g", true, {1, 0, 1}};
  graph.add_edge({f, g, DependencyEdgeKind::Call, {}});
  graph.add_edge({f, g, DependencyEdgeKind::BaseClass, {}});
  EXPECT_EQ(dependency_components(sources, graph).size(), 2u);
}

TEST(DependencyComponents, UnionFindKeepsTheSmallestRoot) {
  UnionFind sets(5);
  sets.unite(4, 3);
  sets.unite(3, 1);
  EXPECT_EQ(sets.find(4), 1u);
  // 4 already has root 1, so 2 ends under 1 although 2 is smaller than 4.
  sets.unite(2, 4);
  EXPECT_EQ(sets.find(2), 1u);
  EXPECT_EQ(sets.find(0), 0u);
}

}  // namespace
}  // namespace vesk::cache::components
