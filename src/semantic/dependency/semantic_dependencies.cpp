/*
 * Ties each analysed scene to the code it came from by adding nodes, edges and frontier entries to
 * a dependency graph. The scene node goes in first, then its plays, then its objects, and last the
 * edges from objects to the plays that animate them and to the definitions of their updaters.
 * Source ranges decide ownership: a play, object or updater belongs to the narrowest callable
 * whose range contains its site, after methods of shadowed classes have been tried. Callable
 * definitions are looked up in the graph but not added here, so they must be present beforehand.
 * Indexes are rebuilt once, after the last scene.
 */
#include <map>
#include <set>

#include "frontend/index/project_index.hpp"
#include "semantic/dependency/build.hpp"
#include "semantic/interpreter/state.hpp"

namespace vesk::semantic::dependency {

namespace {

using heap::ObjectId;
using interpreter::SceneAnalysis;

// A relation's own id and its source are added as well, so an object known only through a relation
// is still found. The set absorbs repeats.
void collect_heap_objects(const heap::Heap& heap, std::set<ObjectId>& out) {
  for (const auto& [id, state] : heap.objects) out.insert(id);
  for (const auto& [id, relation] : heap.relations) {
    out.insert(id);
    out.insert(relation.source);
  }
}

// Snapshots are included so that an object absent from the final heap still counts. Animation and
// updater targets are added on top of the heaps, so the later lookups in add_scene can miss only
// the scene object, which is erased at the end.
std::set<ObjectId> scene_objects(const SceneAnalysis& scene) {
  std::set<ObjectId> objects;
  for (const auto& snapshot : scene.snapshots) collect_heap_objects(snapshot.heap, objects);
  collect_heap_objects(scene.final_heap, objects);
  for (const auto& play : scene.plays) {
    for (const auto& animation : play.animations) {
      if (animation.state) {
        for (const ObjectId& target : animation.state->targets) objects.insert(target);
      }
      if (animation.replacement_target) objects.insert(*animation.replacement_target);
    }
  }
  for (const auto& updater : scene.updaters) {
    if (updater.target) objects.insert(*updater.target);
  }
  objects.erase(scene.scene_object);
  return objects;
}

// Both ends are inclusive: 10 to 50 holds 20 to 50 and also itself, but not 5 to 20.
bool holds(const AllocationSite& outer, const AllocationSite& inner) {
  return outer.file == inner.file && outer.start <= inner.start && inner.end <= outer.end;
}

// The innermost project callable holding the site; a method of a shadowed class statement
// holding it is its own definition, not the later class's of its name.
std::optional<DependencyNode> enclosing_definition(const CallableDefinitions& callables,
                                                   std::span<const ShadowedClassMethods> shadowed,
                                                   const DependencyGraph& graph,
                                                   const AllocationSite& site) {
  // The first matching method wins, with no comparison of widths. A site inside the class but
  // outside its methods falls through to the ordinary lookup below.
  for (const ShadowedClassMethods& cls : shadowed) {
    if (!holds(cls.site, site)) continue;
    for (const auto& [name, method] : cls.methods) {
      if (holds(method.site, site)) return DefinitionNode{name, true, method.site};
    }
  }
  return enclosing_callable(callables, graph, site);
}

void add_scene(DependencyGraph& graph, const CallableDefinitions& callables,
               std::span<const ShadowedClassMethods> shadowed, const SceneAnalysis& scene) {
  // Hides the namespace function of the same name, so every lookup in this function tries the
  // shadowed classes first.
  const auto enclosing_callable = [&](const CallableDefinitions& table, const DependencyGraph& g,
                                      const AllocationSite& site) {
    return enclosing_definition(table, shadowed, g, site);
  };
  const AllocationSite& scene_site = scene.definition_site;
  const DependencyNode scene_node = SceneNode{scene.class_name, scene_site};
  graph.add_node(scene_node);

  // Kept parallel to scene.plays, so that plays[i] is the node of record i when the object edges
  // are added below.
  std::vector<DependencyNode> plays;
  plays.reserve(scene.plays.size());
  for (std::size_t i = 0; i < scene.plays.size(); ++i) {
    const auto& record = scene.plays[i];
    const DependencyNode play =
        PlayNode{scene.class_name, scene_site, i, record.site, record.helper_call_path};
    graph.add_node(play);
    graph.add_edge({play, scene_node, DependencyEdgeKind::SceneOwnership, record.site});
    if (const auto definition = enclosing_callable(callables, graph, record.site)) {
      graph.add_edge({play, *definition, DependencyEdgeKind::PlayDefinition, record.site});
    } else {
      graph.add_frontier({play, DependencyFrontierReason::UnavailableDefinition, record.site});
    }
    if (record.star_args) {
      graph.add_frontier({play, DependencyFrontierReason::StarArguments, record.site});
    }
    plays.push_back(play);
  }

  std::map<ObjectId, DependencyNode> objects;
  for (const ObjectId& id : scene_objects(scene)) {
    const DependencyNode object =
        ObjectNode{scene.class_name, scene_site, id.site, id.context.frame_list(), id.cardinality};
    graph.add_node(object);
    graph.add_edge({object, scene_node, DependencyEdgeKind::SceneOwnership, id.site});
    // Unlike a play, an object with no enclosing definition gets no frontier entry.
    if (const auto definition = enclosing_callable(callables, graph, id.site)) {
      graph.add_edge({object, *definition, DependencyEdgeKind::ObjectDefinition, id.site});
    }
    objects.emplace(id, object);
  }

  for (std::size_t i = 0; i < scene.plays.size(); ++i) {
    const auto& record = scene.plays[i];
    // With starred arguments every object of the scene is linked as a possible target; animations
    // that are listed still add their own edges.
    if (record.star_args) {
      for (const auto& [id, object] : objects) {
        graph.add_edge(
            {object, plays[i], DependencyEdgeKind::StarredAnimationTarget, record.site});
      }
    }
    for (const auto& animation : record.animations) {
      auto link = [&](const ObjectId& target) {
        const auto object = objects.find(target);
        // Reached when the scene itself is the target, as it has no object node.
        if (object == objects.end()) return;
        graph.add_edge(
            {object->second, plays[i], DependencyEdgeKind::AnimationTarget, animation.site});
      };
      if (animation.state) {
        for (const ObjectId& target : animation.state->targets) link(target);
      }
      if (animation.replacement_target) link(*animation.replacement_target);
    }
  }

  for (const auto& updater : scene.updaters) {
    if (!updater.target) continue;
    const auto host = objects.find(*updater.target);
    if (host == objects.end()) continue;
    // Uses the updater's site, which may lie in a different callable from the one that created the
    // host.
    if (const auto definition = enclosing_callable(callables, graph, updater.site)) {
      graph.add_edge({host->second, *definition, DependencyEdgeKind::UpdaterHost, updater.site});
    } else {
      graph.add_frontier(
          {host->second, DependencyFrontierReason::UnavailableDefinition, updater.site});
    }
  }
}

}  // namespace

std::optional<DependencyNode> enclosing_callable(const CallableDefinitions& callables,
                                                 const DependencyGraph& graph,
                                                 const AllocationSite& site) {
  const std::string* kept = nullptr;
  std::uint32_t kept_span = 0;
  for (const auto& [name, callable] : callables) {
    const AllocationSite& own = callable.site;
    if (own.file != site.file || own.start > site.start || site.end > own.end) continue;
    const std::uint32_t span = own.end - own.start;
    // For a site at 120 to 130, callables at 0 to 500 and 100 to 200 both match, and the second is
    // kept because 100 is less than 500. On equal spans the first one met stays.
    if (kept == nullptr || span < kept_span) {
      kept = &name;
      kept_span = span;
    }
  }
  if (kept == nullptr) return std::nullopt;
  // If the graph lacks the narrowest callable, the result is empty; a wider callable is not tried
  // instead.
  const auto* entry = graph.definition(*kept);
  if (entry == nullptr) return std::nullopt;
  return entry->node();
}

void add_semantic_dependencies(DependencyGraph& graph, std::span<const SceneAnalysis> scenes,
                               const CallableDefinitions& callables,
                               std::span<const ShadowedClassMethods> shadowed) {
  for (const SceneAnalysis& scene : scenes) add_scene(graph, callables, shadowed, scene);
  graph.rebuild_indexes();
}

}  // namespace vesk::semantic::dependency
