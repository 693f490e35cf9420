#include "application/unfound_scenes.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "frontend/names/imports.hpp"
#include "frontend/names/name_walkers.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/manim_classes.hpp"
#include "python/ast.hpp"
#include "python/standard_names.hpp"
#include "util/ascii.hpp"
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
  bool in_project = false;  // a base may be a project class in a file not named
  bool library = false;     // a base of another library
  bool unknown = false;     // a base the analysis cannot follow to any of these
  // A base that Python cannot bind when the class statement runs: it raises, and no class is.
  bool raises = false;
  // Manim's scene classes that the profile does not describe, met as bases.
  std::set<std::string_view> manim_scenes;
  // A base may be a class of a project module that no search folder reaches: the module's
  // first name and each folder of the project that holds it.
  std::set<std::pair<std::string, std::string>> unreached;
  // A base may be a class of a project module imported in another case than its file or folder
  // has: the name as imported, as the project has it, and the folder that holds it.
  std::set<std::tuple<std::string, std::string, std::string>> miscased;

  static Ancestry project() { return with(&Ancestry::in_project); }
  static Ancestry unreached_module(const std::string& module,
                                   const std::set<std::string>& folders) {
    Ancestry out;
    for (const std::string& folder : folders) out.unreached.emplace(module, folder);
    return out;
  }
  static Ancestry miscased_module(const std::string& module,
                                  const std::set<std::pair<std::string, std::string>>& spelled) {
    Ancestry out;
    for (const auto& [name, folder] : spelled) out.miscased.emplace(module, name, folder);
    return out;
  }
  static Ancestry other_library() { return with(&Ancestry::library); }
  static Ancestry unfollowed() { return with(&Ancestry::unknown); }
  static Ancestry with(bool Ancestry::*flag) {
    Ancestry out;
    out.*flag = true;
    return out;
  }

  void join(const Ancestry& other) {
    construct = construct || other.construct;
    in_project = in_project || other.in_project;
    library = library || other.library;
    unknown = unknown || other.unknown;
    raises = raises || other.raises;
    manim_scenes.insert(other.manim_scenes.begin(), other.manim_scenes.end());
    unreached.insert(other.unreached.begin(), other.unreached.end());
    miscased.insert(other.miscased.begin(), other.miscased.end());
  }
  // A base in a project file not named may hold `construct`; elsewhere the class must define it.
  bool may_be_scene() const {
    if (raises) return false;
    return in_project || (construct && (library || unknown || !manim_scenes.empty() ||
                                        !unreached.empty() || !miscased.empty()));
  }
  // Whether a project module that no search folder reaches, or one in another case, may hold
  // a base.
  bool project_module_elsewhere() const { return !unreached.empty() || !miscased.empty(); }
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
    for (const std::string& folder : source_roots) {
      roots_.push_back(absolute(sources.root) / folder);
      root_texts_.push_back(folder);
    }
  }

  // The source roots, as configured, that hold the module `top` as a file or folder.
  std::set<std::string> roots_holding(const std::string& top) {
    std::set<std::string> out;
    for (std::size_t i = 0; i < roots_.size(); ++i) {
      if (defines(roots_[i], top)) out.insert(root_texts_[i]);
    }
    return out;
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

  // The folders of the project that hold the first module of `dotted` where no search folder
  // does, as source roots relative to the project root: the nearest folder above `file`'s own
  // that holds it, up to the project root; where none does, every folder of the files named that
  // holds it, wherever it lies.
  std::set<std::string> unreached_folders(source::FileId file, std::string_view dotted) {
    const std::string top(top_module(dotted));
    if (top.empty() || knowledge::api::is_package_module(top)) return {};
    const source::SourceFile& source = sources_.file(file);
    // The display path names the folders from the root down, the file's own last.
    std::string_view own = source.display_path;
    own = own.substr(0, own.rfind('/') == std::string_view::npos ? 0 : own.rfind('/'));
    fs::path folder = absolute(source.path).lexically_normal().parent_path();
    while (!own.empty() && !folder.empty()) {
      const auto up = own.rfind('/');
      own = up == std::string_view::npos ? std::string_view() : own.substr(0, up);
      folder = folder.parent_path();
      if (defines(folder, top)) return {own.empty() ? std::string(".") : std::string(own)};
    }
    const auto named = named_entries().find(top);
    return named == named_entries().end() ? std::set<std::string>{} : named->second;
  }

  // Where the files named hold the first module of `dotted` only in another case (ASCII letters
  // folded): each name as the project has it, with the folder that holds it.
  std::set<std::pair<std::string, std::string>> other_case(std::string_view dotted) {
    const std::string top(top_module(dotted));
    std::set<std::pair<std::string, std::string>> out;
    if (top.empty() || knowledge::api::is_package_module(top)) return out;
    named_entries();
    const auto folded = folded_entries_.find(util::ascii_lower(top));
    if (folded == folded_entries_.end()) return out;
    for (const std::string& name : folded->second) {
      if (name == top) continue;
      for (const std::string& folder : named_entries().at(name)) out.emplace(name, folder);
    }
    return out;
  }

  std::set<fs::path> take_looked_at() { return std::move(looked_at_); }

 private:
  // Empty where there is none: nothing is looked at there.
  static fs::path absolute(const fs::path& path) {
    std::error_code error;
    fs::path out = fs::absolute(path, error);
    return error ? fs::path() : out;
  }

  // Each file or folder that the display paths of the files named pass through, by its module
  // name (a file's without ".py"), with the folders that hold it; read once. A file is known to
  // be where it lies only below the project root.
  const std::map<std::string, std::set<std::string>>& named_entries() {
    if (entries_read_) return named_entries_;
    entries_read_ = true;
    for (const source::SourceFile& file : sources_.files) {
      std::string_view path = file.display_path;
      if (path.starts_with('/') || path == ".." || path.starts_with("../") ||
          path.find("/../") != std::string_view::npos) {
        continue;
      }
      std::size_t start = 0;
      while (true) {
        const std::size_t slash = path.find('/', start);
        std::string_view name = path.substr(start, slash - start);
        if (slash == std::string_view::npos) {
          if (!name.ends_with(".py")) break;
          name.remove_suffix(3);
        }
        const std::string folder(start == 0 ? std::string_view(".") : path.substr(0, start - 1));
        if (!name.empty() && name != ".") {
          named_entries_[std::string(name)].insert(folder);
          folded_entries_[util::ascii_lower(name)].insert(std::string(name));
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
      }
    }
    return named_entries_;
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
  std::vector<std::string> root_texts_;  // parallel to `roots_`
  std::map<std::pair<fs::path, std::string>, bool> answers_;
  std::set<fs::path> looked_at_;
  bool entries_read_ = false;
  std::map<std::string, std::set<std::string>> named_entries_;
  std::map<std::string, std::set<std::string>> folded_entries_;  // by the folded name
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
      Frame frame{&cls, 0, {}};
      frame.ancestry.construct = cls.methods.contains(knowledge::api::kConstructMethod);
      path.push_back(std::move(frame));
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
  // One star import of a file: the module it names as the project's resolution finds it (none
  // where it does not resolve), and whether it is written relative.
  struct StarImport {
    std::optional<std::string> module;
    std::string written;
    bool relative = false;
  };

  // What the star imports that may bind a name lead to, followed module after module.
  struct StarReach {
    bool manim = false;     // a star import of Manim's package
    bool standard = false;  // of a module of Python's standard library
    bool kept_out = false;  // of a module of the files named whose literal `__all__` lacks it
    bool may_list = false;  // of such a module that may change its `__all__` later
    std::set<std::string> project_tops;  // the first names of the modules of the files named
    // Of modules in no file named: the project's (in a search folder or not) or another library's.
    Ancestry elsewhere;
    std::optional<frontend::names::Binding> bound;  // what a module of the files named exports
    source::FileId bound_in = 0;                    // the file of that module
  };

  // A base that is no project class of the files named.
  Ancestry outside(const ClassInfo& owner, const BaseRef& base) {
    if (base.is_resolved()) return named(owner.file, base.text);
    const auto written = written_name(base.text);
    if (!written) return Ancestry::unfollowed();
    return written_in(owner.file, *written, at_module_level(owner));
  }

  // Whether the class statement stands in its module's own scope, where the names it reads are
  // the module's.
  bool at_module_level(const ClassInfo& cls) const {
    const auto record = queries_.index().module_paths.find(cls.file);
    return record != queries_.index().module_paths.end() &&
           cls.qualified_name.size() == record->second.name.size() + 1 + cls.name.size() &&
           cls.qualified_name.starts_with(record->second.name) &&
           cls.qualified_name.ends_with(cls.name);
  }

  // A dotted name as `file` writes it, judged where it ends: through the file's imports, its star
  // imports, or the one assignment that binds it to another such name. `module_level`: it is
  // read in the module's own scope.
  Ancestry written_in(source::FileId file, const std::vector<std::string>& written,
                      bool module_level) {
    const frontend::names::ModuleNames* names = queries_.module_names(file);
    if (names == nullptr) return Ancestry::unfollowed();
    if (const auto qualified = names->qualify_dotted(written)) return named(file, *qualified);
    if (const auto qualified = relative_import(file, written)) return named(file, *qualified);
    if (written.size() == 1 && names->is_unbound(written.front())) {
      return unbound(file, written.front(), module_level);
    }
    if (names->name_count(written.front()) != 1) return Ancestry::unfollowed();
    auto value = assigned_name(file, written.front());
    if (!value) return Ancestry::unfollowed();
    value->insert(value->end(), written.begin() + 1, written.end());
    // An assignment met again while it is judged leads nowhere new.
    const std::pair<source::FileId, std::string> key(file, "=" + written.front());
    if (!judging_.insert(key).second) return Ancestry::unfollowed();
    Ancestry out = written_in(file, *value, module_level);
    judging_.erase(key);
    return out;
  }

  // The name or attribute chain that a module-level `name = ...` of `file` assigns, split at its
  // dots; none for any other value.
  std::optional<std::vector<std::string>> assigned_name(source::FileId file,
                                                        std::string_view name) const {
    const auto& tree = sources_.file(file).module;
    if (!tree || tree->module() == nullptr) return std::nullopt;
    for (const python::Stmt* statement : tree->module()->body) {
      const auto* assign = python::node_as<python::Assign>(statement);
      if (assign == nullptr || assign->targets.size() != 1) continue;
      const auto* target = python::node_as<python::Name>(assign->targets[0]);
      if (target == nullptr || target->id != name) continue;
      const auto dotted = frontend::names::dotted_name_parts(*assign->value);
      if (!dotted) return std::nullopt;
      std::vector<std::string> parts{std::string(dotted->root)};
      for (const std::string_view attribute : dotted->attributes) parts.emplace_back(attribute);
      return parts;
    }
    return std::nullopt;
  }

  // A name that `file` neither binds nor imports by name: a builtin, or what its star imports
  // bind, judged where the name ends rather than by the modules it passes through. Read in the
  // module's own scope (`module_level`), a name that no star import may bind raises there.
  Ancestry unbound(source::FileId file, std::string_view name, bool module_level) {
    // A name met again while it is judged leads nowhere new.
    const std::pair<source::FileId, std::string> key(file, name);
    if (!judging_.insert(key).second) return Ancestry::unfollowed();
    Ancestry out = judge_unbound(file, name, module_level);
    judging_.erase(key);
    return out;
  }

  Ancestry judge_unbound(source::FileId file, std::string_view name, bool module_level) {
    StarReach reach;
    std::set<source::FileId> visited;
    follow_stars(file, name, reach, visited);
    if (reach.bound) return judge_binding(reach.bound_in, name, *reach.bound);
    const Ancestry& elsewhere = reach.elsewhere;
    // Only Manim's package, which does not bind it, and modules of the files named whose
    // `__all__` leaves it out: a NameError.
    if (module_level && reach.kept_out && !reach.may_list &&
        (!reach.manim || !knowledge::api::star_import_binds(name)) && !reach.standard &&
        !elsewhere.in_project && !elsewhere.library && !elsewhere.unknown &&
        !elsewhere.project_module_elsewhere() && !python::is_builtin_class(name)) {
      Ancestry out;
      out.raises = true;
      return out;
    }
    // What a star import of Manim's package binds beyond the profile's names.
    if (reach.manim) {
      if (const auto manim = knowledge::api::exported_class(name)) return manim_class(*manim);
    }
    const bool all_seen =
        !elsewhere.in_project && !elsewhere.project_module_elsewhere() && !elsewhere.library;
    if (all_seen && (python::is_builtin_class(name) || reach.standard)) return {};
    if (elsewhere.in_project) return Ancestry::project();
    if (elsewhere.project_module_elsewhere()) {
      Ancestry out;
      out.unreached = elsewhere.unreached;
      out.miscased = elsewhere.miscased;
      return out;
    }
    if (elsewhere.library) return Ancestry::other_library();
    return unfound_in(Ancestry::unfollowed(), reach.project_tops);
  }

  // A name that the project modules first named `tops` were searched for and do not bind: where
  // several source roots hold such a name, the first gave the module, and another's may bind it.
  Ancestry unfound_in(Ancestry out, const std::set<std::string>& tops) {
    for (const std::string& top : tops) {
      const std::set<std::string> roots = modules_.roots_holding(top);
      if (roots.size() < 2) continue;
      for (const std::string& root : roots) out.unreached.emplace(top, root);
    }
    return out;
  }

  // What module `file` binds to `name` (`binding`, from its table), judged where it ends: the
  // tables know another library's or Manim's described names; any other name the module imports
  // or assigns itself is judged as the module writes it.
  Ancestry judge_binding(source::FileId file, std::string_view name,
                         const frontend::names::Binding& binding) {
    if (binding.kind == frontend::names::BindingKind::External) return named(file, binding.text);
    return written_in(file, {std::string(name)}, false);
  }

  // Gathers what the star imports of `file` may bind `name` from, through each module of the
  // files named on to the star imports of its own that its export table does not list.
  void follow_stars(source::FileId file, std::string_view name, StarReach& reach,
                    std::set<source::FileId>& visited) {
    if (!visited.insert(file).second) return;
    for (const StarImport& star : star_imports(file)) {
      if (!star.module) {
        // A relative import above the top package, or a module the renders disagree on.
        reach.elsewhere.join(star.relative ? Ancestry::project() : not_named(file, star.written));
        continue;
      }
      const std::string& module = *star.module;
      if (knowledge::api::is_package_module(module)) {
        reach.manim = true;
        continue;
      }
      const auto seen = queries_.index().modules.find(module);
      if (seen == queries_.index().modules.end()) {
        if (!star.relative && python::is_standard_module(top_module(module))) {
          reach.standard = true;
        } else {
          reach.elsewhere.join(star.relative ? Ancestry::project() : not_named(file, star.written));
        }
        continue;
      }
      reach.project_tops.emplace(top_module(module));
      const std::string member(name);
      const frontend::names::Binding* exported = seen->second.exported.find(member);
      // A name the module binds itself ends where that binding leads, not at its star imports.
      const frontend::names::ModuleNames* names = queries_.module_names(seen->second.file);
      if (exported != nullptr && (exported->kind != frontend::names::BindingKind::Unknown ||
                                  (names != nullptr && !names->is_unbound(member)))) {
        if (!reach.bound) {
          reach.bound = *exported;
          reach.bound_in = seen->second.file;
        }
        continue;
      }
      // Listed by `__all__` but bound by nothing seen, or not listed where the module's own
      // star imports may bind more than its table holds.
      if (exported != nullptr || !seen->second.has_explicit_all) {
        follow_stars(seen->second.file, name, reach, visited);
      } else {
        reach.kept_out = true;
        reach.may_list = reach.may_list || !names_all_once(seen->second.file);
      }
    }
  }

  // Whether `file`'s text writes `__all__` only once, in the literal its table holds: no
  // `__all__.append(...)` may list more.
  bool names_all_once(source::FileId file) const {
    const std::string_view text = sources_.file(file).text;
    const auto first = text.find("__all__");
    return first != std::string_view::npos &&
           text.find("__all__", first + 1) == std::string_view::npos;
  }

  // The star imports of `file`, each resolved once.
  const std::vector<StarImport>& star_imports(source::FileId file) {
    const auto [at, fresh] = stars_.try_emplace(file);
    if (!fresh) return at->second;
    const auto& tree = sources_.file(file).module;
    const frontend::index::ProjectIndex& index = queries_.index();
    const auto record = index.module_paths.find(file);
    if (!tree || tree->module() == nullptr || record == index.module_paths.end()) {
      return at->second;
    }
    const auto is_module = [&](std::string_view module) {
      return index.module_names.contains(module);
    };
    for (const python::Stmt* statement : frontend::names::import_statements(*tree->module())) {
      const auto* from = python::node_as<python::ImportFrom>(statement);
      if (from == nullptr) continue;
      auto resolved = frontend::names::resolve_import_from(
          *from, record->second, index.renders.folders_of(file), is_module);
      if (!resolved.is_star) continue;
      at->second.push_back(
          StarImport{std::move(resolved.star_module), std::string(from->module), from->level > 0});
    }
    return at->second;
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
  Ancestry named(source::FileId file, std::string_view qualified) {
    if (queries_.profile_symbol(qualified) || python::is_standard_module(top_module(qualified)))
      return {};
    if (const auto manim = knowledge::api::package_class(qualified)) return manim_class(*manim);
    if (knowledge::api::in_package(qualified)) return Ancestry::unfollowed();
    // A project class reached only through a subscript the index does not follow.
    if (classes_.contains(qualified)) return Ancestry::unfollowed();
    // A member of a module of the files named that the module does not bind itself: where its
    // star imports lead.
    const auto dot = qualified.rfind('.');
    if (dot != std::string_view::npos) {
      const auto module = queries_.index().modules.find(qualified.substr(0, dot));
      if (module != queries_.index().modules.end()) {
        const std::string member(qualified.substr(dot + 1));
        const frontend::names::Binding* bound = module->second.bindings.find(member);
        if (bound == nullptr) {
          Ancestry out = unbound(module->second.file, member, false);
          if (!out.unknown || out.in_project || out.library || !out.manim_scenes.empty() ||
              out.project_module_elsewhere()) {
            return out;
          }
          return unfound_in(std::move(out), {std::string(top_module(module->first))});
        }
        return judge_binding(module->second.file, member, *bound);
      }
    }
    return not_named(file, qualified);
  }

  // A module that no file named defines, written absolute in `file`: the project's where a
  // search folder holds it, or a folder of the project that they do not reach; else another
  // library's.
  Ancestry not_named(source::FileId file, std::string_view dotted) {
    if (modules_.holds(file, dotted)) return Ancestry::project();
    const std::string top(top_module(dotted));
    if (const auto folders = modules_.unreached_folders(file, dotted); !folders.empty()) {
      return Ancestry::unreached_module(top, folders);
    }
    if (const auto spelled = modules_.other_case(dotted); !spelled.empty()) {
      return Ancestry::miscased_module(top, spelled);
    }
    return Ancestry::other_library();
  }

  // A class of Manim's that the profile does not describe: a scene class the analysis does not
  // follow, or no scene at all.
  Ancestry manim_class(const knowledge::api::ManimClass& manim) const {
    if (queries_.profile_symbol(manim.qualified)) return {};
    Ancestry out;
    if (manim.scene) out.manim_scenes.insert(util::short_name(manim.qualified));
    return out;
  }

  const source::SourceManager& sources_;
  const frontend::ProjectQueries& queries_;
  const frontend::TextMap<ClassInfo>& classes_;
  ProjectModules& modules_;
  std::unordered_map<const ClassInfo*, Ancestry> read_;
  std::unordered_set<const ClassInfo*> open_;
  std::map<source::FileId, std::vector<StarImport>> stars_;
  std::set<std::pair<source::FileId, std::string>> judging_;
};

// What makes a class a scene the analysis may not have seen; none for any other class.
std::optional<Ancestry> may_be_unseen_scene(const frontend::ProjectQueries& queries,
                                            AncestryReader& ancestry,
                                            const std::pair<const std::string, ClassInfo>& cls) {
  if (cls.second.kinds.contains(frontend::index::ClassKind::Scene)) return std::nullopt;
  if (cls.second.ancestors_complete &&
      std::all_of(cls.second.external_ancestors.begin(), cls.second.external_ancestors.end(),
                  [&](const std::string& name) { return queries.profile_symbol(name); })) {
    return std::nullopt;
  }
  const auto classified = queries.classes().classify(cls.first);
  if (classified && classified->category != knowledge::ClassCategory::Scene) return std::nullopt;
  Ancestry read = ancestry.of(cls.second);
  if (!read.may_be_scene()) return std::nullopt;
  return read;
}

// The source roots `configured` with `folders` added, each before the first root that holds it,
// so that the modules under it take their names from it.
std::vector<std::string> with_source_roots(std::span<const std::string> configured,
                                           const std::set<std::string>& folders) {
  std::vector<std::string> roots(configured.begin(), configured.end());
  const auto holds = [](std::string_view root, std::string_view folder) {
    while (root.starts_with('/')) root.remove_prefix(1);
    while (root.ends_with('/')) root.remove_suffix(1);
    return root.empty() || root == "." || folder == root ||
           (folder.starts_with(root) && folder[root.size()] == '/');
  };
  for (const std::string& folder : folders) {
    if (std::find(roots.begin(), roots.end(), folder) != roots.end()) continue;
    roots.insert(std::find_if(roots.begin(), roots.end(),
                              [&](const std::string& root) { return holds(root, folder); }),
                 folder);
  }
  return roots;
}

// The reasons for bases in project modules that no search folder reaches, `unreached` (each
// module with the folders that hold it), in this order: those one folder holds, with the
// `source-roots` setting that makes them found; those of one name in several folders, which no
// one setting finds, as the first root that holds a name gives it its module.
std::vector<std::string> unreached_reasons(
    const std::set<std::pair<std::string, std::string>>& unreached,
    std::span<const std::string> source_roots) {
  std::map<std::string, std::vector<std::string>> by_module;
  for (const auto& [module, folder] : unreached) by_module[module].push_back(folder);
  std::vector<std::string> where;
  std::vector<std::string> clashes;
  std::set<std::string> folders;
  for (const auto& [module, held] : by_module) {
    std::vector<std::string> quoted;
    for (const std::string& folder : held) {
      quoted.push_back(fmt::format("`{}`", escape_line(folder)));
    }
    if (held.size() == 1) {
      where.push_back(fmt::format("`{}` in {}", escape_line(module), quoted.front()));
      folders.insert(held.front());
    } else {
      const std::vector<std::string> first(quoted.begin(), quoted.end() - 1);
      clashes.push_back(fmt::format("`{}` in {} and {}", escape_line(module),
                                    fmt::join(first, ", "), quoted.back()));
    }
  }
  std::vector<std::string> out;
  if (!where.empty()) {
    std::vector<std::string> quoted;
    for (const std::string& root : with_source_roots(source_roots, folders)) {
      std::string text = "\"";
      for (const char c : root) {
        if (c == '"' || c == '\\') text.push_back('\\');
        text.push_back(c);
      }
      quoted.push_back(escape_line(text + "\""));
    }
    out.push_back(fmt::format(
        "for a base class in a project module that is in no source root ({}), set `source-roots "
        "= [{}]` in `[tool.vesk]`",
        fmt::join(where, ", "), fmt::join(quoted, ", ")));
  }
  if (!clashes.empty()) {
    out.push_back(fmt::format(
        "for a base class in a project module whose name several folders hold ({}), the names "
        "clash: no one `source-roots` setting finds them all, as the first root that holds the "
        "name wins",
        fmt::join(clashes, ", ")));
  }
  return out;
}

// The reason for bases in project modules imported in another case than the project names them:
// each name as imported, as the project has it and the folder that holds it.
std::string miscased_reason(
    const std::set<std::tuple<std::string, std::string, std::string>>& miscased) {
  std::vector<std::string> where;
  for (const auto& [module, name, folder] : miscased) {
    where.push_back(fmt::format("`{}` for `{}` in `{}`", escape_line(module), escape_line(name),
                                escape_line(folder)));
  }
  return fmt::format(
      "for a base class in a project module imported in another case than the project names it "
      "({}), the case differs, and no Linux file system finds it: import it as the project "
      "names it",
      fmt::join(where, ", "));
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
  using Candidate = std::pair<const ClassInfo*, Ancestry>;
  std::vector<Candidate> unseen;
  std::vector<Candidate> named;
  for (const auto& cls : index.classes) {
    auto read = may_be_unseen_scene(queries, ancestry, cls);
    if (!read) continue;
    if (scene && chosen(cls.first)) named.emplace_back(&cls.second, *read);
    unseen.emplace_back(&cls.second, std::move(*read));
  }
  hint.looked_at = modules.take_looked_at();
  // A scene argument picks its class; without one, or when it picks none and no scene was found
  // at all, every such class is a candidate.
  const auto& candidates = !scene || (named.empty() && found.empty()) ? unseen : named;
  if (candidates.empty()) return hint;
  std::vector<std::string> shown;
  for (const auto& [cls, read] : candidates) {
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
  // Why, for each kind of base among all the classes: the next step where a base may be in a
  // project file not named or in a project module that no source root reaches, what is not
  // analysed where it is a class of Manim's or of another library.
  std::vector<std::string> reasons;
  const auto in_project = std::find_if(candidates.begin(), candidates.end(),
                                       [](const Candidate& c) { return c.second.in_project; });
  if (in_project != candidates.end()) {
    reasons.push_back(
        advice == UnfoundSceneAdvice::Cost
            ? fmt::format("for a base class in a project file not named, `cost` takes one path: "
                          "name the folder that holds both files and pick the scene (vesk cost "
                          "<folder> --scene {})",
                          escape_line(in_project->first->name))
            : std::string("for a base class in a project file not checked, name the folder that "
                          "holds both files (vesk check <folder>)"));
  }
  std::set<std::pair<std::string, std::string>> unreached;
  std::set<std::tuple<std::string, std::string, std::string>> miscased;
  std::set<std::string_view> manim;
  bool library = false;
  for (const auto& [cls, read] : candidates) {
    if (!read.construct) continue;
    unreached.insert(read.unreached.begin(), read.unreached.end());
    miscased.insert(read.miscased.begin(), read.miscased.end());
    manim.insert(read.manim_scenes.begin(), read.manim_scenes.end());
    library = library || read.library;
  }
  for (std::string& reason : unreached_reasons(unreached, source_roots)) {
    reasons.push_back(std::move(reason));
  }
  if (!miscased.empty()) reasons.push_back(miscased_reason(miscased));
  if (!manim.empty()) {
    std::vector<std::string> quoted;
    for (const std::string_view name : manim) quoted.push_back(fmt::format("`{}`", name));
    reasons.push_back(
        fmt::format("a scene on a Manim class the analysis does not describe ({}) is not analysed",
                    fmt::join(quoted, ", ")));
  }
  if (library) {
    reasons.push_back(
        "a scene on a class of another library, such as a slide deck's, is not analysed");
  }
  hint.text = fmt::format("{} may be {} on {} the analysis cannot follow, and {} not analysed{}{}",
                          classes, count == 1 ? "a scene" : "scenes",
                          count == 1 ? "a base class" : "base classes", count == 1 ? "was" : "were",
                          reasons.empty() ? "" : ": ", fmt::join(reasons, "; "));
  return hint;
}

}  // namespace vesk::application
