#pragma once

// What the asset checks found on disk while they ran: each path they looked up, each folder they
// listed and each asset file they read, by the file whose literal path they judged. A cached run
// stores a result only where the stamps it stores say the same of those paths: a check that
// looked while a folder was away for a moment judged a state that neither stamp pass saw.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source/file_id.hpp"
#include "util/confined_path.hpp"

namespace vesk::analysis {

struct AssetLookup {
  enum class Found : std::uint8_t {
    Missing,
    File,       // a regular file
    Directory,
    Other,      // something else that exists
    Outside,    // leads out of the root
    Unknown,    // the look-up failed for a reason of its own
    Bytes,      // a file read: `digest` holds its bytes' SHA-256
    Listed,     // a folder listed: `entries`
    Unlisted,   // a folder that could not be listed
  };
  struct Entry {
    std::string name;
    bool folder = false;
    bool link = false;
  };
  using Entries = std::vector<Entry>;
  source::FileId file = 0;
  std::string_view path;  // as looked up
  Found found = Found::Missing;
  std::string_view digest;
  const Entries* entries = nullptr;
};

// Shared by the checks of one run, which may record at once. The records are kept in a few
// large blocks: thousands of small ones, made on the workers and freed on the run's thread,
// cost the allocator more than the checks' own look-ups.
class AssetLookups {
 public:
  void add(source::FileId file, std::string_view path, AssetLookup::Found found,
           std::string_view digest = {}, std::shared_ptr<const AssetLookup::Entries> entries = {});
  // A look-up's outcome.
  void add(source::FileId file, std::string_view path,
           const util::ConfinedRoot::Resolved& resolved);
  // Every record, in the order made; valid while nothing is added.
  std::vector<AssetLookup> lookups() const;

 private:
  struct Record {
    source::FileId file;
    std::uint32_t path_size;
    std::uint32_t digest_size;
    AssetLookup::Found found;
    std::uint32_t entries;  // Listed: the index in `listings_`
  };
  mutable std::mutex mutex_;
  std::vector<Record> records_;
  std::string texts_;  // each record's path then digest
  std::vector<std::shared_ptr<const AssetLookup::Entries>> listings_;
};

// The entries of a folder, each with the type its listing gives (links not followed), as far as
// it could be read (`complete` says whether to the end); none when it cannot be opened.
struct FolderEntries {
  AssetLookup::Entries entries;
  bool complete = true;
};
std::optional<FolderEntries> list_entries(const std::string& folder);

}  // namespace vesk::analysis
