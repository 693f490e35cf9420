#include "application/unfound_scenes.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "frontend/names/imports.hpp"
#include "knowledge/api_facts.hpp"
#include "python/ast.hpp"
#include "python/standard_names.hpp"
#include "util/confined_path.hpp"
#include "util/control_escape.hpp"
#include "util/dotted_name.hpp"

namespace vesk::application {

namespace {

namespace fs = std::filesystem;
using frontend::index::BaseRef;
using frontend::index::ClassInfo;
using util::escape_line;

constexpr std::size_t kNamedAtMost = 5;

// What a class's ancestry holds beyond what the analysis sees.
struct Ancestry {
  bool construct = false;   // the class or a project ancestor defines `construct`
  bool unseen = false;      // a base that neither the files named, the profile nor Python define
  bool in_project = false;  // such a base may be a project class in a file not named

  void join(const Ancestry& other) {
    construct = construct || other.construct;
    unseen = unseen || other.unseen;
    in_project = in_project || other.in_project;
  }
};

std::string_view top_module(std::string_view dotted) { return dotted.substr(0, dotted.find('.')); }

// The dotted name a base expression's text writes before a generic's subscript (`Generic[T]`,
// `typing.Generic[T]`), split at its dots; none for any other expression. The parser took the
// text, so a byte past ASCII is part of a name.
std::optional<std::vector<std::string>> written_name(std::string_view text) {
  text = text.substr(0, text.find('['));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == '.') {
      if (parts.back().empty()) return std::nullopt;
      parts.emplace_back();
    } else if (c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
               (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) {
      parts.back().push_back(c);
    } else {
      return std::nullopt;
    }
  }
  if (parts.back().empty()) return std::nullopt;
  return parts;
}

// Where a module of the project that no file named defines would be: the folder of the file that
// imports it, where Manim's render looks first, then the source roots. Only paths inside the
// project root are looked at; each one is kept for the cache.
class ProjectModules {
 public:
  ProjectModules(const source::SourceManager& sources, std::span<const std::string> source_roots)
      : sources_(sources), root_(absolute(sources.root)) {
    for (const std::string& folder : source_roots)
      roots_.push_back(absolute(sources.root) / folder);
  }

  // Whether the first module of `dotted` is a file or folder there.
  bool holds(source::FileId file, std::string_view dotted) {
    const std::string top(top_module(dotted));
    if (top.empty() || knowledge::api::is_package_module(top)) return false;
    std::vector<fs::path> folders{absolute(sources_.file(file).path).parent_path()};
    folders.insert(folders.end(), roots_.begin(), roots_.end());
    return std::any_of(folders.begin(), folders.end(),
                       [&](const fs::path& folder) { return defines(folder, top); });
  }

  std::set<fs::path> take_looked_at() { return std::move(looked_at_); }

 private:
  // Empty where there is none: nothing is looked at there.
  static fs::path absolute(const fs::path& path) {
    std::error_code error;
    fs::path out = fs::absolute(path, error);
    return error ? fs::path() : out;
  }

  bool defines(const fs::path& folder, const std::string& top) {
    if (folder.empty()) return false;
    const auto [at, fresh] = answers_.try_emplace({folder, top}, false);
    if (!fresh) return at->second;
    const auto is = [&](const fs::path& path, bool directory) {
      const auto found = root_.resolve(path);
      if (found.kind == util::ConfinedRoot::Resolved::Kind::Outside) return false;
      looked_at_.insert(path);
      return found.kind == util::ConfinedRoot::Resolved::Kind::Existing &&
             found.is_directory == directory;
    };
    // Both are looked at, so that either appearing later changes what the cache compares.
    const bool file = is(folder / (top + ".py"), false);
    const bool package = is(folder / top, true);
    return at->second = file || package;
  }

  const source::SourceManager& sources_;
  util::ConfinedRoot root_;
  std::vector<fs::path> roots_;
  std::map<std::pair<fs::path, std::string>, bool> answers_;
  std::set<fs::path> looked_at_;
};

// The ancestry of each project class, each class read once.
class AncestryReader {
 public:
  AncestryReader(const source::SourceManager& sources, const frontend::ProjectQueries& queries,
                 ProjectModules& modules)
      : sources_(sources),
        queries_(queries),
        classes_(queries.project_classes()),
        modules_(modules) {}

  Ancestry of(const ClassInfo& start) {
    struct Frame {
      const ClassInfo* cls;
      std::size_t next = 0;
      Ancestry ancestry;
    };
    std::vector<Frame> path;
    const auto enter = [&](const ClassInfo& cls) {
      open_.insert(&cls);
      path.push_back(Frame{
          &cls, 0, Ancestry{cls.methods.contains(knowledge::api::kConstructMethod), false, false}});
    };
    if (const auto known = read_.find(&start); known != read_.end()) return known->second;
    enter(start);
    while (true) {
      Frame& top = path.back();
      if (top.next < top.cls->bases.size()) {
        const BaseRef& base = top.cls->bases[top.next++];
        const auto project = base.is_resolved() ? classes_.find(base.text) : classes_.end();
        if (project == classes_.end()) {
          top.ancestry.join(outside(*top.cls, base));
        } else if (const auto known = read_.find(&project->second); known != read_.end()) {
          top.ancestry.join(known->second);
        } else if (!open_.contains(&project->second)) {
          enter(project->second);
        }
        continue;
      }
      const Frame done = path.back();
      path.pop_back();
      open_.erase(done.cls);
      read_.emplace(done.cls, done.ancestry);
      if (path.empty()) return done.ancestry;
      path.back().ancestry.join(done.ancestry);
    }
  }

 private:
  // A base that is no project class of the files named.
  Ancestry outside(const ClassInfo& owner, const BaseRef& base) {
    if (base.is_resolved()) return named(owner, base.text);
    const frontend::names::ModuleNames* names = queries_.module_names(owner.file);
    const auto written = written_name(base.text);
    if (names == nullptr || !written) return {false, true, false};
    if (const auto qualified = names->qualify_dotted(*written)) return named(owner, *qualified);
    if (const auto qualified = relative_import(owner.file, *written)) {
      return named(owner, *qualified);
    }
    if (written->size() != 1 || !names->is_unbound(written->front())) return {false, true, false};
    // A name the file neither binds nor imports: a builtin, or what a star import binds. One
    // from Manim's package may be a class the profile does not describe.
    const std::string& name = written->front();
    bool stars_seen = !names->relative_star_import;
    bool in_project = names->relative_star_import;
    bool standard_star = false;
    bool profile_star = false;
    for (const std::string_view star : names->star_modules) {
      if (python::is_standard_module(top_module(star))) {
        standard_star = true;
        continue;
      }
      if (knowledge::api::is_package_module(star)) {
        profile_star = true;
        continue;
      }
      const auto module = queries_.index().modules.find(star);
      if (module != queries_.index().modules.end()) {
        if (!module->second.exports_complete || module->second.exported.contains(name))
          stars_seen = false;
        continue;
      }
      stars_seen = false;
      in_project = in_project || modules_.holds(owner.file, star);
    }
    if (stars_seen && (python::is_builtin_class(name) || (standard_star && !profile_star)))
      return {};
    return {false, true, in_project};
  }

  // The qualified name `written` has through a relative import of its file that binds its first
  // part, as the index would name it: the import names a project module, in a file not named.
  std::optional<std::string> relative_import(source::FileId file,
                                             const std::vector<std::string>& written) const {
    const auto& tree = sources_.file(file).module;
    const auto record = queries_.index().module_paths.find(file);
    if (!tree || tree->module() == nullptr || record == queries_.index().module_paths.end()) {
      return std::nullopt;
    }
    for (const python::Stmt* statement : frontend::names::import_statements(*tree->module())) {
      const auto* from = python::node_as<python::ImportFrom>(statement);
      if (from == nullptr || from->level == 0) continue;
      for (const auto& alias :
           frontend::names::resolve_import_from(*from, record->second).aliases) {
        if (alias.local != written.front() ||
            alias.target.kind != frontend::names::ImportTarget::Kind::Member) {
          continue;
        }
        std::string qualified = alias.target.module + "." + alias.target.member;
        for (std::size_t i = 1; i < written.size(); ++i) qualified += "." + written[i];
        return qualified;
      }
    }
    return std::nullopt;
  }

  // A base outside the files named, by its qualified name.
  Ancestry named(const ClassInfo& owner, std::string_view qualified) {
    if (queries_.profile_symbol(qualified) || python::is_standard_module(top_module(qualified)))
      return {};
    // A project class reached only through a subscript the index does not follow.
    if (classes_.contains(qualified)) return {false, true, false};
    return {false, true, modules_.holds(owner.file, qualified)};
  }

  const source::SourceManager& sources_;
  const frontend::ProjectQueries& queries_;
  const frontend::TextMap<ClassInfo>& classes_;
  ProjectModules& modules_;
  std::unordered_map<const ClassInfo*, Ancestry> read_;
  std::unordered_set<const ClassInfo*> open_;
};

// A class that may be a scene the analysis did not see.
bool may_be_unseen_scene(const frontend::ProjectQueries& queries, AncestryReader& ancestry,
                         const std::pair<const std::string, ClassInfo>& cls) {
  if (cls.second.kinds.contains(frontend::index::ClassKind::Scene)) return false;
  if (cls.second.ancestors_complete &&
      std::all_of(cls.second.external_ancestors.begin(), cls.second.external_ancestors.end(),
                  [&](const std::string& name) { return queries.profile_symbol(name); })) {
    return false;
  }
  const auto classified = queries.classes().classify(cls.first);
  if (classified && classified->category != knowledge::ClassCategory::Scene) return false;
  const Ancestry read = ancestry.of(cls.second);
  return read.unseen && (read.construct || read.in_project);
}

}  // namespace

bool selects_scene(const frontend::index::ProjectIndex& index, const std::string& name,
                   const std::string& argument) {
  return name == argument || index.readable_name(name) == argument ||
         util::short_name(name) == argument;
}

UnfoundSceneHint unfound_scene_hint(const source::SourceManager& sources,
                                    std::span<const std::string> source_roots,
                                    const frontend::ProjectQueries& queries,
                                    std::span<const std::string> found,
                                    const std::optional<std::string>& scene,
                                    UnfoundSceneAdvice advice) {
  const frontend::index::ProjectIndex& index = queries.index();
  const auto chosen = [&](const std::string& name) { return selects_scene(index, name, *scene); };
  UnfoundSceneHint hint;
  if (scene && std::any_of(found.begin(), found.end(), chosen)) return hint;
  ProjectModules modules(sources, source_roots);
  AncestryReader ancestry(sources, queries, modules);
  std::vector<const ClassInfo*> unseen;
  std::vector<const ClassInfo*> named;
  for (const auto& cls : index.classes) {
    if (!may_be_unseen_scene(queries, ancestry, cls)) continue;
    unseen.push_back(&cls.second);
    if (scene && chosen(cls.first)) named.push_back(&cls.second);
  }
  hint.looked_at = modules.take_looked_at();
  // A scene argument picks its class; without one, or when it picks none and no scene was found
  // at all, every such class is a candidate.
  const auto& candidates = !scene || (named.empty() && found.empty()) ? unseen : named;
  if (candidates.empty()) return hint;
  std::vector<std::string> shown;
  for (const ClassInfo* cls : candidates) {
    if (shown.size() == kNamedAtMost) break;
    const source::SourceFile& file = sources.file(cls->file);
    shown.push_back(fmt::format("`{}` ({}:{})", escape_line(cls->name),
                                escape_line(file.display_path),
                                file.position_at(cls->range.start).line));
  }
  const std::size_t count = candidates.size();
  const std::string classes =
      count <= kNamedAtMost ? fmt::format("{}", fmt::join(shown, ", "))
                            : fmt::format("{} and {} more ({} classes in all)",
                                          fmt::join(shown, ", "), count - kNamedAtMost, count);
  const std::string next =
      advice == UnfoundSceneAdvice::Cost
          ? fmt::format(
                "for a base class in a project file not named, `cost` takes one path: "
                "name the folder that holds both files and pick the scene (vesk cost "
                "<folder> --scene {})",
                escape_line(candidates.front()->name))
          : std::string(
                "for a base class in a project file not checked, name the folder that "
                "holds both files (vesk check <folder>)");
  hint.text = fmt::format(
      "{} may be {} on {} the analysis cannot follow, and {} not analysed: {}; a scene on a "
      "class of another library, such as a slide deck's, is not analysed",
      classes, count == 1 ? "a scene" : "scenes", count == 1 ? "a base class" : "base classes",
      count == 1 ? "was" : "were", next);
  return hint;
}

}  // namespace vesk::application
