#pragma once

// The project index: which file is which dotted module, what every module binds at its top level
// and exports to a star import, the project's classes with their bases, methods and ancestry
// outside the project, and the parameter lists of its functions. Built once per analysis from
// the parsed sources; read-only afterwards and shared by every later stage without locks.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/common.hpp"
#include "frontend/index/records.hpp"
#include "frontend/names/binding.hpp"
#include "source/file_id.hpp"

namespace vesk::source {
struct SourceManager;
}
namespace vesk::knowledge {
struct ProfileNameIndex;
}

namespace vesk::frontend::index {

// One module of the project.
struct ModuleInfo {
  std::string name;
  // What a star import of the module binds, name by name: the names of a literal `__all__`
  // (one the module does not bind as Unknown), else every bound name not starting with "_".
  names::BindingTable exported;
  bool has_explicit_all = false;  // `exported` comes from a literal `__all__`
  bool exports_complete = false;  // `exported` holds every name a star import brings in
  source::FileId file = 0;        // the file that defines the module
  names::BindingTable bindings;   // top-level bindings after the module's walk
  bool is_package = false;
  bool unresolved_star_import = false;  // a star import whose names cannot be listed
  bool operator==(const ModuleInfo&) const = default;
};

// A qualified name as users read it: in a module of `shadowed_modules` (see ProjectIndex), the
// name its file would be imported by (reports show the file beside it).
std::string readable_name(const TextMap<std::string>& shadowed_modules,
                          std::string_view qualified_name);

// Which scene files' renders load each module (`module_runs`, search_folders.hpp). The files of
// a library that many scenes load share one list, so the lists take room for each list worked
// out, not for each file.
struct ModuleRuns {
  // By file: which of `run_lists` holds the files whose renders load it, in FileId order.
  std::map<source::FileId, std::uint32_t> runs;
  std::vector<std::vector<source::FileId>> run_lists;
  // By file: which of `folder_lists` holds the folders of those files as dotted module prefixes
  // ("" for a source root), in order; absent when that is only the file's own folder.
  std::map<source::FileId, std::uint32_t> folders;
  std::vector<std::vector<std::string>> folder_lists;

  // The files whose renders load the file: empty for a file no run was worked out for.
  std::span<const source::FileId> runs_of(source::FileId file) const;
  // The search folders of a file: empty for its own folder only.
  std::span<const std::string> folders_of(source::FileId file) const;
  // Whether some render loads both files; a file without runs may be loaded by any.
  bool share_a_run(source::FileId a, source::FileId b) const;

  bool operator==(const ModuleRuns&) const = default;
};

struct ProjectIndex {
  TextMap<ModuleInfo> modules;                          // one entry per distinct module name
  std::map<source::FileId, ModuleRecord> module_paths;  // every parsed file, collisions included
  TextSet module_names;  // every module name and each of its dotted prefixes
  // A module that another file of its name shadows, under the name no import can write that
  // sets it apart ("a.b~2"), to the name its file would be imported by ("a.b").
  TextMap<std::string> shadowed_modules;
  TextMap<ClassInfo> classes;
  // Earlier class statements of a qualified name that a later statement of the module rebinds,
  // by name, then in source order, each with its own bases, methods, ancestry and kinds. Names
  // resolve to the entry of `classes`; a shadowed scene class is still a scene to analyse.
  std::vector<ClassInfo> shadowed_classes;
  TextSet scene_classes;
  TextSet mobject_classes;
  TextSet animation_classes;
  // Parameter lists of the project's functions and methods whose definitions all agree.
  TextMap<std::vector<ParameterInfo>> functions;
  // Every def and class that the index walk met, by qualified name, with the binding its
  // statement gives the name (`Function` or `Class`); the last statement of a name wins. A
  // recorded binding of a name equal to the entry of `module + "." + name` means the name
  // denotes that definition.
  TextMap<names::Binding> definitions;

  // The qualified names that calling `method` on the class `class_name` (or on `self` inside
  // it) can reach: the first project class in breadth-first order over the class and its
  // project bases whose body defines it; otherwise the method on each external ancestor; and
  // for a class outside the project, the method on the class itself.
  TextSet find_method(std::string_view class_name, std::string_view method) const;
  std::string readable_name(std::string_view qualified_name) const {
    return index::readable_name(shadowed_modules, qualified_name);
  }
  // What find_method gives when no project class on the way defines the method.
  TextSet inherited_method(std::string_view class_name, std::string_view method) const;
  // Whether calling the project class runs a `__new__` of the project (its own or a project
  // base's): the call then gives whatever that returns, which Python leaves uninitialised and
  // need be no instance of the class. Not where each such `__new__` only passes the class on
  // (`ClassInfo::new_passes_on`) up to `object.__new__` (`ClassInfo::mobject_ancestry`): the
  // call then makes an instance and initialises it as any class call does.
  bool constructs_through_new(std::string_view class_name) const;
  // The class statement of this qualified name that starts at `start` in `file`: the entry of
  // `classes` or a shadowed one; null when there is none.
  const ClassInfo* class_at(std::string_view qualified_name, source::FileId file,
                            std::uint32_t start) const;
  // The shadowed classes of this qualified name.
  std::span<const ClassInfo> shadowed_of(std::string_view qualified_name) const;

  // Which renders load each file, worked out once the modules are known: their imports look
  // there first.
  ModuleRuns renders;

  bool operator==(const ProjectIndex&) const = default;
};

// The index of every file of `sources` that parsed. With `parallel`, the module walks of each
// iteration run on the worker pool: the same result as on one thread. Never fails.
ProjectIndex build_project_index(const source::SourceManager& sources,
                                 std::span<const std::string> source_roots,
                                 const knowledge::ProfileNameIndex& profile_names,
                                 bool parallel = false);

// What the external-ancestor search computes for one class.
struct AncestorFacts {
  TextSet names;
  bool complete = true;
  bool operator==(const AncestorFacts&) const = default;
};

// The external ancestors of `class_name` and whether the search found every base, following
// project bases through `bases_by_class`. Results are memoized in `memo`; a class met again
// while `in_progress` gives an empty set and false and is not memoized. Iterative, so chains of
// any length are fine.
AncestorFacts external_ancestors(const std::string& class_name,
                                 const TextMap<std::vector<BaseRef>>& bases_by_class,
                                 TextMap<AncestorFacts>& memo, TextSet& in_progress);

}  // namespace vesk::frontend::index
