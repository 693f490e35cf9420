#include "cache/assets.hpp"

#include <span>
#include <string>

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

  // Inserts `path` and, when it is missing, the first missing ancestor and the existing one
  // above it. The ancestors between tell nothing more: they stay missing while that one does,
  // and a value of many missing parts would record a path of every length. A path that does
  // not begin with the root is never recorded nor looked at; one that leads out of the root
  // through a link is recorded (the link may be pointed back inside) but not followed.
  void chain(const fs::path& path) {
    const fs::path normal = normal_dependency_path(path);
    if (!insert(normal) || root_.resolve(normal).kind != Kind::Missing) return;
    // Resolution goes one component at a time: once a prefix is missing every longer one is,
    // and the first missing one is found by bisection.
    std::vector<fs::path> components(normal.begin(), normal.end());
    const auto prefix = [&](std::size_t length) {
      fs::path out;
      for (std::size_t i = 0; i < length; ++i) out /= components[i];
      return out;
    };
    std::size_t existing = 0;  // the longest prefix known not to be missing
    std::size_t missing = components.size();
    while (missing - existing > 1) {
      const std::size_t middle = existing + (missing - existing) / 2;
      const fs::path candidate = prefix(middle);
      if (root_.relative_components(candidate) && root_.resolve(candidate).kind == Kind::Missing) {
        missing = middle;
      } else {
        existing = middle;
      }
    }
    if (missing == components.size()) {
      insert(prefix(existing));
      return;
    }
    if (insert(prefix(missing))) insert(prefix(existing));
  }

  // The case-insensitive search for `relative` below `base`, as the asset rules make it: every
  // candidate tried and every directory listed is recorded, down every spelling that matches.
  void search(const fs::path& base, std::string_view relative) {
    fs::path current = normal_dependency_path(base);
    if (!insert(current)) return;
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
    const Kind kind = root_.resolve(candidate).kind;
    if (kind == Kind::Outside) return;
    if (kind == Kind::Existing) descend(candidate, components.subspan(1));
    const auto directory = root_.directory(current);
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
      for (const fs::path& candidate : analysis::asset_candidates(
               working, render.assets_dir, literal, argument.constructor->extensions)) {
        collect.chain(candidate);
      }
      if (literal_path.has_root_directory()) continue;
      collect.search(working, literal);
      collect.search(assets, literal);
      for (const std::string_view extension : argument.constructor->extensions) {
        collect.search(assets, literal + std::string(extension));
      }
      std::error_code error;
      const fs::path source = fs::absolute(sources.file(argument.file).path, error);
      if (!error && source.has_parent_path()) collect.chain(source.parent_path() / literal_path);
      // The folders the program or a configuration file may name are searched too.
      for (const fs::path& folder : analysis::configured_assets_folders(
               configured, working, error ? fs::path() : source.parent_path())) {
        for (const fs::path& candidate : analysis::asset_candidates(
                 working, folder.string(), literal, argument.constructor->extensions)) {
          collect.chain(candidate);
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
