#include "analysis/asset_lookups.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

namespace vesk::analysis {

void AssetLookups::add(AssetLookup lookup) {
  const std::lock_guard lock(mutex_);
  lookups_.push_back(std::move(lookup));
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
  add(AssetLookup{file, std::string(path), found, {}, nullptr});
}

std::vector<AssetLookup> AssetLookups::take() {
  const std::lock_guard lock(mutex_);
  return std::exchange(lookups_, {});
}

std::optional<FolderEntries> list_entries(const std::string& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return std::nullopt;
  FolderEntries out;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      out.complete = errno == 0;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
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
