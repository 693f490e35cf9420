#include "rules/rendering/asset_search.hpp"


#include "analysis/asset_paths.hpp"
#include "config/config.hpp"
#include "util/paths.hpp"

namespace vesk::rules::rendering {
namespace {

using Kind = util::ConfinedRoot::Resolved::Kind;

std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += '/';
    out += name;
  }
  return out;
}

}  // namespace

bool unverifiable_asset_syntax(std::string_view literal) {
  return literal.starts_with('~') || analysis::windows_style_asset_path(literal);
}

std::filesystem::path profile_working_directory(const std::filesystem::path& root,
                                                const config::RenderProfile& profile) {
  return root / profile.working_directory;
}

namespace {

// The first candidate that exists; none when none does, and `outside` set when the search
// reaches one that cannot be followed inside the root before any exists.
std::optional<std::filesystem::path> first_existing(const util::ConfinedRoot& root,
                                                    std::span<const std::filesystem::path> paths,
                                                    bool& outside) {
  outside = false;
  for (const auto& path : paths) {
    auto resolved = root.resolve(path);
    if (resolved.kind == Kind::Existing) return std::move(resolved.path);
    if (resolved.kind == Kind::Outside) {
      outside = true;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

AssetResolution resolve_asset(const util::ConfinedRoot& root,
                              const std::filesystem::path& working_directory,
                              std::string_view assets_dir, std::string_view literal,
                              std::span<const std::string_view> extensions) {
  if (unverifiable_asset_syntax(literal) || !root.directory(working_directory)) {
    return AssetUnverifiable{};
  }
  const auto candidates = analysis::asset_candidates(working_directory, assets_dir, literal, extensions);
  bool outside = false;
  if (first_existing(root, candidates, outside)) return AssetResolved{};
  if (outside) return AssetUnverifiable{};
  if (!std::filesystem::path(literal).is_absolute()) {
    for (const auto& base : {working_directory, working_directory / assets_dir}) {
      if (auto corrected = case_insensitive_asset(root, base, literal)) {
        return AssetCaseMismatch{std::move(*corrected)};
      }
    }
  }
  AssetUnresolved unresolved;
  for (const auto& candidate : candidates) {
    unresolved.tried.push_back(root_relative_display(root, candidate));
  }
  return unresolved;
}

std::optional<std::filesystem::path> first_existing_asset(
    const util::ConfinedRoot& root, const std::filesystem::path& working_directory,
    std::string_view assets_dir, std::string_view literal,
    std::span<const std::string_view> extensions) {
  if (unverifiable_asset_syntax(literal) || !root.directory(working_directory)) {
    return std::nullopt;
  }
  const auto candidates = analysis::asset_candidates(working_directory, assets_dir, literal, extensions);
  bool outside = false;
  return first_existing(root, candidates, outside);
}

std::optional<std::string> case_insensitive_asset(const util::ConfinedRoot& root,
                                                  const std::filesystem::path& base,
                                                  std::string_view relative) {
  using Component = util::PathComponent::Kind;
  const auto components = util::path_components(std::filesystem::path(relative));
  auto current = root.directory(base);
  if (!current) return std::nullopt;
  std::vector<std::string> matched;
  for (const auto& component : components) {
    if (component.kind != Component::Normal) return std::nullopt;
    std::string name = component.name;
    auto step = root.resolve(*current / name);
    if (step.kind == Kind::Outside) return std::nullopt;
    if (step.kind == Kind::Missing) {
      auto found = util::case_insensitive_entry(*current, name);
      if (!found) return std::nullopt;
      name = std::move(*found);
      step = root.resolve(*current / name);
      if (step.kind != Kind::Existing) return std::nullopt;
    }
    matched.push_back(std::move(name));
    current = std::move(step.path);
  }
  std::string corrected = join_names(matched);
  if (corrected == relative) return std::nullopt;
  return corrected;
}

bool exists_next_to_source(const util::ConfinedRoot& root, const std::filesystem::path& directory,
                           std::string_view literal) {
  if (literal.starts_with('~') || literal.find('\\') != std::string_view::npos) return false;
  const std::filesystem::path path(literal);
  if (path.is_absolute()) return false;
  return root.exists(directory / path);
}

std::string root_relative_display(const util::ConfinedRoot& root,
                                  const std::filesystem::path& path) {
  auto names = root.relative_components(path);
  if (!names) return util::display_path_text(path);
  if (names->empty()) return ".";
  return join_names(*names);
}

}  // namespace vesk::rules::rendering
