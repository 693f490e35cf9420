#pragma once

// Manim's search for an asset file, modelled inside the project root only: the literal is tried
// against the render working directory, then under the assets directory, then under the assets
// directory with each of the constructor's extensions appended. Every look-up goes through
// `util::ConfinedRoot`: a literal, working directory or assets directory that leads out of the
// root (`..`, an absolute path elsewhere, a link that leaves) cannot be checked and is silent.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analysis/asset_lookups.hpp"
#include "analysis/asset_paths.hpp"
#include "util/confined_path.hpp"

namespace vesk::config {
struct RenderProfile;
}

namespace vesk::source {
struct SourceFile;
}

namespace vesk::rules::rendering {

// A literal starting with "~", holding a backslash, or starting with a drive prefix ("C:").
bool unverifiable_asset_syntax(std::string_view literal);

// The render working directory of a profile: the root joined with its `working_directory`.
std::filesystem::path profile_working_directory(const std::filesystem::path& root,
                                                const config::RenderProfile& profile);

struct AssetResolved {};
struct AssetUnverifiable {};
struct AssetCaseMismatch {
  // The literal in the case of each on-disk entry it matches, in byte order: one or more.
  std::vector<std::string> matches;
};
struct AssetUnresolved {
  std::vector<std::string> tried;  // root-relative displays of the candidates
};
using AssetResolution =
    std::variant<AssetResolved, AssetCaseMismatch, AssetUnresolved, AssetUnverifiable>;

// The directories an asset search lists, each listed once for a check: the search lists the
// same few directories for every call. Every look-up of the search goes through it, and with a
// record (a cached run's) what each found is recorded there under the file of the literal
// judged. Not for sharing between threads.
class DirectoryListings {
 public:
  explicit DirectoryListings(analysis::AssetLookups* record = nullptr) : record_(record) {}

  // The file whose literal the look-ups that follow judge.
  void judging(source::FileId file) { file_ = file; }

  // `util::case_insensitive_entries` of the directory.
  std::optional<std::vector<std::string>> case_insensitive_entries(
      const std::filesystem::path& directory, const std::string& name);
  // `root.resolve(path)`.
  util::ConfinedRoot::Resolved resolve(const util::ConfinedRoot& root,
                                       const std::filesystem::path& path);
  // `root.directory(path)`.
  std::optional<std::filesystem::path> directory(const std::filesystem::path& path,
                                                 const util::ConfinedRoot& root);
  // Whether look-ups are recorded.
  bool recording() const { return record_ != nullptr; }
  // That reading the asset at `path` (canonical) gave bytes of this SHA-256.
  void read(const std::filesystem::path& path, std::string_view digest);

 private:
  struct Listed {
    std::optional<util::CaseFoldedListing> folded;
    // Recorded only: the entries with their types, whether the listing was read to its end.
    std::shared_ptr<const analysis::AssetLookup::Entries> entries;
    bool complete = false;
  };
  std::map<std::filesystem::path, Listed> listed_;
  analysis::AssetLookups* record_;
  source::FileId file_ = 0;
};

AssetResolution resolve_asset(const util::ConfinedRoot& root, DirectoryListings& listings,
                              const std::filesystem::path& working_directory,
                              std::string_view assets_dir, std::string_view literal,
                              std::span<const std::string_view> extensions);

// The same search over several assets folders, in their order: a candidate that exists in any
// of them resolves the literal, a case-only match under the working directory or any folder is
// a mismatch, and a miss tries every folder's candidates, each shown once.
AssetResolution resolve_asset(const util::ConfinedRoot& root, DirectoryListings& listings,
                              const std::filesystem::path& working_directory,
                              std::span<const std::filesystem::path> assets_folders,
                              std::string_view literal,
                              std::span<const std::string_view> extensions);

// The on-disk name of the literal with an extension appended, matched ignoring case under the
// first of `assets_folders` where some extension matches, extensions in the constructor's
// order (the first spelling in byte order when several files match); none when nothing does.
std::optional<std::string> extension_case_asset(
    const util::ConfinedRoot& root, DirectoryListings& listings,
    std::span<const std::filesystem::path> assets_folders, std::string_view literal,
    std::span<const std::string_view> extensions);

// The canonical location of the first candidate that exists, when no earlier one leaves the
// root; none otherwise.
std::optional<std::filesystem::path> first_existing_asset(
    const util::ConfinedRoot& root, DirectoryListings& listings,
    const std::filesystem::path& working_directory,
    std::string_view assets_dir, std::string_view literal,
    std::span<const std::string_view> extensions);

// The assets folders a run with the profile's `assets_dir` may search for the argument: the
// profile's own first, then each folder that the program or a configuration file may set as
// `assets_dir`. None when a setting's value is not known: any folder may hold the asset. The
// program's settings count only in the files that a render loads together with the argument's.
std::optional<std::vector<std::filesystem::path>> searched_assets_folders(
    const analysis::ConfiguredAssetsDirs& configured, const frontend::index::ModuleRuns& renders,
    const std::filesystem::path& working_directory, std::string_view assets_dir,
    const source::SourceFile& file, const analysis::AssetPathArgument& argument);

// `relative` rewritten to the case of the entries on disk below `base`, once for each existing
// path it matches only ignoring case (full Unicode lower-casing), in byte order; empty when it
// matches as written, matches nothing, or would leave the root.
std::vector<std::string> case_insensitive_asset(const util::ConfinedRoot& root,
                                                DirectoryListings& listings,
                                                const std::filesystem::path& base,
                                                std::string_view relative);

// Whether `literal` names an existing entry relative to `directory`, inside the root.
bool exists_next_to_source(const util::ConfinedRoot& root, DirectoryListings& listings,
                           const std::filesystem::path& directory, std::string_view literal);

// `path` with the root's leading components removed, joined with "/" ("." when none remain).
std::string root_relative_display(const util::ConfinedRoot& root,
                                  const std::filesystem::path& path);

}  // namespace vesk::rules::rendering
