#pragma once

// The analysis-coverage summary of one project: what the analysis could and could not resolve,
// as counts of analyzed facts. Built once after an analysis, then rendered as text (the
// `coverage` command and `check --analysis-summary`) or as a JSON document.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/profile.hpp"
#include "python/ast.hpp"

namespace vesk::source {
struct SourceManager;
}
namespace vesk::semantic::interpreter {
struct SceneAnalysis;
}
namespace vesk::analysis {
struct ProjectAnalysis;
}

namespace vesk::reporting::coverage {

// Field order is the member order of the JSON document.
struct FileCoverage {
  std::string path;     // display path
  bool parsed = false;  // the file has a syntax tree
  std::size_t gated_constructs = 0;
  std::size_t unresolved_star_imports = 0;
  std::size_t unresolved_relative_imports = 0;
  // Names imported from a module that is neither a project module nor Manim's.
  std::size_t unresolved_absolute_imports = 0;
  std::size_t calls = 0;
  std::size_t unresolved_calls = 0;
  std::map<std::string, std::size_t> unresolved_call_names;  // callee name -> unresolved calls
  std::set<std::string> apis_not_in_profile;
  bool operator==(const FileCoverage&) const = default;
};

struct SceneCoverage {
  std::string name;  // qualified class name
  std::string path;  // display path of the defining file
  bool constructor_state_unknown = false;
  std::size_t plays = 0;
  std::size_t plays_with_unknown_duration = 0;
  std::size_t builders = 0;
  std::size_t builders_with_unknown_target = 0;
  bool operator==(const SceneCoverage&) const = default;
};

struct CallNameCount {
  std::string name;
  std::size_t count = 0;
  bool operator==(const CallNameCount&) const = default;
};

struct ProjectCoverage {
  std::size_t files = 0;
  std::size_t files_parsed = 0;
  std::size_t gated_constructs = 0;
  std::size_t unresolved_star_imports = 0;
  std::size_t unresolved_relative_imports = 0;
  std::size_t unresolved_absolute_imports = 0;
  std::size_t calls = 0;
  std::size_t unresolved_calls = 0;
  std::vector<CallNameCount> top_unresolved_call_names;  // at most 5
  std::size_t plays = 0;
  std::size_t plays_with_unknown_duration = 0;
  std::size_t scenes = 0;
  std::size_t scenes_with_unknown_constructor_state = 0;
  std::size_t builders = 0;
  std::size_t builders_with_unknown_target = 0;
  std::set<std::string> apis_not_in_profile;
  std::size_t helper_inline_fallbacks = 0;
  // Project modules that the knowledge profile stands in for: a copy of Manim's own package,
  // whose code is not analysed.
  std::set<std::string> profile_modules;
  bool operator==(const ProjectCoverage&) const = default;
};

// Owns all its texts; borrows nothing from the analysis it was collected from.
struct CoverageSummary {
  std::string knowledge_profile;
  std::string target_python;
  std::vector<FileCoverage> files;    // source order
  std::vector<SceneCoverage> scenes;  // by name
  ProjectCoverage project;
  bool operator==(const CoverageSummary&) const = default;
};

// Counting one call site of `file`. `dotted_parts` are the callee's name parts (empty when the
// callee is not a plain name or attribute chain); `targets` the qualified names it resolved to.
// An unresolved call is counted under its joined name, or "<dynamic>" without parts; a
// resolved `manim.` target that `profile.find_symbol` does not know is an API gap.
void count_call(FileCoverage& file, std::span<const std::string_view> dotted_parts,
                std::span<const std::string_view> targets,
                const knowledge::KnowledgeProfile& profile);

// Counting one star import of `file`: `module` is the absolute module imported from, absent
// when a relative import climbs above the top package. "manim" itself and project modules are
// followed; "manim." submodules and everything else are not.
void count_star_import(FileCoverage& file, const std::optional<std::string>& module,
                       const knowledge::NameSet& project_modules);

// Every from-import statement in `statements` at any depth, in walk order: into function and
// class bodies and every statement list of for, while, if, with, match and try statements.
std::vector<const python::ImportFrom*> import_from_statements(
    const python::NodeList<python::Stmt>& statements);

// The summary from its per-file and per-scene entries: sorts the scenes by name (stable) and
// computes the project totals. `helper_inline_fallbacks` is the length of the project's
// fallback log.
CoverageSummary assemble_coverage(std::string knowledge_profile, std::string target_python,
                                  std::vector<FileCoverage> files,
                                  std::vector<SceneCoverage> scenes,
                                  std::size_t helper_inline_fallbacks,
                                  std::set<std::string> profile_modules = {});

// The summary of a finished analysis of exactly the sources of `sources`, one file entry per
// source in FileId order; `source_roots` name the modules. Reads only; cannot fail.
CoverageSummary collect_coverage(const source::SourceManager& sources,
                                 std::string_view target_python,
                                 const knowledge::KnowledgeProfile& profile,
                                 const analysis::ProjectAnalysis& analysis,
                                 std::span<const std::string> source_roots = {});
// The same for an analysis that kept no scenes: `scenes` are their entries, in the order of the
// analysis' scenes.
CoverageSummary collect_coverage(const source::SourceManager& sources,
                                 std::string_view target_python,
                                 const knowledge::KnowledgeProfile& profile,
                                 const analysis::ProjectAnalysis& analysis,
                                 std::vector<SceneCoverage> scenes,
                                 std::span<const std::string> source_roots = {});
// The entry of one analyzed scene.
SceneCoverage scene_coverage(const source::SourceManager& sources,
                             const semantic::interpreter::SceneAnalysis& analyzed);

// The text report; every line ends with a line feed.
std::string render_coverage_text(const CoverageSummary& summary);

// The JSON document: members in declared order, two-space indent, final line feed.
std::string write_coverage_json(const CoverageSummary& summary);

}  // namespace vesk::reporting::coverage
