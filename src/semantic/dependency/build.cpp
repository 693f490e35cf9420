/*
 * Builds the project's dependency graph from the parsed files, the project index and the resolved
 * names. File-level edges come from module name collisions, imports, namespace bindings, base
 * classes and calls, and go through a sink, so that the full graph and `for_each_file_edge` share
 * the same passes. The full build also records definitions and scenes and links calls, base
 * classes and scene entry points between them. Those later passes look definitions up by name, so
 * the definitions have to be recorded first. What cannot be resolved becomes a frontier that
 * carries its source range.
 */
#include "semantic/dependency/build.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

#include "frontend/index/project_index.hpp"
#include "frontend/index/scene_statements.hpp"
#include "frontend/index/search_folders.hpp"
#include "frontend/names/imports.hpp"
#include "frontend/names/resolution.hpp"
#include "knowledge/api_facts.hpp"
#include "python/ast.hpp"
#include "source/source_file.hpp"
#include "util/function_ref.hpp"

namespace vesk::semantic::dependency {

namespace {

// Where the file-to-file edges go: into the graph, or to a pass that only asks which files they
// join.
using FileEdgeSink = util::FunctionRef<void(source::FileId from, source::FileId to,
                                            DependencyEdgeKind kind,
                                            const std::optional<AllocationSite>& site)>;

using frontend::index::ModuleRecord;
using frontend::index::ProjectIndex;
using frontend::names::CallSite;

// A call to one of these that has no candidate callee is not reported as a dynamic call target.
constexpr std::array<std::string_view, 18> kBuiltinCallNames{
    "abs", "all",   "any", "bool", "dict", "enumerate", "float", "int",   "len",
    "list", "max",  "min", "range", "set", "str",       "sum",   "tuple", "zip"};

using knowledge::api::kSceneLifecycleMethods;

// The whole dotted path has to equal a listed name: `len` matches, `data.len` does not. A callee
// without a path, such as the result of another call, is no builtin.
bool is_builtin_call(const CallSite& call) {
  if (!call.callee_path) return false;
  std::string joined;
  for (std::string_view part : *call.callee_path) {
    if (!joined.empty()) joined += '.';
    joined.append(part);
  }
  for (std::string_view name : kBuiltinCallNames) {
    if (joined == name) return true;
  }
  return false;
}

AllocationSite site_of(source::FileId file, const python::Node& node) {
  return {file, node.start, node.end};
}

using IsModule = util::FunctionRef<bool(std::string_view)>;

// Declared ahead because `walk_list` and `walk_imports` call each other to descend into nested
// blocks.
void walk_imports(std::span<python::Stmt* const> statements, const ModuleRecord& module,
                  std::span<const std::string> folders, source::FileId file, IsModule is_module,
                  DependencyGraph& graph, std::vector<ImportRecord>& out);

// Turns the statement list of an AST node into the span that `walk_imports` takes. The span only
// views the list, so the list needs contiguous storage.
template <typename List>
void walk_list(const List& statements, const ModuleRecord& module,
               std::span<const std::string> folders, source::FileId file, IsModule is_module,
               DependencyGraph& graph, std::vector<ImportRecord>& out) {
  walk_imports(std::span<python::Stmt* const>(statements.begin(), statements.end()), module,
               folders, file, is_module, graph, out);
}

// Collects imports in source order at any depth of the blocks handled below. An import in a
// function body, an untaken branch or an exception handler counts like one at the top of the file,
// since the walk does not judge whether it runs.
void walk_imports(std::span<python::Stmt* const> statements, const ModuleRecord& module,
                  std::span<const std::string> folders, source::FileId file, IsModule is_module,
                  DependencyGraph& graph, std::vector<ImportRecord>& out) {
  using python::node_as;
  for (const python::Stmt* statement : statements) {
    const AllocationSite site = site_of(file, *statement);
    if (const auto* import = node_as<python::Import>(statement)) {
      // Where the runs that load the file find a module in different places, each place.
      for (const auto* alias : import->names) {
        for (auto& found : frontend::names::search_path_candidates(alias->name, module, folders, is_module))
          out.push_back({std::move(found), site});
      }
    } else if (const auto* from = node_as<python::ImportFrom>(statement)) {
      // An absolute `from` import names its module outright and is looked up along the search
      // paths; relative ones go to the resolver further down.
      if (from->level == 0 && !from->module.empty()) {
        const bool star = std::any_of(from->names.begin(), from->names.end(),
                                      [](const auto* alias) { return alias->name == "*"; });
        for (const auto& found :
             frontend::names::search_path_candidates(from->module, module, folders, is_module)) {
          // A star import names no members, so the module itself is the one thing to record.
          if (star) {
            out.push_back({found, site});
            continue;
          }
          for (const auto* alias : from->names) {
            // The imported name may be a submodule or a member of the module, so both readings are
            // recorded. With `pkg` found in one place, `from pkg import a, b` gives pkg.a, pkg,
            // pkg.b, pkg. A reading that matches no project module adds no target later.
            out.push_back({found + "." + std::string(alias->name), site});
            out.push_back({found, site});
          }
        }
        continue;
      }
      // A relative import depends on where the importing file sits, so it is resolved against
      // `module`.
      const auto resolved = frontend::names::resolve_import_from(*from, module, folders, is_module);
      const DependencyFrontier unresolved{FileNode{file},
                                          DependencyFrontierReason::UnresolvedImport, site};
      if (resolved.is_star) {
        if (resolved.star_module) {
          out.push_back({*resolved.star_module, site});
        } else {
          // The import leads somewhere the graph cannot name; the frontier keeps that visible at
          // the file instead of losing the dependency silently.
          graph.add_frontier(unresolved);
        }
        continue;
      }
      for (const auto& alias : resolved.aliases) {
        // One unresolved name marks the frontier, while the other names of the same statement are
        // still recorded.
        if (alias.target.kind == frontend::names::ImportTarget::Kind::Unresolved) {
          graph.add_frontier(unresolved);
          continue;
        }
        out.push_back({alias.target.module + "." + alias.target.member, site});
        out.push_back({alias.target.module, site});
      }
    } else if (const auto* def = node_as<python::FunctionDef>(statement)) {
      walk_list(def->body, module, folders, file, is_module, graph, out);
    } else if (const auto* cls = node_as<python::ClassDef>(statement)) {
      walk_list(cls->body, module, folders, file, is_module, graph, out);
    } else if (const auto* loop = node_as<python::For>(statement)) {
      walk_list(loop->body, module, folders, file, is_module, graph, out);
      walk_list(loop->orelse, module, folders, file, is_module, graph, out);
    } else if (const auto* loop = node_as<python::While>(statement)) {
      walk_list(loop->body, module, folders, file, is_module, graph, out);
      walk_list(loop->orelse, module, folders, file, is_module, graph, out);
    } else if (const auto* branch = node_as<python::If>(statement)) {
      walk_list(branch->body, module, folders, file, is_module, graph, out);
      walk_list(branch->orelse, module, folders, file, is_module, graph, out);
    } else if (const auto* with = node_as<python::With>(statement)) {
      walk_list(with->body, module, folders, file, is_module, graph, out);
    } else if (const auto* match = node_as<python::Match>(statement)) {
      for (const auto* arm : match->cases)
        walk_list(arm->body, module, folders, file, is_module, graph, out);
    } else if (const auto* attempt = node_as<python::Try>(statement)) {
      walk_list(attempt->body, module, folders, file, is_module, graph, out);
      for (const auto* handler : attempt->handlers) {
        walk_list(handler->body, module, folders, file, is_module, graph, out);
      }
      walk_list(attempt->orelse, module, folders, file, is_module, graph, out);
      walk_list(attempt->finalbody, module, folders, file, is_module, graph, out);
    }
  }
}

// Fills the name table behind `graph.definition`, which the call, base class and scene passes
// query. The last field of an entry tells callables (true) from classes (false).
void record_definitions(DependencyGraph& graph, const ProjectIndex& index,
                        const CallableDefinitions& callables,
                        std::span<const ShadowedClassMethods> shadowed_methods) {
  for (const auto& [name, callable] : callables) {
    graph.add_definition({name, callable.site, true});
  }
  for (const auto& [name, info] : index.classes) {
    graph.add_definition({info.qualified_name, {info.file, info.range.start, info.range.end}, false});
  }
  // Classes whose name a later class took over go to a separate list, so a lookup by name does not
  // have to choose between two statements. `add_scene_edges` searches that list by name and range.
  for (const ShadowedClassMethods& shadowed : shadowed_methods) {
    graph.add_shadowed_definition({shadowed.class_name, shadowed.site, false});
    for (const auto& [name, method] : shadowed.methods)
      graph.add_shadowed_definition({name, method.site, true});
  }
}

// Links files that claim the same module name. File IDs serve as indices into `modules`, so the
// vector must hold one module per file in ID order.
void add_module_collisions(FileEdgeSink edge, const std::vector<ModuleRecord>& modules) {
  std::map<std::string_view, source::FileId> first_file;
  for (source::FileId file = 0; file < modules.size(); ++file) {
    const auto [at, inserted] = first_file.try_emplace(modules[file].name, file);
    if (inserted) continue;
    // Both directions are added, but only with the first file of the name: if files 0, 1 and 2
    // share one, the pairs are 1 with 0 and 2 with 0, and files 1 and 2 are joined through 0.
    edge(file, at->second, DependencyEdgeKind::ModuleCollision, std::nullopt);
    edge(at->second, file, DependencyEdgeKind::ModuleCollision, std::nullopt);
  }
}

// `graph` takes the unresolved-import frontiers.
void add_import_edges(FileEdgeSink edge, DependencyGraph& graph,
                      const source::SourceManager& sources,
                      const std::vector<ModuleRecord>& modules, const ProjectIndex& index) {
  std::vector<ImportRecord> records;
  const frontend::index::ModuleRuns& renders = index.renders;
  for (const source::ParsedModule& parsed : sources.parsed_modules()) {
    // `import_records` appends, so without this the imports of one file would be charged to the
    // next as well.
    records.clear();
    const auto& body = parsed.module->body;
    import_records(std::span<python::Stmt* const>(body.begin(), body.end()), modules[parsed.id],
                   renders.folders_of(parsed.id), parsed.id, index.module_names, graph, records);
    for (const ImportRecord& record : records) {
      // Importing a dotted module also runs the packages above it, so each prefix that is a
      // project module becomes a target. For `a.b.c` the loop tries a.b.c, a.b and a, and the set
      // keeps one edge per file for the record.
      std::set<source::FileId> targets;
      std::string_view name = record.module;
      while (true) {
        const auto module = index.modules.find(name);
        if (module != index.modules.end()) targets.insert(module->second.file);
        const auto dot = name.rfind('.');
        // The undotted first part has just been tried, so nothing shorter is left.
        if (dot == std::string_view::npos) break;
        name = name.substr(0, dot);
      }
      for (source::FileId target : targets) {
        edge(parsed.id, target, DependencyEdgeKind::Import, record.site);
      }
    }
  }
}

// Links a module's file to the files behind the names bound in it. The bindings reach through
// re-exports and star imports, and the edges have no site because they come from the finished
// namespace and not from a statement.
void add_namespace_edges(FileEdgeSink edge, const ProjectIndex& index) {
  using frontend::names::BindingKind;
  // Star imports repeat the same bound names from module to module.
  std::unordered_map<std::string_view, std::optional<source::FileId>> module_of;
  for (const auto& [name, module] : index.modules) {
    for (const auto& [bound, binding] : module.bindings) {
      // For these four kinds the binding's text is treated as a qualified name that can be traced
      // to a module.
      if (binding.kind != BindingKind::External && binding.kind != BindingKind::Module &&
          binding.kind != BindingKind::Class && binding.kind != BindingKind::Function) {
        continue;
      }
      auto [at, inserted] = module_of.try_emplace(binding.text);
      // A failed lookup is stored too, as an empty optional, so names from outside the project are
      // searched once. The keys view text owned by `index`, which outlives the map.
      if (inserted) at->second = module_file(binding.text, index);
      if (const auto target = at->second) {
        edge(module.file, *target, DependencyEdgeKind::NamespaceBinding, std::nullopt);
      }
    }
  }
}

// The file-level form of the base class edges. It needs no recorded definitions, since the base's
// name alone leads to its module, and so it also works for `for_each_file_edge`.
void add_file_base_class_edges(FileEdgeSink edge, const ProjectIndex& index) {
  for (const auto& [name, info] : index.classes) {
    // Bases and their ranges are paired by position; stopping at the shorter list keeps both
    // accesses in bounds.
    const std::size_t count = std::min(info.bases.size(), info.base_ranges.size());
    for (std::size_t i = 0; i < count; ++i) {
      const auto& base = info.bases[i];
      if (!base.is_resolved()) continue;
      if (const auto target = module_file(base.text, index)) {
        edge(info.file, *target, DependencyEdgeKind::BaseClass,
             AllocationSite{info.file, info.base_ranges[i].start, info.base_ranges[i].end});
      }
    }
  }
}

// The definition-level form, from class to class. An unresolved base becomes a frontier, while a
// resolved base that the graph does not define, such as a library class, gives neither an edge nor
// a frontier.
void add_base_class_edges(DependencyGraph& graph, const ProjectIndex& index) {
  for (const auto& [name, info] : index.classes) {
    const std::size_t count = std::min(info.bases.size(), info.base_ranges.size());
    const auto* entry = graph.definition(info.qualified_name);
    // Without a definition there is no node to start the class's edges or frontiers from.
    if (entry == nullptr) continue;
    for (std::size_t i = 0; i < count; ++i) {
      const AllocationSite site{info.file, info.base_ranges[i].start, info.base_ranges[i].end};
      const auto& base = info.bases[i];
      if (!base.is_resolved()) {
        graph.add_frontier({entry->node(), DependencyFrontierReason::UnresolvedBase, site});
      } else if (const auto* target = graph.definition(base.text)) {
        graph.add_edge({entry->node(), target->node(), DependencyEdgeKind::BaseClass, site});
      }
    }
  }
}

// The definition a call is charged to: the innermost enclosing function the graph knows, else
// the call's file.
DependencyNode caller_of(const CallSite& call, const DependencyGraph& graph) {
  if (call.function) {
    // Methods are looked up under their class, other functions under their module.
    const std::string owner(call.enclosing_class ? *call.enclosing_class : call.module.view());
    std::string_view path = *call.function;
    // Drops the innermost name until the graph knows the function. For path `outer.inner` in
    // module `m` it tries m.outer.inner, then m.outer, and after that the call is charged to the
    // file.
    while (true) {
      if (const auto* entry = graph.definition(owner + "." + std::string(path))) {
        return entry->node();
      }
      const auto dot = path.rfind('.');
      if (dot == std::string_view::npos) break;
      path = path.substr(0, dot);
    }
  }
  return FileNode{call.file};
}

// Links the calling file to the file of each candidate callee that lies in a project module. A
// candidate in the caller's own file is passed on as well, as an edge from the file to itself.
void add_file_call_edges(FileEdgeSink edge, const frontend::names::NameResolution& names,
                         const ProjectIndex& index) {
  // The same few callee names come back in most calls of a project.
  std::unordered_map<std::string_view, std::optional<source::FileId>> module_of;
  // A call with several candidates can give several edges, all with the call's own range as their
  // site.
  for (const CallSite& call : names.call_sites) {
    const AllocationSite site{call.file, call.range.start, call.range.end};
    for (std::string_view target : call.callee.candidates) {
      auto [at, inserted] = module_of.try_emplace(target);
      if (inserted) at->second = module_file(target, index);
      if (const auto file = at->second) edge(call.file, *file, DependencyEdgeKind::Call, site);
    }
  }
}

// Links callers to the definitions they may call. Results are gathered first and added after the
// loop, so the entry pointers and lookups inside it work on an unchanged graph.
void add_call_edges(DependencyGraph& graph, const frontend::names::NameResolution& names) {
  std::vector<DependencyEdge> edges;
  std::vector<DependencyFrontier> frontiers;
  for (const CallSite& call : names.call_sites) {
    const AllocationSite site{call.file, call.range.start, call.range.end};
    const DependencyNode caller = caller_of(call, graph);
    bool resolved = false;
    // Each candidate that the graph defines gets an edge, so an ambiguous call points to more than
    // one definition.
    for (std::string_view target : call.callee.candidates) {
      if (const auto* entry = graph.definition(target)) {
        edges.push_back({caller, entry->node(), DependencyEdgeKind::Call, site});
        resolved = true;
      }
    }
    // Candidates that exist but lie outside the graph, such as library functions, are known
    // targets and raise no frontier. Only a call with no candidate at all is dynamic, unless it is
    // a listed builtin.
    if (!resolved && call.callee.candidates.empty() && !is_builtin_call(call)) {
      frontiers.push_back({caller, DependencyFrontierReason::DynamicCallTarget, site});
    }
  }
  for (const auto& edge : edges) graph.add_edge(edge);
  for (const auto& frontier : frontiers) graph.add_frontier(frontier);
}

AllocationSite class_site(const frontend::index::ClassInfo& cls) {
  return {cls.file, cls.range.start, cls.range.end};
}

// The entry points of `node` along the project classes from `stack` on, each class once.
void add_entry_point_edges(DependencyGraph& graph, const ProjectIndex& index,
                           const DependencyNode& node, std::vector<std::string> stack,
                           std::set<std::string, std::less<>> visited) {
  while (!stack.empty()) {
    std::string name = std::move(stack.back());
    stack.pop_back();
    // Ends the walk on cyclic bases and visits a base shared by two parents once. Names the caller
    // put into `visited` are skipped from the start.
    if (!visited.insert(name).second) continue;
    // The walk does not stop at the first class that defines a method: if both a scene and its
    // base define one of these, the scene gets an edge to each, which also covers calls through
    // `super()`.
    for (std::string_view method : kSceneLifecycleMethods) {
      if (const auto* entry = graph.definition(name + "." + std::string(method))) {
        graph.add_edge({node, entry->node(), DependencyEdgeKind::SceneEntrypoint, std::nullopt});
      }
    }
    // A name that the index does not know has no bases to follow.
    const auto info = index.classes.find(name);
    if (info == index.classes.end()) continue;
    for (const auto& base : info->second.bases) {
      // Bases outside the project are not pushed, as their methods have no definitions here. The
      // last base is taken first, which affects the order of the edges but not which ones are
      // added.
      if (base.is_resolved() && index.classes.contains(base.text)) stack.push_back(base.text);
    }
  }
}

// Links each scene node to its class and to the lifecycle methods it may run. It reads both the
// current and the shadowed definitions, so it has to follow `record_definitions`.
void add_scene_edges(DependencyGraph& graph, const ProjectIndex& index) {
  const auto& shadowed = graph.shadowed_definitions();
  for (const auto& [scene, at] : frontend::index::scene_statements(index)) {
    const DependencyNode node = SceneNode{scene->qualified_name, class_site(*scene)};
    // Without `at` the scene is the class its name still stands for, so lookups by name are right
    // for the class and its methods alike.
    if (!at) {
      if (const auto* entry = graph.definition(scene->qualified_name)) {
        graph.add_edge({node, entry->node(), DependencyEdgeKind::SceneClass, std::nullopt});
      }
      add_entry_point_edges(graph, index, node, {scene->qualified_name}, {});
      continue;
    }
    // A shadowed scene class: its own class statement and methods, then its bases, never the
    // later class of its name.
    const frontend::index::ClassInfo& cls = *scene;
    // The node is put together by hand, because `graph.definition` would answer with the later
    // class of this name. The class's own range keeps the two apart.
    graph.add_edge({node, DefinitionNode{cls.qualified_name, false, class_site(cls)},
                    DependencyEdgeKind::SceneClass, std::nullopt});
    for (std::string_view method : kSceneLifecycleMethods) {
      const std::string name = cls.qualified_name + "." + std::string(method);
      // Several shadowed classes can share a name, and so can their methods; the range picks the
      // right one. A class at 100 to 300 takes its method at 150 to 250, but not one of the same
      // name at 420 to 480.
      for (const DefinitionEntry& entry : shadowed) {
        if (entry.callable && entry.qualified_name == name && cls.file == entry.site.file &&
            cls.range.start <= entry.site.start && entry.site.end <= cls.range.end) {
          graph.add_edge({node, entry.node(), DependencyEdgeKind::SceneEntrypoint, std::nullopt});
        }
      }
    }
    // The walk starts at the bases, since the class's own methods were matched by range above.
    std::vector<std::string> stack;
    for (const auto& base : cls.bases) {
      if (base.is_resolved() && index.classes.contains(base.text)) stack.push_back(base.text);
    }
    // Marking the class's own name as visited keeps a base chain that leads back to it from adding
    // the later class's methods.
    add_entry_point_edges(graph, index, node, std::move(stack), {cls.qualified_name});
  }
}


}  // namespace

// Finds the file of the longest module prefix of a dotted name. With modules `a` and `a.b`, the
// name a.b.C.run is tried as a.b.C.run, a.b.C and a.b, and gives the file of a.b. A name with no
// project module among its prefixes gives none.
std::optional<source::FileId> module_file(std::string_view qualified_name,
                                          const ProjectIndex& index) {
  std::string_view name = qualified_name;
  while (true) {
    const auto module = index.modules.find(name);
    if (module != index.modules.end()) return module->second.file;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    name = name.substr(0, dot);
  }
}

// Appends the imports of `statements` to `out` without clearing it, and adds frontiers for
// unresolved ones to `graph`. The set of project modules is passed on as a predicate that lives
// for the length of this call.
void import_records(std::span<python::Stmt* const> statements, const ModuleRecord& module,
                    std::span<const std::string> folders, source::FileId file,
                    const frontend::TextSet& project_modules, DependencyGraph& graph,
                    std::vector<ImportRecord>& out) {
  walk_imports(
      statements, module, folders, file,
      [&](std::string_view name) { return project_modules.contains(name); }, graph, out);
}

namespace {

// The module of every file, by FileId.
std::vector<ModuleRecord> file_modules(const source::SourceManager& sources,
                                       std::span<const std::string> source_roots) {
  std::vector<ModuleRecord> modules;
  modules.reserve(sources.files.size());
  for (const source::SourceFile& file : sources.files) {
    modules.push_back(frontend::index::module_relative_path(file.display_path, source_roots));
  }
  return modules;
}

// Steps shared by both builds: file nodes, then (for the full graph) definitions and scene
// nodes, then the file-level edges.
std::vector<ModuleRecord> add_files(DependencyGraph& graph, const source::SourceManager& sources,
                                    std::span<const std::string> source_roots) {
  // Adding the nodes up front keeps a file in the graph even when no edge touches it.
  for (const source::SourceFile& file : sources.files) graph.add_node(FileNode{file.file_id});
  return file_modules(sources, source_roots);
}

// Runs the five file-level passes into one sink. `frontiers` receives the unresolved imports
// alone; the edges reach a graph only if the sink puts them there.
void add_file_edges(FileEdgeSink edge, DependencyGraph& frontiers,
                    const source::SourceManager& sources,
                    const std::vector<ModuleRecord>& modules, const ProjectIndex& index,
                    const frontend::names::NameResolution& names) {
  add_module_collisions(edge, modules);
  add_import_edges(edge, frontiers, sources, modules, index);
  add_namespace_edges(edge, index);
  add_file_base_class_edges(edge, index);
  add_file_call_edges(edge, names, index);
}

// The variant for the full build: its sink turns file pairs into graph edges, and the same graph
// takes the frontiers.
void add_file_edges(DependencyGraph& graph, const source::SourceManager& sources,
                    const std::vector<ModuleRecord>& modules, const ProjectIndex& index,
                    const frontend::names::NameResolution& names) {
  add_file_edges(
      [&](source::FileId from, source::FileId to, DependencyEdgeKind kind,
          const std::optional<AllocationSite>& site) {
        graph.add_edge({FileNode{from}, FileNode{to}, kind, site});
      },
      graph, sources, modules, index, names);
}

}  // namespace

DependencyGraph build_dependency_graph(const source::SourceManager& sources,
                                       std::span<const std::string> source_roots,
                                       const ProjectIndex& index,
                                       const frontend::names::NameResolution& names,
                                       const CallableDefinitions& callables,
                                       std::span<const ShadowedClassMethods> shadowed) {
  DependencyGraph graph;
  const auto modules = add_files(graph, sources, source_roots);
  record_definitions(graph, index, callables, shadowed);
  // Scenes get their nodes here, so one whose class and methods yield no edge is still present.
  // The name and range must match those used in `add_scene_edges`, or its edges would start from
  // other nodes.
  for (const auto& scene : frontend::index::scene_statements(index))
    graph.add_node(SceneNode{scene.cls->qualified_name, class_site(*scene.cls)});
  add_file_edges(graph, sources, modules, index, names);
  add_call_edges(graph, names);
  add_base_class_edges(graph, index);
  add_scene_edges(graph, index);
  // Comes after the last pass that adds nodes or edges, so that the indexes cover them all.
  graph.rebuild_indexes();
  return graph;
}

// Reports the file-level edges of the full build, in the same order, without recording definitions
// or scenes. Repeats are not filtered: two calls from one file into another report the pair twice,
// so a caller that needs distinct pairs has to collect them.
void for_each_file_edge(const source::SourceManager& sources,
                        std::span<const std::string> source_roots, const ProjectIndex& index,
                        const frontend::names::NameResolution& names,
                        util::FunctionRef<void(source::FileId from, source::FileId to,
                                               DependencyEdgeKind kind)>
                            each) {
  const auto modules = file_modules(sources, source_roots);
  DependencyGraph frontiers;  // not asked for
  add_file_edges(
      [&](source::FileId from, source::FileId to, DependencyEdgeKind kind,
          const std::optional<AllocationSite>&) { each(from, to, kind); },
      frontiers, sources, modules, index, names);
}


}  // namespace vesk::semantic::dependency
