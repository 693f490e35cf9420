#pragma once

// The asset dependencies of cached results: the SVG and image files that analysed code names by
// a literal path (picked by the same helper the asset rules use), and every path whose state
// decides what Manim's search for them finds: each directory searched, each candidate (also a
// missing one) with its nearest existing ancestor, and each directory listed for a
// case-insensitive match. Only paths inside the project root are ever looked at or recorded.

#include <filesystem>
#include <set>
#include <span>

#include "cache/stamps.hpp"
#include "source/file_id.hpp"

namespace vesk::analysis {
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
// `configuration_dependencies`, the same for every literal.
DependencyPathSet asset_dependencies(const util::ConfinedRoot& root,
                                     const source::SourceManager& sources,
                                     std::span<const config::RenderProfile> profiles,
                                     std::span<const analysis::AssetPathArgument> arguments,
                                     const analysis::ConfiguredAssetsDirs& configured);

// What the assets directories that configuration files set depend on: every folder the search
// for them listed and every `.cfg` entry it met, whatever it held, so that a file written,
// edited or removed there invalidates every result that holds a literal asset path.
DependencyPathSet configuration_dependencies(const util::ConfinedRoot& root,
                                             const analysis::ConfiguredAssetsDirs& configured);

// What the search for configuration files found in each file it read and each folder it listed,
// by the paths' normal texts, to stamp them by before the analysis (`stamp_dependencies`): the
// stamps then describe what the settings rest on, not what is there a moment later.
FileReads configuration_reads(const util::ConfinedRoot& root,
                              const analysis::ConfiguredAssetsDirs& configured);

}  // namespace vesk::cache
