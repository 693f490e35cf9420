/*
 * Searches for assets the way a render would and, when that fails, looks for entries that differ
 * only in letter case. resolve_asset tries exact candidates first, then compares names
 * case-insensitively, and finally lists the paths it tried. Path resolution and listings go
 * through DirectoryListings, which caches listings per directory and, if it was given a record,
 * notes each lookup under the current file. A step that leads outside the confined root ends a
 * search without a verdict, because what lies beyond it cannot be judged.
 */
#include "rules/rendering/asset_search.hpp"

#include <algorithm>
#include <system_error>

#include "analysis/asset_paths.hpp"
#include "config/config.hpp"
#include "source/source_file.hpp"
#include "util/paths.hpp"
#include "util/unicode.hpp"

namespace vesk::rules::rendering {
namespace {

using Kind = util::ConfinedRoot::Resolved::Kind;

// Joins with '/' on every platform, so reported paths look the same everywhere; an empty list
// gives an empty string.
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
  // With std::filesystem, an absolute working_directory on the right-hand side replaces root
  // instead of being appended to it.
  return root / profile.working_directory;
}

namespace {

// The first candidate that exists; none when none does, and `outside` set when the search
// reaches one that cannot be followed inside the root before any exists.
std::optional<std::filesystem::path> first_existing(const util::ConfinedRoot& root,
                                                    DirectoryListings& listings,
                                                    std::span<const std::filesystem::path> paths,
                                                    bool& outside) {
  outside = false;
  for (const auto& path : paths) {
    auto resolved = listings.resolve(root, path);
    if (resolved.kind == Kind::Existing) return std::move(resolved.path);
    // The search must stop here rather than move on: an earlier candidate that cannot be judged
    // might be the one the render picks. Candidate order therefore matters.
    if (resolved.kind == Kind::Outside) {
      outside = true;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

// Returns the directory's entries that equal `name` apart from case, or nothing when the name is
// not valid UTF-8 or the directory could not be listed. An empty vector is a real answer: the
// directory was listed and has no match.
std::optional<std::vector<std::string>> DirectoryListings::case_insensitive_entries(
    const std::filesystem::path& directory, const std::string& name) {
  if (!util::is_valid_utf8(name)) return std::nullopt;
  // A failed listing is cached as well: the entry stays without a folded listing, so later calls
  // return nothing without reading the directory again.
  auto [at, fresh] = listed_.try_emplace(directory);
  Listed& listed = at->second;
  if (fresh && record_ == nullptr) {
    listed.folded = util::CaseFoldedListing::of(directory);
  } else if (fresh) {
    // One listing serves the search and the record: two could see two states.
    if (auto found = analysis::list_entries(directory.native())) {
      std::vector<std::string> names;
      names.reserve(found->entries.size());
      for (const auto& entry : found->entries) {
        // Names that are not valid UTF-8 cannot take part in case folding, but they stay in
        // found->entries and so still reach the record.
        if (util::is_valid_utf8(entry.name)) names.push_back(entry.name);
      }
      listed.folded = util::CaseFoldedListing::of_names(std::move(names));
      listed.complete = found->complete;
      listed.entries = std::make_shared<const std::vector<analysis::AssetLookup::Entry>>(
          std::move(found->entries));
    }
  }
  // Recorded on every call, not just the first, because one cached listing may serve several files
  // and the record is kept per file. An incomplete listing is recorded as Unlisted, though its
  // names are still used for matching below.
  if (record_ != nullptr) {
    using Found = analysis::AssetLookup::Found;
    const bool whole = listed.entries && listed.complete;
    record_->add(file_, directory.native(), whole ? Found::Listed : Found::Unlisted, {},
                 whole ? listed.entries : nullptr);
  }
  if (!listed.folded) return std::nullopt;
  return listed.folded->matches(name);
}

// Lookups should go through here instead of calling root.resolve directly, or the record would
// miss them.
util::ConfinedRoot::Resolved DirectoryListings::resolve(const util::ConfinedRoot& root,
                                                        const std::filesystem::path& path) {
  auto resolved = root.resolve(path);
  if (record_ != nullptr) record_->add(file_, path.native(), resolved);
  return resolved;
}

std::optional<std::filesystem::path> DirectoryListings::directory(
    const std::filesystem::path& path, const util::ConfinedRoot& root) {
  auto resolved = resolve(root, path);
  // A path that exists but is a plain file is refused too, so callers can rely on getting a
  // directory.
  if (resolved.kind != Kind::Existing || !resolved.is_directory) return std::nullopt;
  return std::move(resolved.path);
}

void DirectoryListings::read(const std::filesystem::path& path, std::string_view digest) {
  if (record_ == nullptr) return;
  record_->add(file_, path.native(), analysis::AssetLookup::Found::Bytes, digest);
}

AssetResolution resolve_asset(const util::ConfinedRoot& root, DirectoryListings& listings,
                              const std::filesystem::path& working_directory,
                              std::string_view assets_dir, std::string_view literal,
                              std::span<const std::string_view> extensions) {
  // Wraps the single assets folder in an array to share the search below; assets_dir is taken
  // relative to the working directory.
  const std::filesystem::path folders[] = {working_directory / assets_dir};
  return resolve_asset(root, listings, working_directory, folders, literal, extensions);
}

// Outcomes are tested from strongest to weakest: resolved, unverifiable, case mismatch,
// unresolved. A caller that gets AssetUnresolved thus knows that neither an exact candidate nor a
// case variant of the literal itself was found.
AssetResolution resolve_asset(const util::ConfinedRoot& root, DirectoryListings& listings,
                              const std::filesystem::path& working_directory,
                              std::span<const std::filesystem::path> assets_folders,
                              std::string_view literal,
                              std::span<const std::string_view> extensions) {
  if (unverifiable_asset_syntax(literal) || !listings.directory(working_directory, root)) {
    return AssetUnverifiable{};
  }
  std::vector<std::filesystem::path> candidates;
  for (const auto& folder : assets_folders) {
    // Every folder's search starts with the working directory's candidate: it is tried once.
    auto more =
        analysis::asset_candidates(working_directory, folder.string(), literal, extensions);
    // For folders A and B the lists are [wd/x, A/x, ...] and [wd/x, B/x, ...], and the second
    // loses its first entry. This relies on asset_candidates returning at least that one entry for
    // each later folder.
    const auto from = more.begin() + (candidates.empty() ? 0 : 1);
    candidates.insert(candidates.end(), std::make_move_iterator(from),
                      std::make_move_iterator(more.end()));
  }
  bool outside = false;
  if (first_existing(root, listings, candidates, outside)) return AssetResolved{};
  if (outside) return AssetUnverifiable{};
  // Only relative literals are compared by case, as the comparison walks down from a base folder.
  // The working directory goes before the assets folders, and the first place with a match decides
  // the result.
  if (!std::filesystem::path(literal).is_absolute()) {
    if (auto matches = case_insensitive_asset(root, listings, working_directory, literal);
        !matches.empty()) {
      return AssetCaseMismatch{std::move(matches)};
    }
    for (const auto& folder : assets_folders) {
      if (auto matches = case_insensitive_asset(root, listings, folder, literal);
          !matches.empty()) {
        return AssetCaseMismatch{std::move(matches)};
      }
    }
  }
  AssetUnresolved unresolved;
  for (const auto& candidate : candidates) {
    std::string shown = root_relative_display(root, candidate);
    // The working directory and an assets folder may be one place: each path is named once.
    if (std::find(unresolved.tried.begin(), unresolved.tried.end(), shown) ==
        unresolved.tried.end()) {
      unresolved.tried.push_back(std::move(shown));
    }
  }
  return unresolved;
}

// Folders form the outer loop, so an earlier folder wins with any of its extensions. Within one
// folder the order of the extensions decides, and of several spellings the first in byte order is
// returned.
std::optional<std::string> extension_case_asset(
    const util::ConfinedRoot& root, DirectoryListings& listings,
    std::span<const std::filesystem::path> assets_folders, std::string_view literal,
    std::span<const std::string_view> extensions) {
  for (const auto& folder : assets_folders) {
    for (const std::string_view extension : extensions) {
      const std::string name = std::string(literal) + std::string(extension);
      auto matches = case_insensitive_asset(root, listings, folder, name);
      if (!matches.empty()) return std::move(matches.front());
    }
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> first_existing_asset(
    const util::ConfinedRoot& root, DirectoryListings& listings,
    const std::filesystem::path& working_directory, std::string_view assets_dir,
    std::string_view literal, std::span<const std::string_view> extensions) {
  if (unverifiable_asset_syntax(literal) || !listings.directory(working_directory, root)) {
    return std::nullopt;
  }
  const auto candidates = analysis::asset_candidates(working_directory, assets_dir, literal, extensions);
  // The flag is needed by first_existing but not passed on: here a search that leaves the root and
  // one that finds nothing both give an empty result.
  bool outside = false;
  return first_existing(root, listings, candidates, outside);
}

namespace {

// Appends to `out` every on-disk spelling of `components` below `directory`, each after
// `prefix`; false when a step leads out of the root or a directory cannot be listed.
bool case_matches(const util::ConfinedRoot& root, DirectoryListings& listings,
                  const std::filesystem::path& directory,
                  std::span<const util::PathComponent> components, std::vector<std::string>& prefix,
                  std::vector<std::string>& out) {
  // All components are matched, so the prefix holds one complete spelling. For "img/Logo.png" with
  // "Img/logo.png" on disk, the prefix grows to "Img", then "logo.png", and "Img/logo.png" is
  // added.
  if (components.empty()) {
    out.push_back(join_names(prefix));
    return true;
  }
  const util::PathComponent& component = components.front();
  // Only ordinary names can be compared with directory entries; a component such as ".." ends the
  // whole search.
  if (component.kind != util::PathComponent::Kind::Normal) return false;
  std::vector<std::string> names;
  const auto as_written = listings.resolve(root, directory / component.name);
  if (as_written.kind == Kind::Outside) return false;
  // The spelling as written is taken first if it exists, and the listing loop skips it, so it is
  // not walked twice.
  if (as_written.kind == Kind::Existing) names.push_back(component.name);
  auto listed = listings.case_insensitive_entries(directory, component.name);
  if (!listed) return false;
  for (std::string& name : *listed) {
    if (name != component.name) names.push_back(std::move(name));
  }
  for (std::string& name : names) {
    const auto step = listings.resolve(root, directory / name);
    if (step.kind == Kind::Outside) return false;
    // A listed name that does not resolve to something existing is skipped; it does not end the
    // search as a step outside the root does.
    if (step.kind != Kind::Existing) continue;
    prefix.push_back(std::move(name));
    const bool inside =
        case_matches(root, listings, step.path, components.subspan(1), prefix, out);
    // Restores the prefix before the next sibling is tried, and before the early return as well.
    prefix.pop_back();
    if (!inside) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> case_insensitive_asset(const util::ConfinedRoot& root,
                                                DirectoryListings& listings,
                                                const std::filesystem::path& base,
                                                std::string_view relative) {
  const auto components = util::path_components(std::filesystem::path(relative));
  const auto current = listings.directory(base, root);
  if (!current || components.empty()) return {};
  std::vector<std::string> prefix;
  std::vector<std::string> matches;
  // An aborted walk may already have filled `matches`; they are discarded because the set could be
  // incomplete.
  if (!case_matches(root, listings, *current, components, prefix, matches)) return {};
  std::sort(matches.begin(), matches.end());
  // std::unique removes only neighbouring duplicates, so the sort has to come first. It also makes
  // the first match, used by extension_case_asset, independent of the listing order.
  matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
  // A spelling that is the text itself leaves nothing to correct.
  if (std::find(matches.begin(), matches.end(), relative) != matches.end()) return {};
  return matches;
}

bool exists_next_to_source(const util::ConfinedRoot& root, DirectoryListings& listings,
                           const std::filesystem::path& directory, std::string_view literal) {
  // Home-relative texts and texts with a backslash are refused, since they would not name a plain
  // relative path on every platform.
  if (literal.starts_with('~') || literal.find('\\') != std::string_view::npos) return false;
  const std::filesystem::path path(literal);
  if (path.is_absolute()) return false;
  return listings.resolve(root, directory / path).kind == Kind::Existing;
}

// Gives a path as text relative to the root, with "." for the root itself. A path without relative
// components falls back to its own display text.
std::string root_relative_display(const util::ConfinedRoot& root,
                                  const std::filesystem::path& path) {
  auto names = root.relative_components(path);
  if (!names) return util::display_path_text(path);
  if (names->empty()) return ".";
  return join_names(*names);
}

// Returns the folders to search with the profile's own assets folder first, or nothing when one
// that may apply is unknown. Callers must treat that as no verdict, not as an empty list.
std::optional<std::vector<std::filesystem::path>> searched_assets_folders(
    const analysis::ConfiguredAssetsDirs& all, const frontend::index::ModuleRuns& renders,
    const std::filesystem::path& working_directory, std::string_view assets_dir,
    const source::SourceFile& file, const analysis::AssetPathArgument& argument) {
  std::vector<std::filesystem::path> out{working_directory / assets_dir};
  const analysis::ConfiguredAssetsDirs configured = all.where_runs(argument.file, renders);
  if (configured.any_unknown()) return std::nullopt;
  if (configured.program.empty() && configured.files.empty()) return out;
  std::error_code ec;
  const auto source_path = std::filesystem::absolute(file.path, ec);
  // The error_code overload does not throw for a failed lookup; the source folder is then left
  // empty.
  const auto source_folder = ec ? std::filesystem::path() : source_path.parent_path();
  const auto own = out.front().lexically_normal();
  for (auto& folder :
       analysis::configured_assets_folders(configured, working_directory, source_folder)) {
    // Compared with the normalized form of the profile's folder, so "scenes/../media" and "media"
    // under one working directory count as the same place and are not searched twice.
    if (folder != own) out.push_back(std::move(folder));
  }
  return out;
}

}  // namespace vesk::rules::rendering
