/*
 * Measures how much of a project the analysis could follow and reports it as text or JSON.
 * collect_coverage makes one record per source file with its syntax and import gaps, then adds the
 * call sites to those records by file id, which is why the records must all exist first.
 * assemble_coverage sorts the scenes and sums files and scenes into project totals. Both renderers
 * only read the finished summary; the text leaves out files without gaps, while the JSON lists
 * them all.
 */
#include "reporting/coverage.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>

#include "analysis/project_analysis.hpp"
#include "frontend/features.hpp"
#include "frontend/index/search_folders.hpp"
#include "frontend/names/imports.hpp"
#include "knowledge/api_facts.hpp"
#include "python/ast.hpp"
#include "source/source_file.hpp"
#include "util/control_escape.hpp"
#include "util/invariant.hpp"
#include "util/json.hpp"

namespace vesk::reporting::coverage {

namespace json = util::json;

// Counts one call site. Without targets it is unresolved and filed under its dotted name, so the
// parts "self" and "play" become "self.play", and a callee without parts becomes "<dynamic>". With
// targets, each candidate in the package that the profile doesn't know is noted, so one call can
// add several API names.
void count_call(FileCoverage& file, std::span<const std::string_view> dotted_parts,
                std::span<const std::string_view> targets,
                const knowledge::KnowledgeProfile& profile) {
  ++file.calls;
  if (targets.empty()) {
    ++file.unresolved_calls;
    const std::string name = dotted_parts.empty() ? std::string("<dynamic>")
                                                  : fmt::format("{}", fmt::join(dotted_parts, "."));
    // Raised together with unresolved_calls, so the counts per name add up to that total.
    ++file.unresolved_call_names[name];
    return;
  }
  for (const auto& target : targets) {
    // Targets outside the package are left alone, since the profile is consulted only for the
    // package's own names.
    if (knowledge::api::in_package(target) && !profile.find_symbol(target)) {
      file.apis_not_in_profile.emplace(target);
    }
  }
}

// A star import is a gap in three cases: its module could not be determined, the module lies
// inside the package but isn't the package itself, or the project has no module of that name. A
// star import from a project module adds nothing.
void count_star_import(FileCoverage& file, const std::optional<std::string>& module,
                       const knowledge::NameSet& project_modules) {
  if (!module) {
    ++file.unresolved_star_imports;
  } else if (*module == knowledge::api::kPackage) {
    // The knowledge profile lists what `from manim import *` binds.
  } else if (knowledge::api::in_package(*module) || !project_modules.contains(*module)) {
    ++file.unresolved_star_imports;
  }
}

namespace {

// Appends the from-imports in text order and descends into each block below, so an import inside a
// function or an except handler counts like one at the top. A new statement kind that holds a body
// needs its own branch here, or the imports in it go uncounted.
void collect_import_froms(const python::NodeList<python::Stmt>& statements,
                          std::vector<const python::ImportFrom*>& out) {
  using namespace python;
  for (const Stmt* statement : statements) {
    if (const auto* import = node_as<ImportFrom>(statement)) {
      out.push_back(import);
    } else if (const auto* function = node_as<FunctionDef>(statement)) {
      collect_import_froms(function->body, out);
    } else if (const auto* class_def = node_as<ClassDef>(statement)) {
      collect_import_froms(class_def->body, out);
    } else if (const auto* for_loop = node_as<For>(statement)) {
      collect_import_froms(for_loop->body, out);
      collect_import_froms(for_loop->orelse, out);
    } else if (const auto* while_loop = node_as<While>(statement)) {
      collect_import_froms(while_loop->body, out);
      collect_import_froms(while_loop->orelse, out);
    } else if (const auto* if_statement = node_as<If>(statement)) {
      collect_import_froms(if_statement->body, out);
      collect_import_froms(if_statement->orelse, out);
    } else if (const auto* with = node_as<With>(statement)) {
      collect_import_froms(with->body, out);
    } else if (const auto* match = node_as<Match>(statement)) {
      for (const MatchCase* match_case : match->cases) collect_import_froms(match_case->body, out);
    } else if (const auto* try_statement = node_as<Try>(statement)) {
      // The parts of a try statement are visited in the order they're written, which keeps the
      // output in text order.
      collect_import_froms(try_statement->body, out);
      for (const ExceptHandler* handler : try_statement->handlers) {
        collect_import_froms(handler->body, out);
      }
      collect_import_froms(try_statement->orelse, out);
      collect_import_froms(try_statement->finalbody, out);
    }
  }
}

}  // namespace

// The pointers lead into the given syntax tree and are valid only as long as it is.
std::vector<const python::ImportFrom*> import_from_statements(
    const python::NodeList<python::Stmt>& statements) {
  // Recursion follows statement nesting, which the source limits keep shallow.
  std::vector<const python::ImportFrom*> out;
  collect_import_froms(statements, out);
  return out;
}

namespace {

// Adds up each unresolved name over all files, then ranks the names by count. A name seen 2 times
// in one file and 3 times in another ranks with 5.
std::vector<CallNameCount> top_call_names(const std::vector<FileCoverage>& files) {
  std::map<std::string, std::size_t> totals;
  for (const auto& file : files) {
    for (const auto& [name, count] : file.unresolved_call_names) totals[name] += count;
  }
  std::vector<CallNameCount> ranked;
  ranked.reserve(totals.size());
  for (auto& [name, count] : totals) ranked.push_back({name, count});
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    // Highest count first, equal counts by name: b with 3, a with 3 and c with 7 come out as c, a,
    // b. The fixed tie-break keeps the report the same from run to run.
    if (a.count != b.count) return a.count > b.count;
    return a.name < b.name;
  });
  // Fewer than five names are all kept; resize is used only to shorten.
  if (ranked.size() > 5) ranked.resize(5);
  return ranked;
}

}  // namespace

// Takes its inputs by value, so callers can move them in. Files keep the order they came in, and
// the totals are plain sums over the records.
CoverageSummary assemble_coverage(std::string knowledge_profile, std::string target_python,
                                  std::vector<FileCoverage> files,
                                  std::vector<SceneCoverage> scenes,
                                  std::size_t helper_inline_fallbacks,
                                  std::set<std::string> profile_modules) {
  // Scenes are listed by name, and the stable sort leaves scenes of the same name in their given
  // order.
  std::stable_sort(scenes.begin(), scenes.end(),
                   [](const auto& a, const auto& b) { return a.name < b.name; });

  ProjectCoverage project;
  project.files = files.size();
  for (const auto& file : files) {
    if (file.parsed) ++project.files_parsed;
    project.gated_constructs += file.gated_constructs;
    project.unresolved_star_imports += file.unresolved_star_imports;
    project.unresolved_relative_imports += file.unresolved_relative_imports;
    project.unresolved_absolute_imports += file.unresolved_absolute_imports;
    project.calls += file.calls;
    project.unresolved_calls += file.unresolved_calls;
    // A set union: an API missing in two files counts once for the project, so the project's
    // number can be lower than the sum over its files.
    project.apis_not_in_profile.insert(file.apis_not_in_profile.begin(),
                                       file.apis_not_in_profile.end());
  }
  // Has to read the files before the return statement moves them into the summary.
  project.top_unresolved_call_names = top_call_names(files);
  project.scenes = scenes.size();
  for (const auto& scene : scenes) {
    project.plays += scene.plays;
    project.plays_with_unknown_duration += scene.plays_with_unknown_duration;
    // Adds at most one per scene, so the count can't exceed the number of scenes;
    // append_project_block subtracts on that basis.
    if (scene.constructor_state_unknown) ++project.scenes_with_unknown_constructor_state;
    project.builders += scene.builders;
    project.builders_with_unknown_target += scene.builders_with_unknown_target;
  }
  project.helper_inline_fallbacks = helper_inline_fallbacks;
  project.profile_modules = std::move(profile_modules);

  // The moves come last because the sums above still read from files and scenes.
  return CoverageSummary{std::move(knowledge_profile), std::move(target_python), std::move(files),
                         std::move(scenes), std::move(project)};
}

// Reduces one analyzed scene to counts. The name is still the analysis's class name here;
// collect_coverage replaces it with the readable one.
SceneCoverage scene_coverage(const source::SourceManager& sources,
                             const semantic::interpreter::SceneAnalysis& analyzed) {
  SceneCoverage scene;
  scene.name = analyzed.class_name;
  scene.path = sources.file(analyzed.file).display_path;
  // An incomplete base-class chain means a base constructor may be unknown, so the state it sets
  // up is unknown too.
  scene.constructor_state_unknown = analyzed.mro_incomplete;
  scene.plays = analyzed.plays.size();
  for (const auto& play : analyzed.plays)
    scene.plays_with_unknown_duration += play.recorded_duration.is_unknown() ? 1 : 0;
  scene.builders = analyzed.builder_sites.size();
  // A builder with no receiver is one whose target wasn't found.
  for (const auto& [site, builder] : analyzed.builder_sites) {
    scene.builders_with_unknown_target += builder.receiver ? 0 : 1;
  }
  return scene;
}

// Summarizes the analysis's own scenes and passes them on; the other overload is for callers that
// already have the scene records.
CoverageSummary collect_coverage(const source::SourceManager& sources,
                                 std::string_view target_python,
                                 const knowledge::KnowledgeProfile& profile,
                                 const analysis::ProjectAnalysis& analysis,
                                 std::span<const std::string> source_roots) {
  std::vector<SceneCoverage> scenes;
  scenes.reserve(analysis.semantics.scenes.size());
  for (const auto& analyzed : analysis.semantics.scenes)
    scenes.push_back(scene_coverage(sources, analyzed));
  return collect_coverage(sources, target_python, profile, analysis, std::move(scenes),
                          source_roots);
}

// Works in a fixed order: file records, then call sites, then scene names, then the totals. Each
// step needs what the one before it left.
CoverageSummary collect_coverage(const source::SourceManager& sources,
                                 std::string_view target_python,
                                 const knowledge::KnowledgeProfile& profile,
                                 const analysis::ProjectAnalysis& analysis,
                                 std::vector<SceneCoverage> scenes,
                                 std::span<const std::string> source_roots) {
  // Empty when the version text can't be parsed. The syntax scan and the import counts are then
  // both skipped and stay at zero, while calls are still counted.
  const auto version = frontend::features::parse_python_version(target_python);
  const frontend::index::ProjectIndex& index = analysis.index;
  const auto is_module = [&](std::string_view name) { return index.module_names.contains(name); };
  // What the analysis follows: project modules, and Manim's through the knowledge profile.
  // `__future__` only switches compiler features.
  const auto followed_module = [&](std::string_view name) {
    return frontend::names::is_profile_module(name) || name == "__future__" || is_module(name);
  };
  const frontend::index::ModuleRuns& renders = index.renders;
  std::vector<FileCoverage> files;
  files.reserve(sources.files.size());
  std::set<std::string> profile_modules;
  // Each source gets a record, even an unparsed one, so a record's position in files equals its
  // file id. The call loop below indexes by that id.
  for (source::FileId id = 0; id < sources.files.size(); ++id) {
    const auto& source = sources.files[id];
    FileCoverage file;
    file.path = source.display_path;
    // Guards each later use of source.module, which has no value for a file that failed to parse.
    file.parsed = source.module.has_value();
    if (file.parsed && version) {
      file.gated_constructs =
          frontend::features::scan_gated_syntax(
              source.tokens, source.text, *source.module->module(), version->major, version->minor)
              .size();
    }
    // The file's entry among the indexed modules, or the end iterator when it has none.
    const auto record = index.module_paths.find(id);
    if (file.parsed && record == index.module_paths.end()) {
      // The index leaves out only the files that the knowledge profile stands in for.
      auto name = frontend::index::module_relative_path(source.display_path, source_roots).name;
      if (frontend::names::is_profile_module(name)) profile_modules.insert(std::move(name));
    }
    // The last condition also protects record->second, which import resolution needs as the
    // position of the importing file.
    if (file.parsed && version && record != index.module_paths.end()) {
      for (const auto* from : import_from_statements(source.module->module()->body)) {
        const auto imported = frontend::names::resolve_import_from(
            *from, record->second, renders.folders_of(id),
            [&](std::string_view name) { return is_module(name); });
        if (imported.is_star) {
          // A star import names no aliases, so it is counted once as a whole and the alias loop is
          // skipped.
          count_star_import(file, imported.star_module, index.module_names);
          continue;
        }
        // Counts names, not statements: with neither a project module nor a profile module called
        // json, `from json import loads, dumps` adds 2 to the absolute count.
        for (const auto& alias : imported.aliases) {
          if (alias.target.kind == frontend::names::ImportTarget::Kind::Unresolved) {
            // An absolute module is unresolved where the runs that load the file disagree.
            ++(from->level == 0 ? file.unresolved_absolute_imports
                                : file.unresolved_relative_imports);
          } else if (from->level == 0 && !followed_module(alias.target.module)) {
            // The target was determined but lies in a module the analysis doesn't enter, so what
            // it binds stays unknown.
            ++file.unresolved_absolute_imports;
          }
        }
      }
    }
    files.push_back(std::move(file));
  }
  for (const auto& site : analysis.names.call_sites) {
    // Checked first because the id is used directly as an index into files.
    VESK_ASSERT(site.file < files.size(), "call site outside the analyzed sources");
    // A callee without a dotted path gives an empty span, which count_call files under
    // "<dynamic>".
    const auto parts =
        site.callee_path ? site.callee_path->span() : std::span<const std::string_view>();
    count_call(files[site.file], parts, site.callee.candidates.span(), profile);
  }
  // The scenes' names as users read them, which takes the project index.
  for (SceneCoverage& scene : scenes) scene.name = index.readable_name(scene.name);
  // The names must be readable before this call, because assemble_coverage sorts the scenes by
  // them.
  return assemble_coverage(profile.name, std::string(target_python), std::move(files),
                           std::move(scenes), analysis.semantics.inline_fallbacks.size(),
                           std::move(profile_modules));
}

namespace {

// Decides whether the text report shows a file at all. A new counter printed by append_file_block
// must be tested here too, or a file with only that gap goes unmentioned.
bool file_has_gaps(const FileCoverage& file) {
  return !file.parsed || file.gated_constructs != 0 || file.unresolved_star_imports != 0 ||
         file.unresolved_relative_imports != 0 || file.unresolved_absolute_imports != 0 ||
         file.unresolved_calls != 0 ||
         !file.apis_not_in_profile.empty();
}

// Joins items with ", ", so a and b become "a, b". The callback appends straight to the result,
// and a separator is written only once something stands before it.
template <typename Range, typename Format>
std::string joined(const Range& items, Format&& format_item) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    format_item(out, item);
  }
  return out;
}

// Paths and the names derived from them come from the analysed checkout; their control
// characters are escaped so that the report cannot drive the terminal.
std::string shown(std::string_view text) { return util::escape_line(text); }

// Writes one line per kind of gap and leaves out kinds with a zero count, so it expects a file
// that passed file_has_gaps.
void append_file_block(std::string& out, const FileCoverage& file) {
  // The inserter appends to the same string as the += lines, so both ways of writing can be mixed
  // without losing the order.
  auto line = std::back_inserter(out);
  fmt::format_to(line, "\n{}\n", shown(file.path));
  // An unparsed file gets this one line; its counters would say nothing about what it contains.
  if (!file.parsed) {
    out += "  not parsed (decode or syntax failure; file skipped)\n";
    return;
  }
  if (file.gated_constructs != 0) {
    fmt::format_to(line, "  constructs above target-python (MLC000): {}\n", file.gated_constructs);
  }
  if (file.unresolved_star_imports != 0) {
    fmt::format_to(line, "  star imports from unresolved modules: {}\n",
                   file.unresolved_star_imports);
  }
  if (file.unresolved_relative_imports != 0) {
    fmt::format_to(line, "  unresolved relative imports: {}\n", file.unresolved_relative_imports);
  }
  if (file.unresolved_absolute_imports != 0) {
    fmt::format_to(line, "  unresolved absolute imports: {}\n",
                   file.unresolved_absolute_imports);
  }
  // Each name is followed by its own count, as in "foo x2", and the figures before the list give
  // unresolved calls out of all calls in the file.
  if (file.unresolved_calls != 0) {
    const auto names = joined(file.unresolved_call_names, [](std::string& o, const auto& entry) {
      fmt::format_to(std::back_inserter(o), "{} x{}", shown(entry.first), entry.second);
    });
    fmt::format_to(line, "  calls with no resolved target: {} of {} ({})\n", file.unresolved_calls,
                   file.calls, names);
  }
  if (!file.apis_not_in_profile.empty()) {
    const auto apis =
        joined(file.apis_not_in_profile, [](std::string& o, const auto& api) { o += shown(api); });
    fmt::format_to(line, "  manim APIs not in the knowledge profile: {}\n", apis);
  }
}

// Unlike a file block, a scene block is written for each scene, and its two count lines appear
// even when they read 0 of 0.
void append_scene_block(std::string& out, const SceneCoverage& scene) {
  auto line = std::back_inserter(out);
  fmt::format_to(line, "\nscene {} ({})\n", shown(scene.name), shown(scene.path));
  if (scene.constructor_state_unknown) {
    out +=
        "  constructor state unknown (unresolved base chain); lifecycle rules stayed conservative "
        "for this scene\n";
  }
  fmt::format_to(line, "  plays with unknown duration: {} of {}\n",
                 scene.plays_with_unknown_duration, scene.plays);
  fmt::format_to(line, "  .animate builders with unknown target: {} of {}\n",
                 scene.builders_with_unknown_target, scene.builders);
}

// Turns the counted gaps into resolved figures by subtraction: 10 calls with 3 unresolved read "7
// of 10". The values are unsigned, so an unresolved count above its total would wrap to a huge
// number; new counters must keep that relation.
void append_project_block(std::string& out, const ProjectCoverage& p) {
  auto line = std::back_inserter(out);
  const std::size_t calls_resolved = p.calls - p.unresolved_calls;
  const std::size_t durations_known = p.plays - p.plays_with_unknown_duration;
  const std::size_t constructors_resolved = p.scenes - p.scenes_with_unknown_constructor_state;
  out += "\nproject\n";
  fmt::format_to(line, "  files parsed: {} of {}\n", p.files_parsed, p.files);
  fmt::format_to(line, "  calls resolved: {} of {}\n", calls_resolved, p.calls);
  fmt::format_to(line, "  play durations known: {} of {}\n", durations_known, p.plays);
  fmt::format_to(line, "  scene constructors resolved: {} of {}\n", constructors_resolved,
                 p.scenes);
  fmt::format_to(line, "  constructs above target-python (MLC000): {}\n", p.gated_constructs);
  fmt::format_to(line, "  unresolved imports: {} ({} star, {} relative, {} absolute)\n",
                 p.unresolved_star_imports + p.unresolved_relative_imports +
                     p.unresolved_absolute_imports,
                 p.unresolved_star_imports, p.unresolved_relative_imports,
                 p.unresolved_absolute_imports);
  // The size of a set, so this is the number of distinct APIs, not of their uses.
  fmt::format_to(line, "  manim APIs not in the knowledge profile: {}\n",
                 p.apis_not_in_profile.size());
  fmt::format_to(line, "  helper calls summarized, not inlined: {}\n", p.helper_inline_fallbacks);
  if (!p.profile_modules.empty()) {
    // Named by the outermost ones: "manim" stands for the package and every submodule in it.
    std::vector<std::string_view> outermost;
    // The names come sorted, and a prefix sorts before its extensions, so an outer module is
    // already in the list when its submodules arrive. From "manim", "manim.scene" and "manimx" the
    // list keeps "manim" and "manimx".
    for (const std::string& name : p.profile_modules) {
      // The length test comes first, so name[outer.size()] is within the string. The dot test
      // keeps "manimx" from passing as a part of "manim".
      const bool inside = std::any_of(outermost.begin(), outermost.end(), [&](auto outer) {
        return name.size() > outer.size() && name.starts_with(outer) && name[outer.size()] == '.';
      });
      if (!inside) outermost.push_back(name);
    }
    const auto names =
        joined(outermost, [](std::string& o, std::string_view name) { o += shown(name); });
    // The number covers all the modules, not just those named: the three names above print as "3
    // (manim, manimx)".
    fmt::format_to(line, "  project modules the knowledge profile stands in for: {} ({})\n",
                   p.profile_modules.size(), names);
  }
  if (!p.top_unresolved_call_names.empty()) {
    const auto names = joined(p.top_unresolved_call_names, [](std::string& o, const auto& entry) {
      fmt::format_to(std::back_inserter(o), "{} x{}", shown(entry.name), entry.count);
    });
    fmt::format_to(line, "  top unresolved calls: {}\n", names);
  }

  // The closing line repeats the main ratios. Files and calls are always shown, while plays and
  // scenes are added only when there are some, so neither can read 0/0.
  fmt::format_to(line, "\nanalysis confidence: {}/{} files parsed, {}/{} calls resolved",
                 p.files_parsed, p.files, calls_resolved, p.calls);
  if (p.plays != 0) fmt::format_to(line, ", {}/{} play durations known", durations_known, p.plays);
  if (p.scenes != 0) {
    fmt::format_to(line, ", {}/{} scene constructors resolved", constructors_resolved, p.scenes);
  }
  out += " (counts of analyzed facts, not estimates)\n";
}

}  // namespace

// Goes from detail to total: heading, files with gaps, scenes, project. A project without gaps
// still gets its scene and project blocks.
std::string render_coverage_text(const CoverageSummary& summary) {
  std::string out = fmt::format("analysis coverage (knowledge profile {}, target-python {})\n",
                                summary.knowledge_profile, summary.target_python);
  for (const auto& file : summary.files) {
    if (file_has_gaps(file)) append_file_block(out, file);
  }
  for (const auto& scene : summary.scenes) append_scene_block(out, scene);
  append_project_block(out, summary.project);
  return out;
}

namespace {

// Writes only the value, so the caller must have written the key just before. The set's order
// makes the array sorted.
void write_strings(json::Writer& w, const std::set<std::string>& texts) {
  w.begin_array();
  for (const auto& text : texts) w.string(text);
  w.end_array();
}

// Writes zero counters too, so each file object has the same keys and a consumer needn't handle
// missing ones. Strings go to the writer as they are, without the terminal escaping of the text
// report.
void write_file(json::Writer& w, const FileCoverage& file) {
  w.begin_object();
  w.key("path").string(file.path);
  w.key("parsed").boolean(file.parsed);
  w.key("gated_constructs").unsigned_int(file.gated_constructs);
  w.key("unresolved_star_imports").unsigned_int(file.unresolved_star_imports);
  w.key("unresolved_relative_imports").unsigned_int(file.unresolved_relative_imports);
  w.key("unresolved_absolute_imports").unsigned_int(file.unresolved_absolute_imports);
  w.key("calls").unsigned_int(file.calls);
  w.key("unresolved_calls").unsigned_int(file.unresolved_calls);
  // The call names themselves serve as keys of this object, with their counts as values.
  w.key("unresolved_call_names").begin_object();
  for (const auto& [name, count] : file.unresolved_call_names) w.key(name).unsigned_int(count);
  w.end_object();
  w.key("apis_not_in_profile");
  write_strings(w, file.apis_not_in_profile);
  w.end_object();
}

// The keys follow the fields of SceneCoverage, with the unresolved counts next to their totals. No
// ratio is written; a consumer works it out from the two.
void write_scene(json::Writer& w, const SceneCoverage& scene) {
  w.begin_object();
  w.key("name").string(scene.name);
  w.key("path").string(scene.path);
  w.key("constructor_state_unknown").boolean(scene.constructor_state_unknown);
  w.key("plays").unsigned_int(scene.plays);
  w.key("plays_with_unknown_duration").unsigned_int(scene.plays_with_unknown_duration);
  w.key("builders").unsigned_int(scene.builders);
  w.key("builders_with_unknown_target").unsigned_int(scene.builders_with_unknown_target);
  w.end_object();
}

// Holds the raw totals that append_project_block starts from; resolved counts are not written,
// since they follow by subtraction.
void write_project(json::Writer& w, const ProjectCoverage& p) {
  w.begin_object();
  w.key("files").unsigned_int(p.files);
  w.key("files_parsed").unsigned_int(p.files_parsed);
  w.key("gated_constructs").unsigned_int(p.gated_constructs);
  w.key("unresolved_star_imports").unsigned_int(p.unresolved_star_imports);
  w.key("unresolved_relative_imports").unsigned_int(p.unresolved_relative_imports);
  w.key("unresolved_absolute_imports").unsigned_int(p.unresolved_absolute_imports);
  w.key("calls").unsigned_int(p.calls);
  w.key("unresolved_calls").unsigned_int(p.unresolved_calls);
  // An array of objects rather than one object, because the ranking lies in the order and JSON
  // objects don't promise one.
  w.key("top_unresolved_call_names").begin_array();
  for (const auto& entry : p.top_unresolved_call_names) {
    w.begin_object();
    w.key("name").string(entry.name);
    w.key("count").unsigned_int(entry.count);
    w.end_object();
  }
  w.end_array();
  w.key("plays").unsigned_int(p.plays);
  w.key("plays_with_unknown_duration").unsigned_int(p.plays_with_unknown_duration);
  w.key("scenes").unsigned_int(p.scenes);
  w.key("scenes_with_unknown_constructor_state")
      .unsigned_int(p.scenes_with_unknown_constructor_state);
  w.key("builders").unsigned_int(p.builders);
  w.key("builders_with_unknown_target").unsigned_int(p.builders_with_unknown_target);
  w.key("apis_not_in_profile");
  write_strings(w, p.apis_not_in_profile);
  w.key("helper_inline_fallbacks").unsigned_int(p.helper_inline_fallbacks);
  // Lists each module, including the submodules that the text report folds into their outermost
  // name.
  w.key("profile_modules");
  write_strings(w, p.profile_modules);
  w.end_object();
}

}  // namespace

// Builds the document in one string through the writer, which appends to it, so the final line
// feed may be added only after the outer object is closed.
std::string write_coverage_json(const CoverageSummary& summary) {
  std::string out;
  json::Writer w(out, json::Writer::Layout::Pretty, "  ");
  w.begin_object();
  w.key("knowledge_profile").string(summary.knowledge_profile);
  w.key("target_python").string(summary.target_python);
  w.key("files").begin_array();
  for (const auto& file : summary.files) write_file(w, file);
  w.end_array();
  w.key("scenes").begin_array();
  for (const auto& scene : summary.scenes) write_scene(w, scene);
  w.end_array();
  // write_project opens its own object, which becomes the value of this key, so nothing may be
  // written in between.
  w.key("project");
  write_project(w, summary.project);
  w.end_object();
  out += '\n';
  return out;
}

}  // namespace vesk::reporting::coverage
