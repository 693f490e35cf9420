#pragma once

// Building a project's dependency graph: the structural pass over the sources, the project index
// and the name resolution, and the semantic pass over the interpreted scenes.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/common.hpp"
#include "semantic/dependency/definitions.hpp"
#include "semantic/dependency/graph.hpp"
#include "util/function_ref.hpp"

namespace vesk::source {
struct SourceManager;
}
namespace vesk::frontend::index {
struct ProjectIndex;
struct ModuleRecord;
}  // namespace vesk::frontend::index
namespace vesk::frontend::names {
struct NameResolution;
}
namespace vesk::python {
struct Stmt;
}
namespace vesk::semantic::interpreter {
struct SceneAnalysis;
}

namespace vesk::semantic::dependency {

// One module an import statement makes its file depend on.
struct ImportRecord {
  std::string module;
  AllocationSite site;  // the whole import statement
  bool operator==(const ImportRecord&) const = default;
};

// Files, definitions and scenes with the file-level edges, the definition-level call, base-class
// and scene edges and their frontiers; `edges_by_target` current. `callables` are the
// project's callable definitions (`callable_definitions` of the same sources and index),
// `shadowed` the methods of its shadowed classes (`shadowed_class_methods`). Never fails.
DependencyGraph build_dependency_graph(const source::SourceManager& sources,
                                       std::span<const std::string> source_roots,
                                       const frontend::index::ProjectIndex& index,
                                       const frontend::names::NameResolution& names,
                                       const CallableDefinitions& callables,
                                       std::span<const ShadowedClassMethods> shadowed);

// Calls `each` for every file-to-file edge of the five file-level kinds (module collisions,
// imports, namespace bindings, base classes, calls) that build_dependency_graph makes, an edge
// met more than once as often as it is met, without building a graph: which files the edges
// join is all the check run's cache components ask, and the edges themselves can grow with the
// square of the modules where star imports re-bind every name of the module they read.
void for_each_file_edge(const source::SourceManager& sources,
                        std::span<const std::string> source_roots,
                        const frontend::index::ProjectIndex& index,
                        const frontend::names::NameResolution& names,
                        util::FunctionRef<void(source::FileId from, source::FileId to,
                                               DependencyEdgeKind kind)>
                            each);

// The modules the import statements at any depth of `statements` name, in walk order, absolute
// ones found as frontend::names::search_path_candidates finds them among the `project_modules`
// from the `folders` of the renders that load the module (each one where they disagree); an
// import whose module cannot be made absolute becomes an unresolved-import frontier of the file.
void import_records(std::span<python::Stmt* const> statements,
                    const frontend::index::ModuleRecord& module,
                    std::span<const std::string> folders, source::FileId file,
                    const frontend::TextSet& project_modules, DependencyGraph& graph,
                    std::vector<ImportRecord>& out);

// The file of the longest project module that `qualified_name` lies in (the module itself or a
// dotted prefix ending at a "."), or none.
std::optional<source::FileId> module_file(std::string_view qualified_name,
                                          const frontend::index::ProjectIndex& index);

// Adds the scenes, plays and objects of the interpreted scenes with their ownership,
// definition, animation-target and updater-host edges and frontiers, then rebuilds the maps.
void add_semantic_dependencies(DependencyGraph& graph,
                               std::span<const interpreter::SceneAnalysis> scenes,
                               const CallableDefinitions& callables,
                               std::span<const ShadowedClassMethods> shadowed);

// The definition node of the innermost callable that encloses `site` (among equal spans the
// first by name), when the graph knows it.
std::optional<DependencyNode> enclosing_callable(const CallableDefinitions& callables,
                                                 const DependencyGraph& graph,
                                                 const AllocationSite& site);

}  // namespace vesk::semantic::dependency
