#pragma once

// The asset dependencies of cached results: the SVG and image files that analysed code names by
// a literal path (picked by the same helper the asset rules use), and every path whose state
// decides what Manim's search for them finds: each directory searched, each candidate (also a
// missing one) with its nearest existing ancestor, and each directory listed for a
// case-insensitive match. Only paths inside the project root are ever looked at or recorded.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <set>
#include <span>

#include "cache/stamps.hpp"
#include "source/file_id.hpp"

namespace vesk::analysis {
struct AssetLookup;
struct AssetPathArgument;
struct ConfiguredAssetsDirs;
}
namespace vesk::config {
struct RenderProfile;
}
namespace vesk::source {
struct SourceManager;
}

namespace vesk::cache {

// The paths of the literal asset paths, searched for under every active render profile and in
// the assets directories the project sets (`analysis::configured_assets_dirs`), found once by
// the caller: finding them walks every module and the folders below the root. File-system
// errors only end a search early. What those settings are read from is
// `configuration_dependencies`, the same for every literal. `missing`: where each path the
// derivation found missing is put as an absent read, to stamp it by before the analysis: the
// paths below one it found missing are not in the set, which holds only while it is missing.
DependencyPathSet asset_dependencies(const util::ConfinedRoot& root,
                                     const source::SourceManager& sources,
                                     std::span<const config::RenderProfile> profiles,
                                     std::span<const analysis::AssetPathArgument> arguments,
                                     const analysis::ConfiguredAssetsDirs& configured,
                                     FileReads* missing = nullptr);

// The names the asset rules may match in a folder for the literal paths of `arguments`, in any
// case: what every folder's listing is stamped with (`stamp_dependencies`), the same for every
// set of a run.
ListedNames listed_names(std::span<const analysis::AssetPathArgument> arguments);

// What the assets directories that configuration files set depend on: every folder the search
// for them listed and every `.cfg` entry it met, whatever it held, so that a file written,
// edited or removed there invalidates every result that holds a literal asset path.
DependencyPathSet configuration_dependencies(const util::ConfinedRoot& root,
                                             const analysis::ConfiguredAssetsDirs& configured);

// What the search for configuration files found in each file it read and each folder it listed,
// by the paths' normal texts, to stamp them by before the analysis (`stamp_dependencies`): the
// stamps then describe what the settings rest on, not what is there a moment later. Each
// listing as a stamp with `names` holds it.
FileReads configuration_reads(const util::ConfinedRoot& root,
                              const analysis::ConfiguredAssetsDirs& configured,
                              const ListedNames* names = nullptr);

// What the asset checks found at one path (`analysis::AssetLookups`), all their look-ups of it
// together: a stamp of the path agrees with it or not.
struct AssetFound {
  enum class Kind : std::uint8_t { Missing, File, Directory, Other, Outside, Unknown };
  std::optional<Kind> kind;
  std::optional<std::string> listing;  // the digest of the listing, as a directory stamp holds it
  std::optional<std::string> bytes;    // the digest of the bytes read
  bool unlisted = false;
  bool conflict = false;  // two look-ups found two things
};
// By the paths' normal texts, inside the root only.
using AssetView = std::map<std::string, AssetFound, util::PathOrder>;

// The view of each file's literals, and of all together, of the files `judged` marks (by
// `FileId`): the findings of the others come from stored entries, whose stamps held. Each
// listing as a stamp with `names` holds it.
struct AssetViews {
  std::map<source::FileId, AssetView> by_file;
  AssetView all;
};
AssetViews asset_views(const util::ConfinedRoot& root,
                       std::span<const analysis::AssetLookup> lookups,
                       const std::vector<bool>& judged, const ListedNames* names = nullptr);

// `from` added to `into`: a path both found otherwise is a conflict.
void add_view(AssetView& into, const AssetView& from);

// Whether `stamp` says of its path what `found` says.
bool stamp_agrees(const DependencyStamp& stamp, const AssetFound& found);

// The paths of `view` that `paths` does not hold, in order.
DependencyPathSet view_beyond(const DependencyPathSet& paths, const AssetView& view);

// Whether the stamps made after the analysis hold: `stamps` (of `paths`) are `first`, and each
// path of `view` stamps as the checks found it, in `stamps` or, for one beyond `paths`, in
// `beyond_stamps` (of `view_beyond(paths, view)`, made together with `stamps`).
bool stamps_hold(const DependencyPathSet& paths, const std::vector<DependencyStamp>& stamps,
                 const std::vector<DependencyStamp>& first, const DependencyPathSet& beyond,
                 const std::vector<DependencyStamp>& beyond_stamps, const AssetView& view);

}  // namespace vesk::cache
