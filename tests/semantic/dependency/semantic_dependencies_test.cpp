/*
 * Runs the semantic analysis on small Python sources and checks the nodes, edges and frontiers it
 * adds to the dependency graph. The build helper goes through the whole chain: analyse the files,
 * collect the callables, interpret the scenes, build the structural graph, then extend that graph
 * in place. Other helpers turn nodes into short labels so that expected edges can be written as
 * text. The later tests skip interpretation and check the lookup of the enclosing callable, and
 * the case without scenes, directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "semantic/dependency/build.hpp"
#include "semantic/interpreter.hpp"
#include "support/index.hpp"

namespace vesk::semantic::dependency {
namespace {

using Kind = DependencyEdgeKind;
const std::vector<std::string> kRoots{"."};

struct Built {
  testing::Analyzed project;
  SemanticResults semantics;
  DependencyGraph graph;
};

Built build(const testing::Files& files) {
  Built out{testing::analyze(files), {}, {}};
  // The same callables and shadowed methods go to the interpreter, the structural build and the
  // semantic pass, so all three work from one set of definitions.
  const CallableDefinitions callables =
      callable_definitions(out.project.sources, out.project.index);
  const std::vector<ShadowedClassMethods> shadowed =
      shadowed_class_methods(out.project.sources, out.project.index);
  out.semantics = analyze_project_semantics(
      out.project.sources, out.project.index, out.project.names, &testing::base_profile(),
      {.definitions = &callables, .shadowed = &shadowed, .parallel = false});
  out.graph = build_dependency_graph(out.project.sources, kRoots, out.project.index,
                                     out.project.names, callables, shadowed);
  add_semantic_dependencies(out.graph, out.semantics.scenes, callables, shadowed);
  return out;
}

// Scenes and objects lose their identity here, which is enough for a source with one scene; plays
// keep their index, so play0 and play1 stay distinct.
std::string name_of(const DependencyNode& node) {
  if (const auto* d = std::get_if<DefinitionNode>(&node)) return d->qualified_name;
  if (std::holds_alternative<SceneNode>(node)) return "scene";
  if (const auto* p = std::get_if<PlayNode>(&node)) return "play" + std::to_string(p->index);
  if (std::holds_alternative<ObjectNode>(node)) return "object";
  return "file";
}

// (from, to, kind) of the edges the semantic pass makes, objects by their allocation offset.
std::multiset<std::tuple<std::string, std::string, Kind>> semantic_edges(const Built& built) {
  std::multiset<std::tuple<std::string, std::string, Kind>> out;
  // Object sites are cut out of the first file's text whatever file they name, so the labels fit
  // single-file projects only. A site that covers Dot() becomes "object Dot()".
  const auto& text = built.project.sources.files[0].text;
  auto label = [&](const DependencyNode& node) {
    if (const auto* o = std::get_if<ObjectNode>(&node)) {
      return "object " + text.substr(o->site.start, o->site.end - o->site.start);
    }
    return name_of(node);
  };
  for (const auto& e : built.graph.edges()) {
    // This relies on the order of the enumerators: a kind declared before PlayDefinition is
    // dropped here, so a semantic kind placed there would vanish from the result unnoticed.
    if (e.kind < Kind::PlayDefinition) continue;
    out.emplace(label(e.from), label(e.to), e.kind);
  }
  return out;
}

TEST(SemanticDependencies, PlaysObjectsUpdatersAndFrontiers) {
  // Plays are numbered in the order they run, waits included: FadeIn is play0 and the wait play1.
  // The helper is called before the starred play, so its play is play2 although it is written
  // last, and the starred one is play3.
  const auto built = build({{"m.py",
                             "from manim import *\n"
                             "class S(Scene):\n"
                             "    def construct(self):\n"
                             "        d = Dot()\n"
                             "        self.play(FadeIn(d))\n"
                             "        self.wait()\n"
                             "        self.helper(d)\n"
                             "        d.add_updater(lambda m: m)\n"
                             "        self.play(*[FadeOut(d)])\n"
                             "    def helper(self, d):\n"
                             "        self.play(d.animate.shift(UP))\n"}});
  ASSERT_EQ(built.semantics.scenes.size(), 1u);
  const auto edges = semantic_edges(built);
  using E = std::tuple<std::string, std::string, Kind>;
  for (const E& expected : {E{"play0", "scene", Kind::SceneOwnership},
                            E{"play0", "m.S.construct", Kind::PlayDefinition},
                            E{"play1", "m.S.construct", Kind::PlayDefinition},
                            E{"play2", "m.S.helper", Kind::PlayDefinition},
                            E{"object Dot()", "scene", Kind::SceneOwnership},
                            E{"object Dot()", "m.S.construct", Kind::ObjectDefinition},
                            E{"object Dot()", "play0", Kind::AnimationTarget},
                            E{"object Dot()", "play2", Kind::AnimationTarget},
                            E{"object Dot()", "play3", Kind::StarredAnimationTarget},
                            E{"object Dot()", "m.S.construct", Kind::UpdaterHost}}) {
    EXPECT_TRUE(edges.contains(expected))
        << std::get<0>(expected) << " -> " << std::get<1>(expected);
  }
  EXPECT_FALSE(edges.contains(E{"play1", "object Dot()", Kind::AnimationTarget}))
      << "a wait animates nothing";
  std::set<std::pair<std::string, DependencyFrontierReason>> frontiers;
  for (const auto& f : built.graph.frontiers()) frontiers.emplace(name_of(f.node), f.reason);
  EXPECT_TRUE(frontiers.contains({"play3", DependencyFrontierReason::StarArguments}));
  EXPECT_FALSE(frontiers.contains({"play0", DependencyFrontierReason::UnavailableDefinition}));
  // The SceneOwnership edges of the semantic pass point at the scene, so finding it among the
  // targets shows that the index was rebuilt after they were added.
  EXPECT_TRUE(std::any_of(built.graph.edges_by_target().begin(),
                          built.graph.edges_by_target().end(), [](const auto& entry) {
                            const auto* scene = std::get_if<SceneNode>(&entry.first);
                            return scene != nullptr && scene->qualified_name == "m.S";
                          }))
      << "maps rebuilt";
}

TEST(SemanticDependencies, EnclosingCallablePrefersTheInnermostThenTheFirstName) {
  DependencyGraph graph;
  CallableDefinitions callables;
  // Each name goes into both the table and the graph, since the lookup gives a result only for a
  // callable that the graph knows too.
  auto add = [&](const std::string& name, AllocationSite site) {
    callables[name] = CallableDefinition{"m", std::nullopt, nullptr, {}, site};
    graph.add_definition({name, site, true});
  };
  add("m.outer", {0, 0, 100});
  add("m.b", {0, 10, 50});
  add("m.a", {0, 20, 60});
  add("m.inner", {0, 12, 40});
  // The span 15-30 lies in m.outer, m.b and m.inner, but not in m.a, which starts at 20. The
  // shortest of the three, 12-40, wins.
  EXPECT_EQ(std::get<DefinitionNode>(*enclosing_callable(callables, graph, {0, 15, 30})).qualified_name,
            "m.inner");
  // m.inner ends at 40, before this span; m.b and m.a are both 40 long, and m.a wins although it
  // was added later.
  EXPECT_EQ(std::get<DefinitionNode>(*enclosing_callable(callables, graph, {0, 45, 48})).qualified_name,
            "m.a") << "equal spans: the first by name";
  EXPECT_FALSE(enclosing_callable(callables, graph, {1, 15, 30}).has_value());
  // The span starts inside m.outer but ends past 100: overlap is not enough, the callable must
  // contain all of it.
  EXPECT_FALSE(enclosing_callable(callables, graph, {0, 90, 120}).has_value());
  CallableDefinitions unknown{{"m.ghost", CallableDefinition{"m", std::nullopt, nullptr, {}, {0, 0, 200}}}};
  EXPECT_FALSE(enclosing_callable(unknown, graph, {0, 1, 2}).has_value())
      << "a callable the graph does not know";
}

TEST(SemanticDependencies, NoScenesOnlyRebuildsTheMaps) {
  auto project = testing::analyze({{"m.py", "def f():\n    pass\n"}});
  const CallableDefinitions callables = callable_definitions(project.sources, project.index);
  auto graph =
      build_dependency_graph(project.sources, kRoots, project.index, project.names, callables, {});
  // These are copies, so the comparison below is against the state before the call and not the
  // graph with itself.
  const auto nodes = graph.nodes();
  const auto edges = graph.edges();
  add_semantic_dependencies(graph, {}, callables, {});
  EXPECT_EQ(graph.nodes(), nodes);
  EXPECT_EQ(graph.edges(), edges);
}

}  // namespace
}  // namespace vesk::semantic::dependency
