/*
 * Keeps a dependency graph in ordered sets and finds what depends on a given node. Adding an edge
 * or a definition also inserts the nodes it joins, so callers need not add them first. The search
 * follows edges backwards through a map by target that only `rebuild_indexes` fills, so that call
 * belongs after the last edge is added and before a search.
 */
#include "semantic/dependency/graph.hpp"

#include <algorithm>
#include <array>
#include <deque>

#include "util/invariant.hpp"

namespace vesk::semantic::dependency {

std::string_view node_kind_name(const DependencyNode& node) {
  static constexpr std::array<std::string_view, 5> kNames{"file", "definition", "scene", "play",
                                                         "object"};
  return kNames[node.index()];
}

std::string_view edge_kind_name(DependencyEdgeKind kind) {
  // Names stand in enumerator order, as the value is the index: `Call` is 4 and gives "call". A
  // new kind needs its name at the same position.
  static constexpr std::array<std::string_view, 14> kNames{
      "module-collision", "import",          "namespace-binding",
      "base-class",       "call",            "defined-in",
      "scene-class",      "scene-entrypoint", "play-definition",
      "object-definition", "scene-ownership", "animation-target",
      "starred-animation-target", "updater-host"};
  return kNames[static_cast<std::size_t>(kind)];
}

// Relies on `Call` being the last file-level enumerator; a kind inserted before it would count as
// file-level too.
bool is_file_level(DependencyEdgeKind kind) { return kind <= DependencyEdgeKind::Call; }

std::string_view frontier_reason_name(DependencyFrontierReason reason) {
  static constexpr std::array<std::string_view, 5> kNames{
      "dynamic-call-target", "unresolved-base", "unresolved-import", "unavailable-definition",
      "star-arguments"};
  return kNames[static_cast<std::size_t>(reason)];
}

void DependencyGraph::add_node(const DependencyNode& node) { nodes_.insert(node); }

void DependencyGraph::add_edge(const DependencyEdge& edge) {
  add_node(edge.from);
  add_node(edge.to);
  edges_.insert(edge);
}

void DependencyGraph::add_definition(const DefinitionEntry& entry) {
  add_node(entry.node());
  definitions_.insert_or_assign(entry.qualified_name, entry);
  add_edge({entry.node(), FileNode{entry.site.file}, DependencyEdgeKind::DefinedIn, entry.site});
}

void DependencyGraph::add_shadowed_definition(const DefinitionEntry& entry) {
  add_node(entry.node());
  shadowed_definitions_.push_back(entry);
  add_edge({entry.node(), FileNode{entry.site.file}, DependencyEdgeKind::DefinedIn, entry.site});
}

void DependencyGraph::add_frontier(const DependencyFrontier& frontier) {
  frontiers_.insert(frontier);
}

const DefinitionEntry* DependencyGraph::definition(std::string_view qualified_name) const {
  const auto it = definitions_.find(qualified_name);
  return it == definitions_.end() ? nullptr : &it->second;
}

void DependencyGraph::rebuild_indexes() {
  // Clearing first keeps a second rebuild from listing each edge twice.
  by_target_.clear();
  for (const DependencyEdge& edge : edges_) {
    by_target_[edge.to].push_back(edge);
  }
}

std::map<DependencyNode, ReasonPath> DependencyGraph::dependents(
    const DependencyNode& start) const {
  std::map<DependencyNode, ReasonPath> reached;
  std::deque<DependencyNode> queue;
  // The origin is its own first result, with no steps. With edges B to A and C to B, searching
  // from A gives B the steps [B to A] and C the steps [B to A, C to B].
  reached.emplace(start, ReasonPath{start, start, {}});
  queue.push_back(start);
  while (!queue.empty()) {
    const DependencyNode node = std::move(queue.front());
    queue.pop_front();
    const auto incoming = by_target_.find(node);
    if (incoming == by_target_.end()) continue;
    const auto at = reached.find(node);
    VESK_ASSERT(at != reached.end(), "a queued dependency node has no reason path");
    const std::vector<DependencyEdge> steps = at->second.steps;
    for (const DependencyEdge& edge : incoming->second) {
      // The first arrival wins, which in breadth-first order is a path with the fewest edges; it
      // also ends the search on cycles.
      if (reached.contains(edge.from)) continue;
      ReasonPath path{start, edge.from, steps};
      path.steps.push_back(edge);
      reached.emplace(edge.from, std::move(path));
      queue.push_back(edge.from);
    }
  }
  return reached;
}

}  // namespace vesk::semantic::dependency
