// Module records, parameter lists and method look-up.

#include "frontend/index/records.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "frontend/index/build.hpp"
#include "frontend/index/project_index.hpp"
#include "python/ast.hpp"

namespace vesk::frontend::index {

// The first class in breadth-first order whose own `methods` hold the name settles the answer as a
// single "Class.method". If no project class has it, the set names one candidate per external
// ancestor, and is empty when there are none.
TextSet ProjectIndex::find_method(std::string_view class_name, std::string_view method) const {
  const auto start = classes.find(class_name);
  if (start == classes.end()) return inherited_method(class_name, method);
  // Breadth-first over the class and its project bases, each class once. Most hierarchies are
  // small: the classes taken so far serve as the visited list until there are many of them.
  constexpr std::size_t kLinearVisits = 16;
  // The pointers lead into `classes`, so the map must not change during the walk. A class can be
  // queued twice, through a diamond or a cycle of bases; the visited check drops the repeat and so
  // ends the loop.
  std::vector<const ClassInfo*> queue{&start->second};
  std::vector<const ClassInfo*> visited;
  std::unordered_set<const ClassInfo*> many_visited;
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const ClassInfo* cls = queue[next];
    if (visited.size() < kLinearVisits) {
      if (std::find(visited.begin(), visited.end(), cls) != visited.end()) continue;
      visited.push_back(cls);
      // On taking the sixteenth class the whole list is copied over, so from the seventeenth on
      // the set alone knows every class taken.
      if (visited.size() == kLinearVisits) many_visited.insert(visited.begin(), visited.end());
    } else if (!many_visited.insert(cls).second) {
      continue;
    }
    if (cls->methods.contains(method)) {
      std::string found = cls->qualified_name;
      found.append(".").append(method);
      return TextSet{std::move(found)};
    }
    for (const auto& base : cls->bases) {
      if (!base.is_resolved()) continue;
      const auto it = classes.find(base.text);
      if (it != classes.end()) queue.push_back(&it->second);
    }
  }
  // `external_ancestors` already covers bases reached through any chain of project bases, so the
  // start class's set is enough here.
  return qualify_members(start->second.external_ancestors, method);
}

// Replaces the longest prefix, cut at a dot, that has an entry. With "a.b" mapped to "x", "a.b.C"
// is tried whole, then as "a.b", and gives "x.C". A name with no matching prefix comes back
// unchanged.
std::string readable_name(const TextMap<std::string>& shadowed_modules,
                          std::string_view qualified_name) {
  if (!shadowed_modules.empty()) {
    for (std::size_t end = qualified_name.size(); end != std::string_view::npos && end > 0;
         end = qualified_name.rfind('.', end - 1)) {
      const auto found = shadowed_modules.find(qualified_name.substr(0, end));
      if (found != shadowed_modules.end()) {
        return std::string(found->second).append(qualified_name.substr(end));
      }
    }
  }
  return std::string(qualified_name);
}

namespace {

// Whether every project `__new__` the class and its project bases define passes the class on,
// and only `object.__new__` lies beyond them.
bool news_pass_on(const TextMap<ClassInfo>& classes, const ClassInfo& start) {
  // The walk below sees only project classes; this flag answers for the external ones, so it has
  // to hold first.
  if (!start.mobject_ancestry) return false;
  std::vector<const ClassInfo*> queue{&start};
  std::unordered_set<const ClassInfo*> visited;
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const ClassInfo* cls = queue[next];
    if (!visited.insert(cls).second) continue;
    if (cls->methods.contains("__new__") && !cls->new_passes_on) return false;
    for (const auto& base : cls->bases) {
      // An unresolved base could bring in a `__new__` that cannot be seen here, so the answer is
      // no.
      if (!base.is_resolved()) return false;
      const auto it = classes.find(base.text);
      if (it != classes.end()) queue.push_back(&it->second);
    }
  }
  return true;
}

}  // namespace

// True when look-up settles on one `__new__` written in a project class and the chain does more
// than pass the class on to `object.__new__`.
bool ProjectIndex::constructs_through_new(std::string_view class_name) const {
  const auto start = classes.find(class_name);
  if (start == classes.end()) return false;
  const TextSet found = find_method(class_name, "__new__");
  if (found.size() != 1) return false;
  const std::string_view owner = *found.begin();
  // A single result may also come from an external ancestor. Cutting the 8 characters of
  // ".__new__" leaves the owner's name, and only a project class is found in `classes`. `owner`
  // views the string inside `found`, which must outlive it.
  return classes.contains(owner.substr(0, owner.size() - std::string_view(".__new__").size())) &&
         !news_pass_on(classes, start->second);
}

// Does not look at the class's own methods. A name that is no project class is taken as the holder
// itself: "lib.Base" and "run" give "lib.Base.run".
TextSet ProjectIndex::inherited_method(std::string_view class_name,
                                       std::string_view method) const {
  const auto start = classes.find(class_name);
  if (start == classes.end()) {
    std::string only(class_name);
    only.append(".").append(method);
    return TextSet{std::move(only)};
  }
  return qualify_members(start->second.external_ancestors, method);
}

// Several class statements can share a qualified name, so file and start offset pick the one
// meant: first the entry in `classes`, then the shadowed ones. Null when none starts there.
const ClassInfo* ProjectIndex::class_at(std::string_view qualified_name, source::FileId file,
                                       std::uint32_t start) const {
  const auto at = [&](const ClassInfo& cls) { return cls.file == file && cls.range.start == start; };
  if (const auto it = classes.find(qualified_name); it != classes.end() && at(it->second))
    return &it->second;
  for (const ClassInfo& cls : shadowed_of(qualified_name))
    if (at(cls)) return &cls;
  return nullptr;
}

// The binary search needs `shadowed_classes` sorted by qualified name. The span points into that
// vector, so it lasts only while the vector is unchanged; it is empty for a name without shadowed
// statements.
std::span<const ClassInfo> ProjectIndex::shadowed_of(
    std::string_view qualified_name) const {
  const auto by_name = [](const ClassInfo& cls, std::string_view name) {
    return std::string_view(cls.qualified_name) < name;
  };
  const auto first = std::lower_bound(shadowed_classes.begin(), shadowed_classes.end(),
                                      qualified_name, by_name);
  auto last = first;
  while (last != shadowed_classes.end() && last->qualified_name == qualified_name) ++last;
  return {first, last};
}

namespace {

// The root that names the file's module, by position; the whole path is relative to the
// project root when none does (the position is then that of "." or past the last root).
std::pair<std::size_t, std::string_view> naming_root(std::string_view display_path,
                                                     std::span<const std::string> source_roots) {
  // The first matching root wins, not the longest: with roots "src" and "src/lib", "src/lib/a.py"
  // gives position 0 and "lib/a.py".
  for (std::size_t i = 0; i < source_roots.size(); ++i) {
    std::string_view root = source_roots[i];
    while (!root.empty() && root.front() == '/') root.remove_prefix(1);
    while (!root.empty() && root.back() == '/') root.remove_suffix(1);
    if (root.empty() || root == ".") return {i, display_path};
    // The slash after the root keeps "src" from claiming "srcs/a.py", and the size check makes
    // reading that character valid.
    if (display_path.size() > root.size() && display_path.starts_with(root) &&
        display_path[root.size()] == '/') {
      return {i, display_path.substr(root.size() + 1)};
    }
  }
  return {source_roots.size(), display_path};
}

}  // namespace

std::size_t source_root_rank(std::string_view display_path,
                             std::span<const std::string> source_roots) {
  return naming_root(display_path, source_roots).first;
}

// Under root "src", "src/pkg/a.py" becomes "pkg.a", and "src/pkg/__init__.py" becomes "pkg" marked
// as a package.
ModuleRecord module_relative_path(std::string_view display_path,
                                  std::span<const std::string> source_roots) {
  std::string_view relative = naming_root(display_path, source_roots).second;
  if (relative.size() >= 3 && relative.ends_with(".py")) relative.remove_suffix(3);
  ModuleRecord record;
  if (relative.size() >= 9 && relative.ends_with("/__init__")) {
    relative.remove_suffix(9);
    record.is_package = true;
  } else if (relative == "__init__") {
    record.is_package = true;
  }
  // An `__init__` directly under the root has no folder to be named after, so it keeps "__init__"
  // as its name.
  if (relative.empty() || relative == "__init__") {
    record.name = "__init__";
  } else {
    record.name = std::string(relative);
    for (char& c : record.name) {
      if (c == '/') c = '.';
    }
  }
  return record;
}

TextSet qualify_members(const TextSet& names, std::string_view member) {
  TextSet out;
  for (const auto& name : names) {
    std::string qualified = name;
    qualified.append(".").append(member);
    out.insert(out.end(), std::move(qualified));
  }
  return out;
}

std::vector<ParameterInfo> parameter_names(const python::Arguments& parameters) {
  std::vector<ParameterInfo> out;
  out.reserve(parameters.posonlyargs.size() + parameters.args.size() +
              parameters.kwonlyargs.size() + (parameters.vararg != nullptr) +
              (parameters.kwarg != nullptr));
  // Defaults belong to the last positional parameters, positional-only ones included.
  const std::size_t positional = parameters.posonlyargs.size() + parameters.args.size();
  // With three positional parameters and one default, `first_default` is 2, so only the third has
  // one. The `min` keeps the unsigned subtraction from wrapping if there are more defaults than
  // parameters.
  const std::size_t first_default = positional - std::min(positional, parameters.defaults.size());
  // Runs on through both loops, since the defaults are counted over both lists together.
  std::size_t position = 0;
  for (const auto* arg : parameters.posonlyargs) {
    out.push_back(
        {std::string(arg->arg), position++ >= first_default, ParameterKind::PositionalOnly});
  }
  for (const auto* arg : parameters.args) {
    out.push_back(
        {std::string(arg->arg), position++ >= first_default, ParameterKind::PositionalOrKeyword});
  }
  if (parameters.vararg != nullptr) {
    out.push_back({std::string(parameters.vararg->arg), false, ParameterKind::VarPositional});
  }
  for (std::size_t i = 0; i < parameters.kwonlyargs.size(); ++i) {
    // `kw_defaults` runs parallel to `kwonlyargs`, with null where no default is written.
    const bool has_default =
        i < parameters.kw_defaults.size() && parameters.kw_defaults[i] != nullptr;
    out.push_back(
        {std::string(parameters.kwonlyargs[i]->arg), has_default, ParameterKind::KeywordOnly});
  }
  if (parameters.kwarg != nullptr) {
    out.push_back({std::string(parameters.kwarg->arg), false, ParameterKind::VarKeyword});
  }
  return out;
}

}  // namespace vesk::frontend::index
