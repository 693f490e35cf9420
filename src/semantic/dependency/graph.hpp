#pragma once

// Why one part of a project depends on another: files, definitions and scenes from the source
// text, plays and objects from the interpreted scenes, joined by edges from the dependent to
// what it depends on. Every collection is ordered, so every list built from the graph comes out
// the same from run to run.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "semantic/heap/values.hpp"
#include "source/file_id.hpp"

namespace vesk::semantic::dependency {

using heap::AllocationSite;

struct FileNode {
  source::FileId file = 0;
  auto operator<=>(const FileNode&) const = default;
};

struct DefinitionNode {
  std::string qualified_name;
  bool callable = false;  // a function or method; false for a class
  AllocationSite site;    // the def or class statement
  auto operator<=>(const DefinitionNode&) const = default;
};

struct SceneNode {
  std::string qualified_name;
  AllocationSite site;  // the class statement: two scene classes may share a name
  auto operator<=>(const SceneNode&) const = default;
};

struct PlayNode {
  std::string scene;
  AllocationSite scene_site;             // the scene's class statement
  std::uint64_t index = 0;               // among the scene's plays and waits
  AllocationSite site;                   // the call
  std::vector<AllocationSite> context;  // the inlined helper calls, outermost first
  auto operator<=>(const PlayNode&) const = default;
};

struct ObjectNode {
  std::string scene;
  AllocationSite scene_site;  // the scene's class statement
  AllocationSite site;
  std::vector<AllocationSite> context;
  heap::Cardinality cardinality = heap::Cardinality::Singleton;
  auto operator<=>(const ObjectNode&) const = default;
};

// Ordered by variant first (files, definitions, scenes, plays, objects), then field by field.
using DependencyNode = std::variant<FileNode, DefinitionNode, SceneNode, PlayNode, ObjectNode>;

// The printed kind name of a node: "file", "definition", "scene", "play" or "object".
std::string_view node_kind_name(const DependencyNode& node);

// In order of comparison. The first five are the file-level kinds: such an edge between two
// files joins them into one cache component.
enum class DependencyEdgeKind : std::uint8_t {
  ModuleCollision,
  Import,
  NamespaceBinding,
  BaseClass,
  Call,
  DefinedIn,
  SceneClass,
  SceneEntrypoint,
  PlayDefinition,
  ObjectDefinition,
  SceneOwnership,
  AnimationTarget,
  StarredAnimationTarget,
  UpdaterHost,
};

// "module-collision", "import", ... as change impact prints them.
std::string_view edge_kind_name(DependencyEdgeKind kind);
bool is_file_level(DependencyEdgeKind kind);

struct DependencyEdge {
  DependencyNode from;  // the dependent
  DependencyNode to;    // what it depends on
  DependencyEdgeKind kind = DependencyEdgeKind::ModuleCollision;
  std::optional<AllocationSite> site;  // an absent site sorts first
  auto operator<=>(const DependencyEdge&) const = default;
};

enum class DependencyFrontierReason : std::uint8_t {
  DynamicCallTarget,
  UnresolvedBase,
  UnresolvedImport,
  UnavailableDefinition,
  StarArguments,
};

std::string_view frontier_reason_name(DependencyFrontierReason reason);

// A place where the graph cannot be followed further.
struct DependencyFrontier {
  DependencyNode node;
  DependencyFrontierReason reason = DependencyFrontierReason::DynamicCallTarget;
  AllocationSite site;
  auto operator<=>(const DependencyFrontier&) const = default;
};

struct DefinitionEntry {
  std::string qualified_name;
  AllocationSite site;
  bool callable = false;
  DependencyNode node() const { return DefinitionNode{qualified_name, callable, site}; }
  bool operator==(const DefinitionEntry&) const = default;
};

// One node reached by the dependents search, with the edges that led there from the origin:
// the first edge's `to` is the origin, each later edge's `to` the previous edge's `from`.
struct ReasonPath {
  DependencyNode origin;
  DependencyNode affected;
  std::vector<DependencyEdge> steps;
  auto operator<=>(const ReasonPath&) const = default;
};

class DependencyGraph {
 public:
  // A node equal to a stored one is dropped.
  void add_node(const DependencyNode& node);
  // Adds both endpoints, then the edge; `edges_by_target` stays as it is until the next
  // rebuild_indexes.
  void add_edge(const DependencyEdge& edge);
  // The definition's node, its entry under its name (replacing an earlier entry, whose node and
  // edge stay) and its defined-in edge to the file of its site.
  void add_definition(const DefinitionEntry& entry);
  // The node and defined-in edge of a shadowed class statement or one of its methods, kept in
  // `shadowed_definitions`: names do not resolve to it.
  void add_shadowed_definition(const DefinitionEntry& entry);
  void add_frontier(const DependencyFrontier& frontier);
  const DefinitionEntry* definition(std::string_view qualified_name) const;
  // Recomputes `edges_by_target` from the edges, each list in edge order.
  void rebuild_indexes();

  const std::set<DependencyNode>& nodes() const { return nodes_; }
  const std::set<DependencyEdge>& edges() const { return edges_; }
  const std::map<DependencyNode, std::vector<DependencyEdge>>& edges_by_target() const {
    return by_target_;
  }
  const std::map<std::string, DefinitionEntry, std::less<>>& definitions() const {
    return definitions_;
  }
  const std::set<DependencyFrontier>& frontiers() const { return frontiers_; }
  // In the order they were added.
  const std::vector<DefinitionEntry>& shadowed_definitions() const {
    return shadowed_definitions_;
  }

  // `start` and every node that depends on it, directly or not, each with the shortest path
  // found breadth-first against the edge direction (first parent out of the queue, then first
  // edge in edge order). Reads the current `edges_by_target`.
  std::map<DependencyNode, ReasonPath> dependents(const DependencyNode& start) const;

 private:
  std::set<DependencyNode> nodes_;
  std::set<DependencyEdge> edges_;
  std::map<DependencyNode, std::vector<DependencyEdge>> by_target_;
  std::map<std::string, DefinitionEntry, std::less<>> definitions_;
  std::set<DependencyFrontier> frontiers_;
  std::vector<DefinitionEntry> shadowed_definitions_;
};

}  // namespace vesk::semantic::dependency
