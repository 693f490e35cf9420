/*
 * Exercises the dependency graph with hand-made nodes and edges, without analysing any source.
 * Small builders make the values; the tests then check how nodes and edges sort, what the graph
 * merges or replaces as elements are added, and which paths dependents returns. Edges point from
 * the dependent to what it depends on, so dependents follows them backwards from its start node.
 * The index by target has to be rebuilt after edges are added, as add_edge leaves it unchanged.
 */
#include <gtest/gtest.h>

#include "semantic/dependency/graph.hpp"

namespace vesk::semantic::dependency {
namespace {

using Kind = DependencyEdgeKind;

DependencyNode file(source::FileId id) { return FileNode{id}; }
DependencyNode def(std::string name, bool callable = true, AllocationSite site = {}) {
  return DefinitionNode{std::move(name), callable, site};
}
DependencyEdge edge(DependencyNode from, DependencyNode to, Kind kind = Kind::Call,
                    std::optional<AllocationSite> site = std::nullopt) {
  return {std::move(from), std::move(to), kind, site};
}

TEST(DependencyGraphOrder, NodesAndEdgesSortByVariantThenFieldByField) {
  struct Case {
    const char* name;
    DependencyNode first;
    DependencyNode second;
  };
  // Several pairs set a later field the other way round to show that an earlier one decides: play
  // 0 at 50-60 precedes play 1 at 10-20 because the index is compared first, and scene "z"
  // precedes play "a" because the variant alternative is. In the last pair 0x61 is below 0xc3 only
  // as unsigned bytes; as a signed char 0xc3 would be negative and sort first.
  const Case cases[] = {
      {"a file before any definition", file(7), def("a")},
      {"a name before its extension", def("a.b"), def("a.b.c")},
      {"a class before a callable of the same name", def("m.X", false, {9, 90, 99}),
       def("m.X", true, {0, 0, 1})},
      {"plays by index before site", PlayNode{"S", {}, 0, {0, 50, 60}, {}},
       PlayNode{"S", {}, 1, {0, 10, 20}, {}}},
      {"objects by cardinality", ObjectNode{"S", {}, {0, 1, 2}, {}, heap::Cardinality::Singleton},
       ObjectNode{"S", {}, {0, 1, 2}, {}, heap::Cardinality::Many}},
      {"a context that is a prefix first", PlayNode{"S", {}, 0, {}, {{0, 1, 2}}},
       PlayNode{"S", {}, 0, {}, {{0, 1, 2}, {0, 3, 4}}}},
      {"the scene before a play", SceneNode{"z", {}}, PlayNode{"a", {}, 0, {}, {}}},
      {"scenes of one name by class statement", SceneNode{"m.S", {0, 1, 9}},
       SceneNode{"m.S", {0, 10, 19}}},
      {"names by unsigned bytes", def("a"), def("\xc3\xa9")},
  };
  for (const auto& c : cases) {
    EXPECT_LT(c.first, c.second) << c.name;
  }
  EXPECT_LT(edge(file(1), file(2), Kind::Import), edge(file(1), file(2), Kind::Import, {{0, 0, 1}}))
      << "an absent site first";
  EXPECT_LT(edge(file(1), file(2), Kind::Import), edge(file(1), file(2), Kind::NamespaceBinding));
}

TEST(DependencyGraphModel, SetsKeepOneOfEqualElementsAndDefinitionsReplaceByName) {
  DependencyGraph graph;
  graph.add_edge(edge(file(0), file(1)));
  graph.add_edge(edge(file(0), file(1)));
  graph.add_edge(edge(file(0), file(1), Kind::Call, AllocationSite{0, 1, 2}));
  graph.add_edge(edge(file(0), file(1), Kind::Import));
  // The exact repeat is merged, while a different site or kind makes a separate edge. Both file
  // nodes came in through add_edge alone.
  EXPECT_EQ(graph.edges().size(), 3u);
  EXPECT_EQ(graph.nodes().size(), 2u);

  graph.add_definition({"m.f", {0, 0, 10}, true});
  // The second definition takes over the lookup by name only: the node of the first and its
  // DefinedIn edge stay in the graph.
  graph.add_definition({"m.f", {0, 20, 30}, true});
  EXPECT_EQ(graph.definition("m.f")->site, (AllocationSite{0, 20, 30}));
  EXPECT_TRUE(graph.nodes().contains(def("m.f", true, {0, 0, 10})));
  EXPECT_TRUE(graph.edges().contains(
      edge(def("m.f", true, {0, 0, 10}), file(0), Kind::DefinedIn, AllocationSite{0, 0, 10})));
  EXPECT_EQ(graph.definition("m.g"), nullptr);

  graph.add_frontier({file(0), DependencyFrontierReason::UnresolvedImport, {0, 1, 2}});
  graph.add_frontier({file(0), DependencyFrontierReason::UnresolvedImport, {0, 1, 2}});
  EXPECT_EQ(graph.frontiers().size(), 1u);
}

TEST(DependencyGraphModel, EdgesByTargetAreStaleUntilRebuiltAndListSelfLoopsOnce) {
  DependencyGraph graph;
  graph.rebuild_indexes();
  EXPECT_TRUE(graph.edges_by_target().empty());
  graph.add_edge(edge(file(0), file(1)));
  graph.add_edge(edge(file(2), file(2)));
  EXPECT_TRUE(graph.edges_by_target().empty());
  graph.rebuild_indexes();
  // file(0) is only the source of an edge, so it gets no key at all rather than an empty list.
  EXPECT_FALSE(graph.edges_by_target().contains(file(0)));
  EXPECT_EQ(graph.edges_by_target().at(file(1)).size(), 1u);
  EXPECT_EQ(graph.edges_by_target().at(file(2)).size(), 1u);
}

// Each case: edges, the start node, and every reached node with the kinds of its path.
TEST(DependencyGraphDependents, ShortestFirstFoundPathsAgainstTheEdges) {
  const DependencyNode a = def("a"), b = def("b"), c = def("c"), d = def("d"), n = def("n");
  struct Case {
    const char* name;
    std::vector<DependencyEdge> edges;
    DependencyNode start;
    std::map<DependencyNode, std::vector<DependencyEdge>> expected;
  };
  // Steps run outwards from the edge nearest the start: from c, a is reached by b -> c and then a
  // -> b. In the five-edge case a takes its direct edge to n instead of the three through b and c,
  // so d needs two steps, not four. The last two cases insert the expected edge second, so
  // insertion order cannot be what picks it.
  const std::vector<Case> cases = {
      {"a node outside the graph", {}, def("x"), {{def("x"), {}}}},
      {"a chain", {edge(a, b), edge(b, c)}, c,
       {{a, {edge(b, c), edge(a, b)}}, {b, {edge(b, c)}}, {c, {}}}},
      {"a cycle ends", {edge(a, b), edge(b, a)}, a, {{a, {}}, {b, {edge(b, a)}}}},
      {"a self-loop adds nothing", {edge(a, a)}, a, {{a, {}}}},
      {"two edges beat three", {edge(a, n), edge(a, b), edge(b, c), edge(c, n), edge(d, a)}, n,
       {{n, {}}, {a, {edge(a, n)}}, {c, {edge(c, n)}}, {b, {edge(c, n), edge(b, c)}},
        {d, {edge(a, n), edge(d, a)}}}},
      {"the first kind wins", {edge(d, n, Kind::Call), edge(d, n, Kind::BaseClass)}, n,
       {{n, {}}, {d, {edge(d, n, Kind::BaseClass)}}}},
      {"no site before a site, then the smaller site",
       {edge(d, n, Kind::Call, AllocationSite{1, 0, 1}), edge(d, n, Kind::Call, AllocationSite{0, 5, 6})},
       n,
       {{n, {}}, {d, {edge(d, n, Kind::Call, AllocationSite{0, 5, 6})}}}},
  };
  for (const auto& c : cases) {
    DependencyGraph graph;
    for (const auto& e : c.edges) graph.add_edge(e);
    graph.rebuild_indexes();
    const auto found = graph.dependents(c.start);
    std::map<DependencyNode, std::vector<DependencyEdge>> steps;
    for (const auto& [node, path] : found) {
      // Origin and affected are checked here, so the map compared below holds the steps alone.
      EXPECT_EQ(path.origin, c.start) << c.name;
      EXPECT_EQ(path.affected, node) << c.name;
      steps.emplace(node, path.steps);
    }
    EXPECT_EQ(steps, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vesk::semantic::dependency
