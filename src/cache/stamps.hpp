#pragma once

// What the files and directories that a cached result looked at were like when it was computed:
// one stamp per path, stored with the entry and compared again before the entry is reused.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cache/error.hpp"
#include "util/confined_path.hpp"
#include "util/json.hpp"
#include "util/paths.hpp"
#include "util/result.hpp"

namespace vesk::cache {

// The analysis cache's folder, directly under the project root. Stamps list the root with it.
inline constexpr std::string_view kCacheFolderName = ".vesk-cache";

// `Linked`: a link inside the root that leads out of it, stamped by what a read through it
// finds (`FinalLink::Followed`). `Unreadable`: a file or directory this user may not read or
// list, which the analysis takes as holding nothing until that changes.
enum class DependencyKind { Missing, File, Directory, Other, Linked, Unreadable };

// "missing", "file", "directory", "other", "linked", "unreadable".
std::string_view dependency_kind_name(DependencyKind kind);

struct DependencyStamp {
  std::string path;  // as stamped, normalised
  DependencyKind kind = DependencyKind::Missing;
  // 64 hex digits for files, directories and links out, empty otherwise (but for a path found by
  // a read and gone when stamped by it, which is never stored: `stamp_dependencies`).
  std::string digest;
  bool operator==(const DependencyStamp&) const = default;
};

// The names of a project's literal asset paths, lower-cased as the asset rules match names
// (`util::to_lower`): each part of each literal, and the last one with each extension the rules
// append. A folder's listing stamped with them holds only the entries that an asset rule may
// match or that the search for configuration files takes (`listing_holds`): the cache's own folder,
// an editor's temporary file or any other name that no literal matches in any case changes no
// stamp.
using ListedNames = std::set<std::string, std::less<>>;

struct DependencyManifest {
  std::vector<DependencyStamp> dependencies;
  // What the folders' listings were stamped with; none: every entry.
  std::optional<ListedNames> names = std::nullopt;
  bool operator==(const DependencyManifest&) const = default;
};

// The paths' texts, in the order of std::filesystem::path: a deep path built as one is split
// into all its parts, each time.
using DependencyPathSet = std::set<std::string, util::PathOrder>;

// Where stamping may look: paths that are not below the project root, or whose links lead out
// of it, are stamped `Other`; nothing outside the root is stat-ed, opened, listed or hashed on
// the way (links are read and followed one component at a time only while they stay inside).
class StampScope {
 public:
  explicit StampScope(const std::filesystem::path& root) : root_(root) {}
  const util::ConfinedRoot& root() const { return root_; }
  // Whether `path` names a location inside the root.
  bool contains(const std::filesystem::path& path) const {
    return root_.resolve(path).kind != util::ConfinedRoot::Resolved::Kind::Outside;
  }

 private:
  util::ConfinedRoot root_;
};

// `path` without "." components and repeated separators; ".." is kept, since it is resolved
// after the links before it.
std::string normal_dependency_text(std::string_view path);

// How a path whose last component is a link out of the root is stamped. Paths that analysed
// code names are never followed out (`Confined`: `Other`). A configuration file that the
// analysis itself reads through such a link (`Followed`) is stamped `Linked`, by where the link
// leads and the bytes found there, so that an edit there invalidates what rests on it; nothing
// but that one link is followed out.
enum class FinalLink { Confined, Followed };

// What the analysis found when it read a file or listed a folder, to stamp it by: a stamp taken
// from the file again could describe bytes other than those the analysis used (a file saved in
// place while it ran), or a listing it never saw (an entry that came or went meanwhile), and the
// stamps after the analysis would then agree with it. `Refused` and `Absent` serve folders too.
struct FileRead {
  enum class Found { Bytes, NotRegular, Refused, Absent, Listed };
  Found found = Found::Absent;
  // Bytes: the SHA-256 of the bytes read, 64 hex digits; Listed: the digest a directory stamp
  // holds for the listing (`listing_digest`).
  std::string digest;
};
// By the paths' normal texts.
using FileReads = std::map<std::string, FileRead, util::PathOrder>;

// Missing; a regular file with the digest of its bytes (read as a stream); a directory with the
// digest of its listing (names and entry types, links not followed; the root's as holding the
// cache's folder, made or not); either `Unreadable` when permissions refuse to open it; anything
// else (a FIFO, a device, a socket) `Other` without opening it. A path through a symbolic link is
// stamped as its target with the canonical target path in the digest, so that pointing it elsewhere
// changes the stamp.
Result<DependencyStamp, CacheError> stamp_path(const std::filesystem::path& path,
                                               const StampScope& scope,
                                               FinalLink final_link = FinalLink::Confined);

// Whether a folder's listing stamped with `names` holds its entry `name` (`is_dir`: a folder,
// not a link to one): a folder the search for configuration files goes into, a name it reads,
// or a name that folds to one of `names`. With none, every entry.
bool listing_holds(std::string_view name, bool is_dir, const ListedNames* names);

// Every member in set order, or the first error; the members of `followed` are stamped
// `FinalLink::Followed`. A member of `reads` is stamped as it was read: where it leads now (a
// link's target), with what the read found there; where that cannot be, as a regular file, a
// FIFO, a refused file or a missing one as written, which only the state the read found stamps
// as again. A folder listed is stamped by that listing where a folder is now (not followed out
// of the root: the search follows no link to a folder), and as a directory anywhere else. A
// file or folder found that is missing now is a change: its stamp agrees with none the path
// gives (a `Missing` one with a digest). Folders are listed as `listing_holds` takes `names`.
Result<std::vector<DependencyStamp>, CacheError> stamp_dependencies(
    const DependencyPathSet& paths, const StampScope& scope,
    const DependencyPathSet* followed = nullptr, const FileReads* reads = nullptr,
    const ListedNames* names = nullptr);

// Whether every stored stamp is what its path stamps as now (a `Linked` one followed again, a
// folder listed with `names`); stops at the first difference, or at the first path that cannot
// be stamped before one.
Result<bool, CacheError> stamps_current(const std::vector<DependencyStamp>& stored,
                                        const StampScope& scope,
                                        const ListedNames* names = nullptr);

bool same_stamps(const std::vector<DependencyStamp>& a, const std::vector<DependencyStamp>& b);

// {"dependencies":[{"path":...,"kind":...,"digest":...},...],"names":[...]}, without "names"
// when the manifest has none (every entry listed).
std::string manifest_to_json(const DependencyManifest& manifest);
Result<DependencyManifest, util::json::Error> manifest_from_json(std::string_view text);

// The compact JSON listing of a directory's entries whose digest a directory stamp holds.
struct ListingEntry {
  std::u16string name;
  bool is_file = false;
  bool is_dir = false;
  bool is_symlink = false;
};
std::string listing_json(std::vector<ListingEntry> entries);
// The entry of a name's bytes (a byte that is not part of valid UTF-8 stands for itself).
ListingEntry listing_entry(std::string_view name, bool is_dir, bool is_symlink);
// The digest a directory stamp holds for a folder whose listing gave `entries` (those that
// `listing_holds`); `in_root`: the project root's, which holds the cache's folder as the store
// leaves it.
std::string listing_digest(std::vector<ListingEntry> entries, bool in_root);

}  // namespace vesk::cache
