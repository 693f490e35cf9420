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
  source::FileId file = 0;
  std::string path;  // as looked up
  Found found = Found::Missing;
  std::string digest;
  std::shared_ptr<const std::vector<Entry>> entries;
};

// Shared by the checks of one run, which may record at once.
class AssetLookups {
 public:
  void add(AssetLookup lookup);
  // A look-up's outcome.
  void add(source::FileId file, std::string_view path,
           const util::ConfinedRoot::Resolved& resolved);
  std::vector<AssetLookup> take();

 private:
  std::mutex mutex_;
  std::vector<AssetLookup> lookups_;
};

// The entries of a folder, each with the type its listing gives (links not followed), as far as
// it could be read (`complete` says whether to the end); none when it cannot be opened.
struct FolderEntries {
  std::vector<AssetLookup::Entry> entries;
  bool complete = true;
};
std::optional<FolderEntries> list_entries(const std::string& folder);

}  // namespace vesk::analysis
