/*
 * Checks the graph that is built from the index and the names alone, with no scene interpreted.
 * Each test analyses small in-memory Python files, builds the graph through graph_of, and reduces
 * it to sets of file edges, definition edges or frontiers that can be compared with literals.
 * Files are identified by their position in the list given to the analysis, so the numbers in the
 * expectations follow the order in which a case lists its files. File edges are also checked
 * through for_each_file_edge, which yields them without a graph.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "semantic/dependency/build.hpp"
#include "support/index.hpp"

namespace vesk::semantic::dependency {
namespace {

using Kind = DependencyEdgeKind;
using FileEdge = std::tuple<source::FileId, source::FileId, Kind>;

// The analysis and the graph build get the same roots; module names depend on them, so the two
// have to agree.
DependencyGraph graph_of(const testing::Files& files, std::vector<std::string> roots = {"."}) {
  const auto analyzed = testing::analyze(files, roots);
  return build_dependency_graph(analyzed.sources, roots, analyzed.index, analyzed.names,
                                callable_definitions(analyzed.sources, analyzed.index),
                                shadowed_class_methods(analyzed.sources, analyzed.index));
}

// Sites are dropped, so several edges of one kind between the same two files count as one. Edges
// with a definition or another node at either end are left out.
std::set<FileEdge> file_edges(const DependencyGraph& graph) {
  std::set<FileEdge> out;
  for (const auto& e : graph.edges()) {
    const auto* from = std::get_if<FileNode>(&e.from);
    const auto* to = std::get_if<FileNode>(&e.to);
    if (from != nullptr && to != nullptr) out.emplace(from->file, to->file, e.kind);
  }
  return out;
}

std::set<std::tuple<std::string, std::string, Kind>> definition_edges(const DependencyGraph& graph) {
  auto name = [](const DependencyNode& node) -> std::string {
    if (const auto* d = std::get_if<DefinitionNode>(&node)) return d->qualified_name;
    if (const auto* s = std::get_if<SceneNode>(&node)) return "scene:" + s->qualified_name;
    if (const auto* f = std::get_if<FileNode>(&node)) return "file:" + std::to_string(f->file);
    return "?";
  };
  std::set<std::tuple<std::string, std::string, Kind>> out;
  for (const auto& e : graph.edges()) {
    // Edges that leave a file are skipped as well, so a call made at module level cannot be found
    // through this helper.
    if (e.kind == Kind::DefinedIn || std::holds_alternative<FileNode>(e.from)) continue;
    out.emplace(name(e.from), name(e.to), e.kind);
  }
  return out;
}

// A multiset, because two frontiers may share node and reason and differ only in their site. A
// node that is not a file must be a definition: std::get throws for any other kind.
std::multiset<std::pair<std::string, DependencyFrontierReason>> frontiers(const DependencyGraph& graph) {
  std::multiset<std::pair<std::string, DependencyFrontierReason>> out;
  for (const auto& f : graph.frontiers()) {
    std::string node = std::holds_alternative<FileNode>(f.node)
                           ? "file:" + std::to_string(std::get<FileNode>(f.node).file)
                           : std::get<DefinitionNode>(f.node).qualified_name;
    out.emplace(node, f.reason);
  }
  return out;
}

TEST(StructuralGraph, FileEdges) {
  struct Case {
    const char* name;
    testing::Files files;
    std::vector<std::string> roots;
    std::set<FileEdge> expected;
  };
  // With three files named a, files 1 and 2 each pair with file 0 in both directions, but not with
  // each other. For import a.b.c, main.py (2) gets edges to a/__init__.py (0) and a/b/c.py (1);
  // the prefix a.b has no file of its own and adds none. A class or function at module level gives
  // its file a NamespaceBinding to itself, as in the last two cases, while the assignment x = 1
  // does not, and the import inside f binds nothing at module level.
  const std::vector<Case> cases = {
      {"no files", {}, {"."}, {}},
      {"a package module and its __init__ collide both ways, unparsed files too",
       {{"pkg/mod.py", "x = 1\n"}, {"pkg/mod/__init__.py", "def (:\n"}},
       {"."},
       {{0, 1, Kind::ModuleCollision}, {1, 0, Kind::ModuleCollision}}},
      {"three files of one name join the first only",
       {{"src/a.py", ""}, {"a.py", ""}, {"lib/a.py", ""}},
       {"src", "lib", "."},
       {{1, 0, Kind::ModuleCollision}, {0, 1, Kind::ModuleCollision},
        {2, 0, Kind::ModuleCollision}, {0, 2, Kind::ModuleCollision}}},
      {"module names compare by bytes", {{"Pkg.py", ""}, {"pkg.py", ""}}, {"."}, {}},
      {"an import reaches every project prefix, inside a function too",
       {{"a/__init__.py", ""}, {"a/b/c.py", ""}, {"main.py", "def f():\n    import a.b.c as x\n"}},
       {"."},
       {{2, 0, Kind::Import}, {2, 1, Kind::Import}, {2, 2, Kind::NamespaceBinding}}},
      {"importing a name reaches the module and a submodule of that name",
       {{"m/__init__.py", "x = 1\n"}, {"m/x.py", ""}, {"main.py", "from m import x\n"}},
       {"."},
       {{2, 0, Kind::Import}, {2, 1, Kind::Import}, {2, 1, Kind::NamespaceBinding}}},
      {"a base in the same module is a self-loop",
       {{"m.py", "class A: pass\nclass B(A): pass\n"}},
       {"."},
       {{0, 0, Kind::BaseClass}, {0, 0, Kind::NamespaceBinding}}},
      {"a call of another module's function",
       {{"lib.py", "def helper(): pass\n"}, {"main.py", "import lib\nlib.helper()\n"}},
       {"."},
       {{1, 0, Kind::Import}, {1, 0, Kind::NamespaceBinding}, {1, 0, Kind::Call},
        {0, 0, Kind::NamespaceBinding}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_edges(graph_of(c.files, c.roots)), c.expected) << c.name;
    const auto analyzed = testing::analyze(c.files, c.roots);
    std::set<FileEdge> files_only;
    // The same expectation is held against the second way of getting file edges, so the two cannot
    // drift apart. The callback may report an edge more than once; the set hides that.
    for_each_file_edge(analyzed.sources, c.roots, analyzed.index, analyzed.names,
                       [&](source::FileId from, source::FileId to, Kind kind) {
                         files_only.emplace(from, to, kind);
                       });
    EXPECT_EQ(files_only, c.expected) << c.name << ", the check run's edges";
  }
}

TEST(StructuralGraph, FileNodesForEveryFileAndIndexesCurrent) {
  const auto graph = graph_of({{"a.py", "import b\n"}, {"b.py", "x = 1\n"}, {"c.py", "def (\n"}});
  EXPECT_TRUE(graph.nodes().contains(FileNode{0}));
  EXPECT_TRUE(graph.nodes().contains(FileNode{2})) << "an unparsed file has its node";
  // Both edges come from a.py: one import statement gives an Import and a NamespaceBinding edge to
  // the same file.
  EXPECT_EQ(graph.edges_by_target().at(FileNode{1}).size(), 2u) << "the import and the binding";
}

TEST(StructuralGraph, RelativeImportAboveTheTopIsAFrontier) {
  // The module sits at the top of its root, so the single dot has no package to refer to. The
  // result is one frontier for each statement, two in all, and not one for each of the three
  // names.
  const auto graph = graph_of({{"top.py", "from . import x\nfrom . import y, z\n"}});
  EXPECT_EQ(frontiers(graph),
            (std::multiset<std::pair<std::string, DependencyFrontierReason>>{
                {"file:0", DependencyFrontierReason::UnresolvedImport},
                {"file:0", DependencyFrontierReason::UnresolvedImport}}));
  EXPECT_TRUE(file_edges(graph).empty());
}

TEST(StructuralGraph, DefinitionsCallsBasesAndScenes) {
  const auto graph = graph_of({{"m.py",
                                "from manim import Scene\n"
                                "async def later(): pass\n"
                                "def f(): pass\n"
                                "def f(): pass\n"
                                "class X: pass\n"
                                "def X(): pass\n"
                                "def outer():\n"
                                "    def inner():\n"
                                "        f()\n"
                                "    len([])\n"
                                "    unknown()\n"
                                "    builtins.len([])\n"
                                "    X()\n"
                                "f()\n"
                                "class Base(Scene):\n"
                                "    def construct(self): pass\n"
                                "    async def setup(self): pass\n"
                                "class Two(Base, mystery.Thing):\n"
                                "    def construct(self): pass\n"
                                "class Loop1(Loop2): pass\n"
                                "class Loop2(Loop1, Scene): pass\n"}});
  // An async function at module level gets no definition, while the async method of a class,
  // checked next, does.
  EXPECT_EQ(graph.definition("m.later"), nullptr);
  EXPECT_NE(graph.definition("m.Base.setup"), nullptr);
  // The function X is written after the class and still does not take over the lookup by name.
  EXPECT_FALSE(graph.definition("m.X")->callable) << "the class wins the name";
  std::size_t f_nodes = 0, x_nodes = 0;
  for (const auto& node : graph.nodes()) {
    if (const auto* d = std::get_if<DefinitionNode>(&node)) {
      f_nodes += d->qualified_name == "m.f";
      x_nodes += d->qualified_name == "m.X";
    }
  }
  EXPECT_EQ(f_nodes, 1u);
  // Both meanings of X keep a node, because the callable flag is part of what makes a node
  // distinct, whereas the two functions f share one.
  EXPECT_EQ(x_nodes, 2u);

  const auto edges = definition_edges(graph);
  // Only a subset, so other edges may exist. The call of f stands in inner but is charged to
  // m.outer, the enclosing top-level function. The scene Two has its own construct as an entry
  // point and also those inherited from Base, even the construct it overrides.
  const std::set<std::tuple<std::string, std::string, Kind>> expected_subset = {
      {"m.outer", "m.f", Kind::Call},
      {"m.outer", "m.X", Kind::Call},
      {"m.Two", "m.Base", Kind::BaseClass},
      {"scene:m.Two", "m.Two", Kind::SceneClass},
      {"scene:m.Two", "m.Two.construct", Kind::SceneEntrypoint},
      {"scene:m.Two", "m.Base.construct", Kind::SceneEntrypoint},
      {"scene:m.Two", "m.Base.setup", Kind::SceneEntrypoint},
  };
  for (const auto& e : expected_subset) {
    EXPECT_TRUE(edges.contains(e)) << std::get<0>(e) << " -> " << std::get<1>(e);
  }
  // This goes through the raw edges because definition_edges leaves out the ones that start at a
  // file.
  bool module_level_call = false;
  for (const auto& e : graph.edges()) {
    module_level_call |= e.from == DependencyNode{FileNode{0}} && e.kind == Kind::Call &&
                         e.to == graph.definition("m.f")->node();
  }
  EXPECT_TRUE(module_level_call) << "a call at module level is charged to the file";
  const auto found = frontiers(graph);
  // The name builtins is never imported in the source, so builtins.len stays unresolved although
  // the bare len is known. The calls of f and X resolve to definitions and add nothing here.
  EXPECT_EQ(found.count({"m.outer", DependencyFrontierReason::DynamicCallTarget}), 2u)
      << "unknown() and builtins.len(), not len()";
  EXPECT_EQ(found.count({"m.Two", DependencyFrontierReason::UnresolvedBase}), 1u);
  // Loop1 and Loop2 are each other's base, so a search through the bases has to end despite the
  // cycle. Loop2 also names Scene directly and must still be found as a scene.
  EXPECT_TRUE(std::any_of(graph.nodes().begin(), graph.nodes().end(), [](const auto& node) {
    const auto* scene = std::get_if<SceneNode>(&node);
    return scene != nullptr && scene->qualified_name == "m.Loop2";
  }));
}

}  // namespace
}  // namespace vesk::semantic::dependency
