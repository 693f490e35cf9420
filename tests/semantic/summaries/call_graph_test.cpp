/*
 * Checks the call graph between a project's own functions and its division into groups that call
 * each other. Source text is analyzed, its call sites become edges between known definitions, and
 * strongly connected components are formed and then condensed into a graph of components.
 * Components come callees first, so whoever walks them in order meets a function's callees before
 * the function, except within a cycle. Long hand-built graphs test the search without any source
 * text.
 */
#include "semantic/summaries/call_graph.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "semantic/dependency/definitions.hpp"
#include "support/index.hpp"

namespace {

using namespace vesk::semantic::summaries;
using vesk::testing::analyze;

// Each entry of edges belongs to the component at the same index and holds the indexes of the
// components it calls.
struct GraphOf {
  CallGraph graph;
  std::vector<Component> components;
  std::vector<std::set<std::size_t>> edges;
};

// The targets are the project's own callable definitions, and the same names serve as the nodes of
// the component search, so functions without calls still get a component.
GraphOf graph_of(const std::string& module) {
  const auto project = analyze({{"m.py", module}});
  NameSet targets;
  for (const auto& [name, definition] :
       vesk::semantic::dependency::callable_definitions(project.sources, project.index))
    targets.insert(name);
  GraphOf out;
  out.graph = build_call_graph(project.names.call_sites, targets);
  const std::vector<std::string> sorted(targets.begin(), targets.end());
  out.components = strongly_connected_components(sorted, out.graph);
  out.edges = condense(out.components, out.graph);
  return out;
}

TEST(CallGraph, ComponentsCalleesFirstWithTheirEdges) {
  struct Case {
    const char* module;
    std::vector<Component> components;
    std::vector<std::set<std::size_t>> edges;
    std::vector<bool> recursive;
  };
  // In the first case a calls b and b calls c, so c is component 0, b has edge 0 and a has edge 1.
  // Calls inside a component give no edge, hence the empty set for f and g, and repeated calls
  // give one.
  const std::vector<Case> cases = {
      {"def a():\n    b()\ndef b():\n    c()\ndef c():\n    pass\n",
       {{"m.c"}, {"m.b"}, {"m.a"}},
       {{}, {0}, {1}},
       {false, false, false}},
      {"def f():\n    g()\ndef g():\n    f()\n", {{"m.f", "m.g"}}, {{}}, {true}},
      {"def f():\n    f()\ndef h():\n    pass\n", {{"m.f"}, {"m.h"}}, {{}, {}}, {true, false}},
      // The search starts at m.a and reaches m.c through it; m.b comes last.
      {"def a():\n    c()\ndef b():\n    c()\n    c()\ndef c():\n    pass\n",
       {{"m.c"}, {"m.a"}, {"m.b"}},
       {{}, {0}, {0}},
       {false, false, false}},
      // A call in a nested function counts for its definition; module-level calls for none.
      {"def f():\n    def inner():\n        g()\n    return inner\ndef g():\n    pass\ng()\n",
       {{"m.g"}, {"m.f"}},
       {{}, {0}},
       {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    const GraphOf g = graph_of(c.module);
    EXPECT_EQ(g.components, c.components);
    EXPECT_EQ(g.edges, c.edges);
    // Stops before a differing size could make the loop index past the end.
    ASSERT_EQ(g.components.size(), c.recursive.size());
    for (std::size_t i = 0; i < c.recursive.size(); ++i)
      EXPECT_EQ(is_recursive_component(g.components[i], g.graph), c.recursive[i]) << i;
  }
}

TEST(CallGraph, MethodsCalledOnSelfAreEdges) {
  const GraphOf g = graph_of(
      "from manim import *\n"
      "class Demo(Scene):\n"
      "    def construct(self):\n"
      "        self.layout()\n"
      "        self.add(Circle())\n"
      "    def layout(self):\n"
      "        pass\n");
  // The calls to add and Circle leave no edge because the module does not define them. A function
  // without callees, like layout, has no key in the graph.
  EXPECT_EQ(g.graph, (CallGraph{{"m.Demo.construct", {"m.Demo.layout"}}}));
}

// The offset gives every number six digits, so text order equals number order; otherwise f10 would
// sort before f9.
std::string name(int i) {
  std::string out = "m.f" + std::to_string(100000 + i);
  return out;
}

// Chains and cycles as long as a project can make them, searched without native recursion.
TEST(CallGraph, TenThousandLongChainsAndCycles) {
  constexpr int kLength = 10000;
  std::vector<std::string> targets;
  for (int i = 0; i < kLength; ++i) targets.push_back(name(i));
  CallGraph chain;
  for (int i = 0; i + 1 < kLength; ++i) chain[name(i)].insert(name(i + 1));
  const auto components = strongly_connected_components(targets, chain);
  ASSERT_EQ(components.size(), static_cast<std::size_t>(kLength));
  EXPECT_EQ(components.front(), Component{name(kLength - 1)});
  EXPECT_EQ(components.back(), Component{name(0)});
  const auto edges = condense(components, chain);
  // The last component is the first caller. Its one callee, name(1), sits just before it, at index
  // 9998.
  EXPECT_EQ(edges.back(), (std::set<std::size_t>{static_cast<std::size_t>(kLength - 2)}));

  CallGraph cycle = chain;
  // This single edge back to the start turns the whole chain into one component.
  cycle[name(kLength - 1)].insert(name(0));
  const auto one = strongly_connected_components(targets, cycle);
  ASSERT_EQ(one.size(), 1u);
  // The members of a component are listed in sorted order, which here is the order of the targets.
  EXPECT_EQ(one.front(), targets);
  EXPECT_TRUE(is_recursive_component(one.front(), cycle));
}

}  // namespace
