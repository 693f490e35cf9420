#pragma once

// The literal file paths that analysed code hands to Manim's two asset constructors, picked
// from the recorded calls once for every reader: the asset rules judge them and the analysis
// cache records the files they lead to, so both must pick the same calls.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "frontend/index/search_folders.hpp"
#include "frontend/names/call_records.hpp"
#include "knowledge/api_facts.hpp"
#include "source/file_id.hpp"

namespace vesk::knowledge {
struct KnowledgeProfile;
}
namespace vesk::frontend {
class ProjectQueries;
}

namespace vesk::source {
struct SourceManager;
}

namespace vesk::analysis {

// SVGMobject and ImageMobject.
using knowledge::api::asset_constructors;
using knowledge::api::AssetConstructor;

struct AssetPathArgument {
  const AssetConstructor* constructor = nullptr;
  std::string_view literal;  // decoded, never empty; lives as long as the call records
  std::uint32_t start = 0;   // the string literal's range in its file
  std::uint32_t end = 0;
  source::FileId file = 0;
};

// The literal path of one call: its only candidate target is a profile symbol that is an asset
// constructor; the argument is the first passed under the path keyword, else the first one when
// the call has a positional argument; and it is a non-empty text literal, not bytes. None for
// every other call. The literal itself is not judged here (`~`, absolute, backslashes).
std::optional<AssetPathArgument> asset_path_argument(const knowledge::KnowledgeProfile& profile,
                                                     const frontend::names::CallSite& call);
// The same, the profile asked through the query layer: how the checks ask.
std::optional<AssetPathArgument> asset_path_argument(const frontend::ProjectQueries& queries,
                                                     const frontend::names::CallSite& call);

// A literal holding a backslash or starting with a drive prefix ("C:"): a path of another
// platform, which no search on this host can check.
bool windows_style_asset_path(std::string_view literal);

// Where Manim's search looks for a literal, in its order: under the working directory, under
// the assets directory, then there with each extension appended (lexical joins, nothing is
// looked up). The asset rules judge these and the analysis cache records them.
std::vector<std::filesystem::path> asset_candidates(const std::filesystem::path& working_directory,
                                                    std::string_view assets_dir,
                                                    std::string_view literal,
                                                    std::span<const std::string_view> extensions);

// Assets directories that a run may use besides the profile's. Manim takes `assets_dir` from
// its configuration at the load (`config.get_dir("assets_dir")`, relative to the working
// directory), so a folder that the program or a configuration file sets is searched too.
struct ConfiguredAssetsDirs {
  // Set by the program: `config.assets_dir = "..."`, `config["assets_dir"] = "..."` or
  // `tempconfig({"assets_dir": "..."})`, with the file that writes it; no folder for a value
  // that is not a text literal (the folder is not known).
  struct Program {
    source::FileId file = 0;
    std::optional<std::string> folder;
    friend bool operator==(const Program&, const Program&) = default;
  };
  std::vector<Program> program;
  // Set by the `[CLI]` section of a configuration file in the project: the file and the value.
  // Which folder a run starts in is not known.
  std::vector<std::pair<std::filesystem::path, std::string>> files;
  // A configuration file's setting whose value is not known, or a file or folder the search
  // could not read (`unread`).
  bool unknown = false;
  // The first file or folder the search could not read for a reason other than its own state
  // (out of descriptors or memory, an input error): its path and the errno value. What it holds
  // is not known, and a run that leaves an asset path unjudged for it says so.
  struct Unread {
    std::string path;
    int error = 0;
    friend bool operator==(const Unread&, const Unread&) = default;
  };
  std::optional<Unread> unread;
  // Each `.cfg` file the search opened (in the order met), with what it found there: the
  // settings above rest on these reads alone, and the cache stamps each file by its read.
  struct Read {
    enum class Found : std::uint8_t { Bytes, NotRegular, Refused, Absent };
    std::string path;
    Found found = Found::Absent;
    std::string digest;  // Bytes: the SHA-256 of the bytes read, in hexadecimal
  };
  std::vector<Read> reads;
  // Each folder the search went into (in the order met), with what its listing found: every
  // entry, by its name's bytes and the type the listing gave; or that it may not be listed, or
  // that it was gone (or no folder) by then. The settings rest on these listings as on the
  // reads, and the cache stamps each folder by its listing: an entry that comes or goes while a
  // run goes on is a change then, not a state the search never saw.
  struct Listing {
    enum class Found : std::uint8_t { Entries, Refused, Absent };
    struct Entry {
      enum class Type : std::uint8_t { File, Folder, Link };
      std::string name;
      Type type = Type::File;
    };
    std::size_t folder = 0;  // its path: `searched[folder]`
    Found found = Found::Absent;
    std::vector<Entry> entries;
  };
  std::vector<Listing> listings;
  // What the search for configuration files looked at, whatever it found there: each folder it
  // went into (listed, or not for want of permission) and each `.cfg` entry it met (a file it
  // read, or one it could not read). The settings above change only with one of these. Texts:
  // the folders of a deep tree, each made a path, were each split into all their parts.
  std::vector<std::string> searched;

  // Whether some setting leaves the folder unknown.
  bool any_unknown() const;
  // The settings that may hold where `file` runs: every configuration file's, and the program's
  // only in the files that some render loads together with it, since Manim runs a module's
  // statements only in the renders that load it.
  ConfiguredAssetsDirs where_runs(source::FileId file,
                                  const frontend::index::ModuleRuns& renders) const;
};

// Whether the search for `.cfg` files below the root goes into a folder of this name: not a
// hidden one, nor `__pycache__`.
bool searched_for_config_files(std::string_view folder_name);

// Whether that search reads an entry of this name for settings: a name with more than the
// `.cfg` extension (a dot file has none), whatever the entry is.
bool read_for_config_settings(std::string_view name);

// The settings of the project's sources and of the `.cfg` files below its root, in the folders
// `searched_for_config_files` allows.
ConfiguredAssetsDirs configured_assets_dirs(const source::SourceManager& sources);

// The folders those settings may name for a run in `working_directory` rendering a scene of a
// file in `source_folder`: program settings from the working directory; a file's setting from
// the working directory, the file's folder (where a folder-wide `manim.cfg` is read) and the
// scene file's folder.
std::vector<std::filesystem::path> configured_assets_folders(
    const ConfiguredAssetsDirs& dirs, const std::filesystem::path& working_directory,
    const std::filesystem::path& source_folder);

// The same over every call, in call order.
std::vector<AssetPathArgument> asset_path_arguments(
    const knowledge::KnowledgeProfile& profile,
    std::span<const frontend::names::CallSite> calls);
std::vector<AssetPathArgument> asset_path_arguments(const frontend::ProjectQueries& queries);

}  // namespace vesk::analysis
