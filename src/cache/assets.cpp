#include "cache/assets.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "analysis/asset_paths.hpp"
#include "config/config.hpp"
#include "source/source_file.hpp"
#include "util/paths.hpp"

namespace vesk::cache {

namespace {

namespace fs = std::filesystem;
using Kind = util::ConfinedRoot::Resolved::Kind;

class DependencyCollector {
 public:
  DependencyCollector(const util::ConfinedRoot& root, DependencyPathSet& out)
      : root_(root), out_(out) {}

  // Inserts what Manim's look-up of `path` reads: `path` when it exists, else the first part of
  // it that does not (missing, or a link out of the root, which is recorded but not followed:
  // it may be pointed back inside) and, when missing, the existing folder above it. The parts
  // below the first missing one stay missing while it does, so they tell nothing more; recorded,
  // a value of many missing parts gave a path of every length. A path that does not begin with
  // the root is never recorded nor looked at.
  void chain(const fs::path& path) {
    const fs::path normal = normal_dependency_path(path);
    const auto below_root = root_.relative_components(normal);
    if (!below_root) return;
    // The prefixes are cut from the normal text: the end of each, the root's "/" counting as
    // one part, as the components of a path count it.
    const std::string& text = normal.native();
    std::vector<std::size_t> ends;
    std::size_t next = 0;
    if (text.starts_with('/')) ends.push_back(next = 1);
    while (next < text.size()) {
      const std::size_t end = std::min(text.find('/', next), text.size());
      ends.push_back(end);
      next = end + 1;
    }
    const auto prefix = [&](std::size_t length) {
      return fs::path(text.substr(0, ends[length - 1]));
    };
    const auto exists = [&](std::size_t length) {
      return root_.resolve(prefix(length), &memo_).kind == Kind::Existing;
    };
    // Resolution goes one part at a time, so the prefixes that exist come first and every one
    // after them does not. The first that does not is found from the root, by steps that
    // double and then by bisection, each look-up costing the length of its prefix: a short
    // way when the missing part is near the root, whatever the length of the rest.
    std::size_t existing = ends.size() - below_root->size();  // the root
    std::size_t absent = ends.size() + 1;                      // none found yet
    for (std::size_t step = 1; existing < ends.size(); step *= 2) {
      const std::size_t probe = std::min(existing + step, ends.size());
      if (!exists(probe)) {
        absent = probe;
        break;
      }
      existing = probe;
    }
    if (absent > ends.size()) {
      insert(normal);
      return;
    }
    while (absent - existing > 1) {
      const std::size_t middle = existing + (absent - existing) / 2;
      (exists(middle) ? existing : absent) = middle;
    }
    const fs::path first = prefix(absent);
    insert(first);
    if (root_.resolve(first, &memo_).kind == Kind::Missing) insert(prefix(existing));
  }

  // Whether some part of `path` is missing (not a folder that holds the next one): every path
  // below it is missing then, whatever follows.
  bool missing(const fs::path& path) {
    return root_.relative_components(path) && root_.resolve(path, &memo_).kind == Kind::Missing;
  }

  // The case-insensitive search for `relative` below `base`, as the asset rules make it: every
  // candidate tried and every directory listed is recorded, down every spelling that matches.
  // A base that is no folder is searched no further than its own look-up.
  void search(const fs::path& base, std::string_view relative) {
    const fs::path current = normal_dependency_path(base);
    chain(current);
    if (!root_.relative_components(current) || !root_.directory(current, &memo_)) return;
    const auto components = util::path_components(fs::path(relative));
    descend(current, components);
  }

 private:
  void descend(const fs::path& current, std::span<const util::PathComponent> components) {
    if (components.empty()) return;
    const util::PathComponent& component = components.front();
    if (component.kind != util::PathComponent::Kind::Normal) return;
    fs::path candidate = current / component.name;
    if (!insert(candidate)) return;
    const Kind kind = root_.resolve(candidate, &memo_).kind;
    if (kind == Kind::Outside) return;
    if (kind == Kind::Existing) descend(candidate, components.subspan(1));
    const auto directory = root_.directory(current, &memo_);
    if (!directory) return;
    const auto found = util::case_insensitive_entries(*directory, component.name);
    if (!found) return;
    for (const std::string& name : *found) {
      if (name == component.name) continue;
      fs::path next = current / name;
      if (!insert(next)) return;
      descend(next, components.subspan(1));
    }
  }

  bool insert(const fs::path& path) {
    if (!root_.relative_components(path)) return false;
    out_.insert(path);
    return true;
  }

  const util::ConfinedRoot& root_;
  DependencyPathSet& out_;
  // The look-ups of one derivation share their folders (a deep folder's every ancestor is
  // recorded).
  util::ConfinedRoot::Memo memo_;
};

}  // namespace

DependencyPathSet asset_dependencies(const util::ConfinedRoot& root,
                                     const source::SourceManager& sources,
                                     std::span<const config::RenderProfile> profiles,
                                     std::span<const analysis::AssetPathArgument> arguments,
                                     const analysis::ConfiguredAssetsDirs& configured) {
  DependencyPathSet out;
  if (!root.valid() || arguments.empty()) return out;
  DependencyCollector collect(root, out);
  for (const auto& argument : arguments) {
    // A home-relative path depends on the machine that renders, not on the project.
    if (argument.literal.starts_with('~')) continue;
    const std::string literal(argument.literal);
    const fs::path literal_path(literal);
    for (const config::RenderProfile& render : profiles) {
      const fs::path working = sources.root / render.working_directory;
      collect.chain(working);
      if (analysis::windows_style_asset_path(literal)) continue;
      const fs::path assets = working / render.assets_dir;
      collect.chain(assets);
      // The look-up of a missing assets folder stands for those of the candidates in it, which
      // fail at the same part (a value of many parts is looked up once, not once a candidate).
      const bool assets_missing = collect.missing(assets);
      const auto candidates = analysis::asset_candidates(working, render.assets_dir, literal,
                                                         argument.constructor->extensions);
      // The first is the working directory's.
      for (std::size_t i = 0; i < (assets_missing ? 1 : candidates.size()); ++i) {
        collect.chain(candidates[i]);
      }
      if (literal_path.has_root_directory()) continue;
      collect.search(working, literal);
      if (!assets_missing) {
        collect.search(assets, literal);
        for (const std::string_view extension : argument.constructor->extensions) {
          collect.search(assets, literal + std::string(extension));
        }
      }
      std::error_code error;
      const fs::path source = fs::absolute(sources.file(argument.file).path, error);
      if (!error && source.has_parent_path()) collect.chain(source.parent_path() / literal_path);
      // The folders the program or a configuration file may name are searched too.
      for (const fs::path& folder : analysis::configured_assets_folders(
               configured, working, error ? fs::path() : source.parent_path())) {
        collect.chain(folder);
        if (collect.missing(folder)) continue;
        for (const fs::path& candidate : analysis::asset_candidates(
                 working, folder.string(), literal, argument.constructor->extensions)) {
          collect.chain(candidate);
        }
        // The asset rules match the literal there ignoring case as well.
        collect.search(folder, literal);
        for (const std::string_view extension : argument.constructor->extensions) {
          collect.search(folder, literal + std::string(extension));
        }
      }
    }
  }
  return out;
}

DependencyPathSet configuration_dependencies(const util::ConfinedRoot& root,
                                             const analysis::ConfiguredAssetsDirs& configured) {
  DependencyPathSet out;
  if (!root.valid()) return out;
  DependencyCollector collect(root, out);
  for (const fs::path& path : configured.searched) collect.chain(path);
  return out;
}

}  // namespace vesk::cache
