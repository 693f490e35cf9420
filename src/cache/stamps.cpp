#include "cache/stamps.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "analysis/asset_paths.hpp"
#include "util/hash.hpp"
#include "util/paths.hpp"
#include "util/pool.hpp"
#include "util/regular_file.hpp"
#include "util/unicode.hpp"

namespace vesk::cache {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 6> kKindNames{"missing", "file",   "directory",
                                                     "other",   "linked", "unreadable"};

std::error_code errno_code(int error) { return {error, std::generic_category()}; }

// A refusal that lasts until the file's permissions change: what the analysis met then is a
// state to compare, not a failure to stamp.
bool is_permission_error(int error) { return error == EACCES || error == EPERM; }

// What reading a file found: its bytes' digest, or that it is no regular file, or that this
// user may not read it.
enum class FileFound { Regular, NotRegular, Refused };

// UTF-16 code units of a file name; a byte that is not part of valid UTF-8 stands for itself
// as a low surrogate (0xDC00 + byte), as file systems that take any bytes need.
std::u16string utf16_name(std::string_view bytes) {
  std::u16string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto invalid = util::first_invalid_utf8(bytes.substr(i));
    const std::size_t valid_end = invalid ? i + *invalid : bytes.size();
    while (i < valid_end) {
      const auto b0 = static_cast<unsigned char>(bytes[i]);
      char32_t cp = 0;
      std::size_t len = 1;
      if (b0 < 0x80) {
        cp = b0;
      } else if (b0 < 0xE0) {
        cp = b0 & 0x1F;
        len = 2;
      } else if (b0 < 0xF0) {
        cp = b0 & 0x0F;
        len = 3;
      } else {
        cp = b0 & 0x07;
        len = 4;
      }
      for (std::size_t k = 1; k < len; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
      }
      if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
      } else {
        out.push_back(static_cast<char16_t>(cp));
      }
      i += len;
    }
    if (i < bytes.size()) {
      out.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i])));
      ++i;
    }
  }
  return out;
}

Result<std::string, CacheError> file_digest(const fs::path& path, FileFound& found) {
  // `path` is canonical: a link found there now was swapped in meanwhile and is not followed.
  util::RegularFile file(path, /*follow_links=*/false);
  found = FileFound::NotRegular;
  if (file.status() == util::RegularFile::Status::Error) {
    if (!is_permission_error(file.error())) {
      return make_err(CacheError::io(path, errno_code(file.error())));
    }
    found = FileFound::Refused;
  }
  if (file.status() != util::RegularFile::Status::Open) return std::string();
  found = FileFound::Regular;
  util::Sha256 hasher;
  std::array<char, 1 << 16> buffer{};
  while (true) {
    const ssize_t got = file.read(buffer.data(), buffer.size());
    if (got < 0) return make_err(CacheError::io(path, errno_code(file.error())));
    if (got == 0) break;
    hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  return hasher.finish_hex();
}

constexpr int kListingFlags =
    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// An open descriptor, closed with its owner unless taken.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int take() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// `in_root`: the listing is the project root's, which holds the cache's folder as the store
// leaves it. A first run stamps the root before its store makes the folder (nothing of the
// cache is written before the report), and the run after must find the listing it stamped.
// None when permissions refuse the listing. Listed from a descriptor, entry types as the listing
// gives them: a path per entry would be looked up from the root again, each time. `opened`: the
// folder opened already (taken), or -1 to open `path`. The entries `listing_holds` with `names`.
Result<std::optional<std::string>, CacheError> directory_digest(const std::string& path,
                                                                bool in_root, int opened,
                                                                const ListedNames* names) {
  const int fd = opened >= 0 ? opened : ::open(path.c_str(), kListingFlags);
  if (fd < 0) {
    const int error = errno;
    if (is_permission_error(error)) return std::optional<std::string>();
    return make_err(CacheError::io(path, errno_code(error)));
  }
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    const int error = errno;
    ::close(fd);
    return make_err(CacheError::io(path, errno_code(error)));
  }
  std::vector<ListingEntry> entries;
  int error = 0;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
        break;
      }
      type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
    }
    if (listing_holds(name, type == DT_DIR, names)) {
      entries.push_back(listing_entry(name, type == DT_DIR, type == DT_LNK));
    }
  }
  ::closedir(listing);
  if (error != 0) return make_err(CacheError::io(path, errno_code(error)));
  return std::optional(listing_digest(std::move(entries), in_root));
}

// The stamp of what the resolution found (a canonical path, no link on it); `listing`: the
// folder found, opened already (or -1).
Result<DependencyStamp, CacheError> stamp_target(const util::ConfinedRoot::Resolved& resolved,
                                                 std::string text, bool in_root, Descriptor listing,
                                                 const ListedNames* names) {
  const std::string& path = resolved.path;
  if (resolved.is_directory) {
    auto digest = directory_digest(path, in_root, listing.take(), names);
    if (!digest.ok()) return make_err(std::move(digest).error());
    if (!digest.value()) return DependencyStamp{std::move(text), DependencyKind::Unreadable, {}};
    return DependencyStamp{std::move(text), DependencyKind::Directory, std::move(*digest.value())};
  }
  if (!resolved.is_regular) return DependencyStamp{std::move(text), DependencyKind::Other, {}};
  FileFound found = FileFound::NotRegular;
  auto digest = file_digest(fs::path(path), found);
  if (!digest.ok()) return make_err(std::move(digest).error());
  switch (found) {
    case FileFound::Regular:
      return DependencyStamp{std::move(text), DependencyKind::File, std::move(digest).value()};
    case FileFound::Refused:
      return DependencyStamp{std::move(text), DependencyKind::Unreadable, {}};
    case FileFound::NotRegular: break;
  }
  return DependencyStamp{std::move(text), DependencyKind::Other, {}};
}

// A file stamped as `read` found it, where what is there now cannot carry that: a regular file,
// a FIFO, a refused file or nothing, as written. Only that state stamps as this again.
DependencyStamp stamp_as_read(std::string text, const FileRead& read) {
  switch (read.found) {
    case FileRead::Found::Bytes: return {std::move(text), DependencyKind::File, read.digest};
    case FileRead::Found::NotRegular: return {std::move(text), DependencyKind::Other, {}};
    case FileRead::Found::Refused: return {std::move(text), DependencyKind::Unreadable, {}};
    case FileRead::Found::Listed: return {std::move(text), DependencyKind::Directory, read.digest};
    case FileRead::Found::Absent: break;
  }
  return {std::move(text), DependencyKind::Missing, {}};
}

// A file or folder the analysis found that is missing when stamped: a change, whatever is there
// when it is stamped again. A missing path's own stamp holds no digest; this one holds one, so
// no stamp of the path agrees with it (found again with the bytes read, it was gone meanwhile).
DependencyStamp stamp_vanished(std::string text, const FileRead& read) {
  return {std::move(text), DependencyKind::Missing,
          util::sha256_hex(std::string("vanished") + '\0' + read.digest)};
}

// `FinalLink::Followed` for a path that leads out of the root: when its folder is a directory
// inside the root and its last component a link, the stamp of what a read through that link
// finds, wherever it leads (what `read` found there, when given); none otherwise (stamped
// `Other` as confined).
std::optional<Result<DependencyStamp, CacheError>> linked_stamp(const fs::path& normal,
                                                                std::string& text,
                                                                const StampScope& scope,
                                                                const FileRead* read) {
  const fs::path name = normal.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const auto folder = scope.root().directory(normal.parent_path());
  if (!folder) return std::nullopt;
  const fs::path link = *folder / name;
  struct stat info {};
  if (::lstat(link.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
  std::error_code error;
  const fs::path target = fs::canonical(link, error);
  std::string found;
  if (read != nullptr && (error ? read->found != FileRead::Found::Absent
                                 : read->found == FileRead::Found::Absent)) {
    return std::optional<Result<DependencyStamp, CacheError>>(stamp_as_read(text, *read));
  }
  if (error) {
    // Leads nowhere, or round in a loop: nothing is read, until that changes.
    found = std::string("unresolved") + '\0' + std::to_string(error.value());
  } else if (read != nullptr) {
    found = target.native() + '\0';
    switch (read->found) {
      case FileRead::Found::Bytes: found += std::string("file") + '\0' + read->digest; break;
      case FileRead::Found::Refused: found += "unreadable"; break;
      case FileRead::Found::NotRegular:
      case FileRead::Found::Absent:
      case FileRead::Found::Listed: found += "other"; break;
    }
  } else {
    found = target.native() + '\0';
    FileFound read = FileFound::NotRegular;
    auto digest = file_digest(target, read);
    if (!digest.ok()) {
      return std::optional<Result<DependencyStamp, CacheError>>(
          make_err(std::move(digest).error()));
    }
    switch (read) {
      case FileFound::Regular: found += std::string("file") + '\0' + digest.value(); break;
      case FileFound::Refused: found += "unreadable"; break;
      case FileFound::NotRegular: found += "other"; break;
    }
  }
  return std::optional<Result<DependencyStamp, CacheError>>(
      DependencyStamp{std::move(text), DependencyKind::Linked, util::sha256_hex(found)});
}

}  // namespace

std::string_view dependency_kind_name(DependencyKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

namespace {

// Whether `text` is its own normal form, by a look at its bytes sixteen at a time: no
// separator is followed by another or by a dot, nor ends it, and it does not begin with "./".
bool plainly_normal(std::string_view text) {
  if (text.empty() || text.starts_with("./") || (text.size() > 1 && text.ends_with('/'))) {
    return false;
  }
  using Bytes = unsigned char __attribute__((vector_size(16)));
  using Words = std::uint64_t __attribute__((vector_size(16)));
  const Bytes slash = Bytes{} + static_cast<unsigned char>('/');
  const Bytes dot = Bytes{} + static_cast<unsigned char>('.');
  const char* bytes = text.data();
  std::size_t i = 0;
  // Each block beside the block one byte on: the bytes after its bytes.
  for (; i + sizeof(Bytes) + 1 <= text.size(); i += sizeof(Bytes)) {
    Bytes block, after;
    std::memcpy(&block, bytes + i, sizeof block);
    std::memcpy(&after, bytes + i + 1, sizeof after);
    const auto found = reinterpret_cast<Words>((block == slash) & ((after == slash) | (after == dot)));
    if ((found[0] | found[1]) != 0) return false;
  }
  for (; i + 1 < text.size(); ++i) {
    if (bytes[i] == '/' && (bytes[i + 1] == '/' || bytes[i + 1] == '.')) return false;
  }
  return true;
}

}  // namespace

std::string normal_dependency_text(std::string_view text) {
  if (plainly_normal(text)) return std::string(text);
  // Cut from the text: a vector of components, or a path appended a component at a time (split
  // again each time), cost a deep path far more than its bytes.
  std::string out;
  out.reserve(text.size());
  if (text.starts_with('/')) out.push_back('/');
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t end = std::min(text.find('/', i), text.size());
    const std::string_view piece = text.substr(i, end - i);
    i = end + 1;
    if (piece.empty() || piece == ".") continue;
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out += piece;
  }
  if (out.empty()) out = ".";
  return out;
}

namespace {

// A path ready to stamp: its normal form, as text, where it resolves now and, for a folder
// the look-up went into last, the folder opened from there: opened by its path, it would be
// walked from the root again.
struct Located {
  std::string text;
  util::ConfinedRoot::Resolved resolved;
  Descriptor listing;
};

Result<Located, CacheError> locate(std::string_view path, const StampScope& scope,
                                   util::ConfinedRoot::Memo* memo) {
  std::string normal = normal_dependency_text(path);
  if (!util::is_valid_utf8(normal)) return make_err(CacheError::non_utf8(fs::path(path)));
  auto resolved = scope.root().resolve_text(normal, memo);
  Descriptor listing;
  if (memo != nullptr && resolved.kind == util::ConfinedRoot::Resolved::Kind::Existing &&
      resolved.is_directory) {
    // Left to the listing when it fails: opened by the path, it meets what this met.
    if (const int folder = memo->folder(resolved.path); folder >= 0) {
      listing = Descriptor(::openat(folder, ".", kListingFlags));
    }
  }
  return Located{std::move(normal), std::move(resolved), std::move(listing)};
}

Result<DependencyStamp, CacheError> stamp_located(Located located, const StampScope& scope,
                                                  FinalLink final_link, const FileRead* read,
                                                  const ListedNames* names) {
  std::string& text = located.text;
  using Kind = util::ConfinedRoot::Resolved::Kind;
  const util::ConfinedRoot::Resolved& resolved = located.resolved;
  using Found = FileRead::Found;
  if (resolved.kind == Kind::Outside) {
    if (final_link == FinalLink::Followed && (read == nullptr || read->found != Found::Listed)) {
      if (auto linked = linked_stamp(fs::path(text), text, scope, read)) return std::move(*linked);
    }
    if (read != nullptr) return stamp_as_read(std::move(text), *read);
    return DependencyStamp{std::move(text), DependencyKind::Other, {}};
  }
  // Not missing: not known, so nothing resting on it may be stored.
  if (resolved.kind == Kind::Unknown) {
    return make_err(CacheError::io(fs::path(text), errno_code(resolved.error)));
  }
  if (resolved.kind == Kind::Missing) {
    if (read != nullptr && read->found != Found::Absent) {
      return stamp_vanished(std::move(text), *read);
    }
    return DependencyStamp{std::move(text), DependencyKind::Missing, {}};
  }
  // Where it leads now, with what the read found there: the bytes read where a regular file
  // is, the listing where a folder is. No regular file then and now is stamped as it is (a
  // folder by its listing); anything else as read, which only that state stamps as again.
  if (read != nullptr && !(read->found == Found::NotRegular && !resolved.is_regular)) {
    const bool there = (read->found == Found::Bytes && resolved.is_regular) ||
                       (read->found == Found::Listed && resolved.is_directory);
    DependencyStamp out = stamp_as_read(std::move(text), *read);
    if (there && !resolved.as_written) {
      out.digest = util::sha256_hex(resolved.path + '\0' + out.digest);
    }
    return out;
  }
  // The canonical location, inside the root: no link remains on it.
  auto stamp = stamp_target(resolved, std::move(text),
                            resolved.path == scope.root().canonical_root().native(),
                            std::move(located.listing), names);
  if (!stamp.ok()) return stamp;
  DependencyStamp out = std::move(stamp).value();
  // Reached through a link: where it leads is part of the stamp.
  if (!out.digest.empty() && !resolved.as_written) {
    out.digest = util::sha256_hex(resolved.path + '\0' + out.digest);
  }
  return out;
}

Result<DependencyStamp, CacheError> stamp_through(std::string_view path, const StampScope& scope,
                                                  FinalLink final_link,
                                                  util::ConfinedRoot::Memo* memo,
                                                  const ListedNames* names) {
  auto located = locate(path, scope, memo);
  if (!located.ok()) return make_err(std::move(located).error());
  return stamp_located(std::move(located).value(), scope, final_link, nullptr, names);
}

}  // namespace

Result<DependencyStamp, CacheError> stamp_path(const fs::path& path, const StampScope& scope,
                                               FinalLink final_link) {
  return stamp_through(path.native(), scope, final_link, nullptr, nullptr);
}

Result<std::vector<DependencyStamp>, CacheError> stamp_dependencies(
    const DependencyPathSet& paths, const StampScope& scope, const DependencyPathSet* followed,
    const FileReads* reads, const ListedNames* names) {
  // Asked of the members in order: both sets are in the same order, walked side by side.
  auto next_followed = followed != nullptr ? followed->begin() : paths.end();
  const auto final_link = [&](const std::string& path) {
    if (followed == nullptr) return FinalLink::Confined;
    if (followed == &paths) return FinalLink::Followed;
    return util::seek_path(next_followed, followed->end(), path) ? FinalLink::Followed
                                                                 : FinalLink::Confined;
  };
  // Asked in the members' order too: the reads of a deep tree's every folder, each looked up
  // from the top of the map, cost as much as the rest of the stamps.
  auto next_read = reads != nullptr ? reads->begin() : FileReads::const_iterator();
  const auto read_of = [&](const Result<Located, CacheError>& located) -> const FileRead* {
    if (reads == nullptr || !located.ok()) return nullptr;
    const auto path = [](const FileReads::value_type& read) -> const std::string& {
      return read.first;
    };
    const bool found = util::seek_path(next_read, reads->end(), located.value().text, path);
    return found ? &next_read->second : nullptr;
  };
  // The members of a set share their folders: each is looked up once, whatever the number of
  // paths below it.
  util::ConfinedRoot::Memo memo;
  std::vector<DependencyStamp> out;
  out.reserve(paths.size());
  // A project's literal paths run to hundreds, most of them missing files and a few folders to
  // list: a long set is stamped on the pool, a run of paths at a time once they are resolved
  // (a run bounds the folders held open for listing meanwhile), and the first failure in order
  // is the one returned.
  constexpr std::size_t kStampedApart = 16;
  constexpr std::size_t kRun = 256;
  if (paths.size() >= kStampedApart) {
    struct Member {
      FinalLink final_link;
      std::optional<Result<Located, CacheError>> located;
      const FileRead* read = nullptr;
    };
    std::vector<Member> members;
    members.reserve(std::min(paths.size(), kRun));
    auto next = paths.begin();
    while (next != paths.end()) {
      members.clear();
      for (; next != paths.end() && members.size() < kRun; ++next) {
        Member& member =
            members.emplace_back(Member{final_link(*next), locate(*next, scope, &memo)});
        member.read = read_of(*member.located);
      }
      auto stamps = util::parallel_map(std::span<Member>(members), [&](Member& member) {
        if (!member.located->ok()) {
          return std::optional<Result<DependencyStamp, CacheError>>(
              make_err(std::move(*member.located).error()));
        }
        return std::optional(stamp_located(std::move(*member.located).value(), scope,
                                           member.final_link, member.read, names));
      });
      for (auto& stamp : stamps) {
        if (!stamp->ok()) return make_err(std::move(*stamp).error());
        out.push_back(std::move(*stamp).value());
      }
    }
    return out;
  }
  for (const std::string& path : paths) {
    auto located = locate(path, scope, &memo);
    if (!located.ok()) return make_err(std::move(located).error());
    const FileRead* read = read_of(located);
    auto stamp = stamp_located(std::move(located).value(), scope, final_link(path), read, names);
    if (!stamp.ok()) return make_err(std::move(stamp).error());
    out.push_back(std::move(stamp).value());
  }
  return out;
}

Result<bool, CacheError> stamps_current(const std::vector<DependencyStamp>& stored,
                                        const StampScope& scope, const ListedNames* names) {
  util::ConfinedRoot::Memo memo;
  for (const DependencyStamp& old : stored) {
    auto now = stamp_through(
        old.path, scope,
        old.kind == DependencyKind::Linked ? FinalLink::Followed : FinalLink::Confined, &memo,
        names);
    if (!now.ok()) return make_err(std::move(now).error());
    if (now.value() != old) return false;
  }
  return true;
}

bool same_stamps(const std::vector<DependencyStamp>& a, const std::vector<DependencyStamp>& b) {
  return a == b;
}

std::string listing_json(std::vector<ListingEntry> entries) {
  std::sort(entries.begin(), entries.end(), [](const ListingEntry& a, const ListingEntry& b) {
    // By the names' little-endian bytes, then the flags.
    const std::size_t common = std::min(a.name.size(), b.name.size());
    for (std::size_t i = 0; i < common; ++i) {
      if (a.name[i] == b.name[i]) continue;
      const auto lo_a = a.name[i] & 0xFF, lo_b = b.name[i] & 0xFF;
      if (lo_a != lo_b) return lo_a < lo_b;
      return (a.name[i] >> 8) < (b.name[i] >> 8);
    }
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    return std::tie(a.is_file, a.is_dir, a.is_symlink) < std::tie(b.is_file, b.is_dir, b.is_symlink);
  });
  std::string out = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ',';
    out += "[[";
    for (std::size_t k = 0; k < entries[i].name.size(); ++k) {
      if (k > 0) out += ',';
      const auto unit = static_cast<unsigned>(entries[i].name[k]);
      out += std::to_string(unit & 0xFF);
      out += ',';
      out += std::to_string(unit >> 8);
    }
    out += "],";
    out += entries[i].is_file ? "true," : "false,";
    out += entries[i].is_dir ? "true," : "false,";
    out += entries[i].is_symlink ? "true]" : "false]";
  }
  out += ']';
  return out;
}

ListingEntry listing_entry(std::string_view name, bool is_dir, bool is_symlink) {
  ListingEntry out;
  out.name = utf16_name(name);
  out.is_dir = is_dir;
  out.is_symlink = is_symlink;
  out.is_file = !is_dir && !is_symlink;
  return out;
}

namespace {

// `util::to_lower` of a name, which for ASCII alone is ASCII's: most names are, and a folder of
// thousands is listed for every stamp of it.
std::string lowered(std::string_view name) {
  if (std::any_of(name.begin(), name.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return util::to_lower(name);
  }
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool listing_holds(std::string_view name, bool is_dir, const ListedNames* names) {
  if (names == nullptr) return true;
  if (is_dir && analysis::searched_for_config_files(name)) return true;
  if (analysis::read_for_config_settings(name)) return true;
  // The asset rules match names that are UTF-8 only.
  if (names->empty() || !util::is_valid_utf8(name)) return false;
  return names->contains(lowered(name));
}

std::string listing_digest(std::vector<ListingEntry> entries, bool in_root) {
  const std::u16string folder = utf16_name(kCacheFolderName);
  if (in_root && std::none_of(entries.begin(), entries.end(),
                              [&](const ListingEntry& e) { return e.name == folder; })) {
    entries.push_back(listing_entry(kCacheFolderName, true, false));
  }
  return util::sha256_hex(listing_json(std::move(entries)));
}

std::string manifest_to_json(const DependencyManifest& manifest) {
  std::string out = "{\"dependencies\":[";
  for (std::size_t i = 0; i < manifest.dependencies.size(); ++i) {
    const DependencyStamp& stamp = manifest.dependencies[i];
    if (i > 0) out += ',';
    out += "{\"path\":";
    util::json::write_string(out, stamp.path);
    out += ",\"kind\":";
    util::json::write_string(out, dependency_kind_name(stamp.kind));
    out += ",\"digest\":";
    util::json::write_string(out, stamp.digest);
    out += '}';
  }
  out += ']';
  if (manifest.names) {
    out += ",\"names\":[";
    bool first = true;
    for (const std::string& name : *manifest.names) {
      if (!first) out += ',';
      first = false;
      util::json::write_string(out, name);
    }
    out += ']';
  }
  out += '}';
  return out;
}

Result<DependencyManifest, util::json::Error> manifest_from_json(std::string_view text) {
  using util::json::FieldSpec;
  using util::json::RecordSpec;
  static constexpr std::array<FieldSpec, 2> kManifestFields{
      FieldSpec{"dependencies"}, FieldSpec{"names", util::json::Presence::Optional}};
  static constexpr std::array<FieldSpec, 3> kStampFields{FieldSpec{"path"}, FieldSpec{"kind"},
                                                         FieldSpec{"digest"}};
  const RecordSpec manifest_spec{"struct DependencyManifest", kManifestFields};
  const RecordSpec stamp_spec{"struct DependencyStamp", kStampFields};
  DependencyManifest manifest;
  util::json::Reader reader(text);
  auto read_stamp = [&]() {
    DependencyStamp stamp;
    const bool ok = reader.read_record(stamp_spec, [&](std::size_t field) {
      switch (field) {
        case 0: return reader.read_string(stamp.path);
        case 1: {
          std::size_t index = 0;
          if (!reader.read_unit_enum(kKindNames, index)) return false;
          stamp.kind = static_cast<DependencyKind>(index);
          return true;
        }
        default: return reader.read_string(stamp.digest);
      }
    });
    if (ok) manifest.dependencies.push_back(std::move(stamp));
    return ok;
  };
  const auto read_name = [&]() {
    std::string name;
    if (!reader.read_string(name)) return false;
    manifest.names->insert(std::move(name));
    return true;
  };
  const bool ok = reader.read_record(manifest_spec, [&](std::size_t field) {
    if (field == 0) return reader.read_seq(read_stamp);
    manifest.names.emplace();
    return reader.read_seq(read_name);
  });
  if (!ok || !reader.finish()) return make_err(reader.take_error());
  return manifest;
}

}  // namespace vesk::cache
