/*
 * Collects what concurrent checks found on disk, packed under one mutex: fixed-size records hold
 * lengths, one shared string holds the texts, and folder listings are shared by pointer. Reading
 * back walks the records in order to cut that string up again, so both must grow in step. A
 * separate function lists one folder without touching this state.
 */
#include "analysis/asset_lookups.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace vesk::analysis {

void AssetLookups::add(source::FileId file, std::string_view path, AssetLookup::Found found,
                       std::string_view digest,
                       std::shared_ptr<const AssetLookup::Entries> entries) {
  const std::lock_guard lock(mutex_);
  std::uint32_t listing = 0;
  // A Listed record must come with entries, since lookups() indexes `listings_` for it unchecked;
  // other kinds keep an unused 0.
  if (entries) {
    // A folder's listing is recorded for every literal that looks into it: kept once.
    const auto found = std::find(listings_.rbegin(), listings_.rend(), entries);
    // Pointers are compared, not contents. With three listings and a match on the last, the
    // distance is 3 and the index 2; with no match, 0 - 1 wraps and is replaced below.
    listing = static_cast<std::uint32_t>(listings_.rend() - found) - 1;
    if (found == listings_.rend()) {
      listing = static_cast<std::uint32_t>(listings_.size());
      listings_.push_back(std::move(entries));
    }
  }
  records_.push_back({file, static_cast<std::uint32_t>(path.size()),
                      static_cast<std::uint32_t>(digest.size()), found, listing});
  texts_ += path;
  texts_ += digest;
}

void AssetLookups::add(source::FileId file, std::string_view path,
                       const util::ConfinedRoot::Resolved& resolved) {
  using Kind = util::ConfinedRoot::Resolved::Kind;
  using Found = AssetLookup::Found;
  Found found = Found::Unknown;
  switch (resolved.kind) {
    case Kind::Existing:
      found = resolved.is_directory ? Found::Directory
              : resolved.is_regular ? Found::File
                                    : Found::Other;
      break;
    case Kind::Missing: found = Found::Missing; break;
    case Kind::Outside: found = Found::Outside; break;
    case Kind::Unknown: break;
  }
  // The mutex is not recursive, so it is left to this overload to lock.
  add(file, path, found);
}

std::vector<AssetLookup> AssetLookups::lookups() const {
  const std::lock_guard lock(mutex_);
  std::vector<AssetLookup> out;
  out.reserve(records_.size());
  std::size_t at = 0;
  const std::string_view texts(texts_);
  // Offsets are running sums: a path of 5 and a digest of 64 put the next path at 69.
  for (const Record& record : records_) {
    const std::string_view path = texts.substr(at, record.path_size);
    at += record.path_size;
    const std::string_view digest = texts.substr(at, record.digest_size);
    at += record.digest_size;
    const AssetLookup::Entries* entries =
        record.found == AssetLookup::Found::Listed ? listings_[record.entries].get() : nullptr;
    out.push_back({record.file, path, record.found, digest, entries});
  }
  return out;
}

std::optional<FolderEntries> list_entries(const std::string& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return std::nullopt;
  FolderEntries out;
  while (true) {
    // readdir returns null both at the end and on failure; only errno, cleared first, tells them
    // apart.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      out.complete = errno == 0;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    // Some filesystems give no type in the listing, so the entry itself is asked.
    if (type == DT_UNKNOWN) {
      struct stat info {};
      // Gone meanwhile: still a name the listing gave, of no type known.
      if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        out.complete = false;
      }
      type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
    }
    out.entries.push_back({std::string(name), type == DT_DIR, type == DT_LNK});
  }
  ::closedir(listing);
  return out;
}

}  // namespace vesk::analysis
