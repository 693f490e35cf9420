#pragma once

// Cache keys: the SHA-256 of a stream of length-prefixed fields covering everything a stored
// result was computed from, apart from asset files (which the stamps cover).

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "cache/error.hpp"
#include "util/hash.hpp"
#include "util/result.hpp"

namespace vesk::config {
struct Config;
}
namespace vesk::knowledge {
struct KnowledgeProfile;
}

namespace vesk::cache {

using CacheKey = util::Sha256Digest;

// One input file: its path and the bytes read for it before the analysis.
struct FileEntry {
  const std::filesystem::path* path;
  std::string_view bytes;
};

class CacheKeyHasher {
 public:
  CacheKeyHasher() = default;
  // A hasher that continues from what `prefix` was fed.
  static CacheKeyHasher continuing(const CacheKeyHasher& prefix) {
    return CacheKeyHasher(prefix.hasher_.copy());
  }
  // The byte length as 8 little-endian bytes, then the bytes.
  void field(std::string_view bytes);
  void field_u32(std::uint32_t value);
  void field_u64(std::uint64_t value);
  // The entry count, then per entry its display path and its bytes.
  void file_contents(const std::filesystem::path& root, std::span<const FileEntry> files);
  // One entry of file_contents, for a caller that fed the count itself.
  void file_entry(const std::filesystem::path& root, const FileEntry& entry);
  // The same, for a caller that holds the file's display path.
  void file_entry(std::string_view display_path, std::string_view bytes);
  CacheKey finish() { return hasher_.finish(); }

 private:
  explicit CacheKeyHasher(util::Sha256 hasher) : hasher_(std::move(hasher)) {}
  util::Sha256 hasher_;
};

inline constexpr std::string_view kWholeProjectKind = "whole-project";
inline constexpr std::string_view kComponentKind = "dependency-component";

// Namespace, kind, format version, tool version, semantic build hash, configuration and
// knowledge profile. Fails only when the configuration cannot be written as JSON.
Result<Unit, CacheError> hash_common_key_fields(CacheKeyHasher& hasher, std::string_view kind,
                                                const config::Config& config,
                                                const knowledge::KnowledgeProfile& profile);

Result<CacheKey, CacheError> project_key(const std::filesystem::path& root,
                                         const config::Config& config,
                                         const knowledge::KnowledgeProfile& profile,
                                         std::span<const FileEntry> files);

// The names of all input files, then the contents of the component's members.
Result<CacheKey, CacheError> component_key(const std::filesystem::path& root,
                                           const config::Config& config,
                                           const knowledge::KnowledgeProfile& profile,
                                           std::span<const std::filesystem::path> all_inputs,
                                           std::span<const FileEntry> members);

// The keys of one run: the fields every key of a kind shares (and, for components, the names of
// all input files) are hashed once, and each key continues from there.
class RunKeys {
 public:
  static Result<RunKeys, CacheError> make(const std::filesystem::path& root,
                                          const config::Config& config,
                                          const knowledge::KnowledgeProfile& profile,
                                          std::span<const std::filesystem::path> all_inputs);
  // The same from the display paths of all input files, in input order.
  static Result<RunKeys, CacheError> make(const std::filesystem::path& root,
                                          const config::Config& config,
                                          const knowledge::KnowledgeProfile& profile,
                                          std::span<const std::string> input_names);
  CacheKey project_key(std::span<const FileEntry> files) const;
  CacheKey component_key(std::span<const FileEntry> members) const;
  // project_key for a caller that holds one file at a time: feed `count` entries in input
  // order with file_entry, then finish.
  CacheKeyHasher project_hasher(std::size_t count) const;
  const std::filesystem::path& root() const { return root_; }

 private:
  RunKeys(std::filesystem::path root, CacheKeyHasher project, CacheKeyHasher component)
      : root_(std::move(root)), project_(std::move(project)), component_(std::move(component)) {}

  std::filesystem::path root_;
  CacheKeyHasher project_;
  CacheKeyHasher component_;
};

}  // namespace vesk::cache
