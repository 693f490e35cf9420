/*
 * Derives the cache keys of whole projects and of components by feeding a hasher length-prefixed
 * fields in a fixed order. Both kinds start with the same common fields, apart from the kind's own
 * name; a component key then adds the names of all inputs before the contents of its members.
 * `RunKeys` hashes these prefixes once and continues from them for each key, so its feeding order
 * must stay the same as that of the free functions.
 */
#include "cache/keys.hpp"

#include <vector>

#include "config/config.hpp"
#include "knowledge/profile.hpp"
#include "source/display_path.hpp"
#include "util/build_hash.hpp"
#include "util/json.hpp"
#include "util/version.hpp"

namespace vesk::cache {

namespace {

constexpr std::string_view kNamespace = "vesk/project-analysis-cache";
// Part of every key, so raising it makes all earlier keys unreachable.
constexpr std::uint32_t kKeyFormatVersion = 1;

// Writes the lowest byte first whatever the machine's byte order: 258 with width 4 gives 02 01 00
// 00. `out` must have room for `width` bytes.
void little_endian(std::uint64_t value, std::size_t width, char* out) {
  for (std::size_t i = 0; i < width; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

// The length prefix keeps neighbouring fields apart: without it "ab", "c" and "a", "bc" would feed
// the same bytes.
void CacheKeyHasher::field(std::string_view bytes) {
  char length[8];
  little_endian(bytes.size(), 8, length);
  hasher_.update(std::string_view(length, 8));
  hasher_.update(bytes);
}

// The number goes through `field`, so it carries a length of 4 and differs from the same value fed
// by `field_u64`, which carries 8.
void CacheKeyHasher::field_u32(std::uint32_t value) {
  char bytes[4];
  little_endian(value, 4, bytes);
  field(std::string_view(bytes, 4));
}

void CacheKeyHasher::field_u64(std::uint64_t value) {
  char bytes[8];
  little_endian(value, 8, bytes);
  field(std::string_view(bytes, 8));
}

void CacheKeyHasher::file_contents(const std::filesystem::path& root,
                                   std::span<const FileEntry> files) {
  // The count comes first, so the end of the file list is fixed before any entry is read.
  // `RunKeys::project_hasher` feeds the same count itself.
  field_u64(files.size());
  for (const FileEntry& entry : files) file_entry(root, entry);
}

// `entry.path` is dereferenced unchecked and must not be null.
void CacheKeyHasher::file_entry(const std::filesystem::path& root, const FileEntry& entry) {
  file_entry(source::byte_display_path(root, *entry.path), entry.bytes);
}

void CacheKeyHasher::file_entry(std::string_view display_path, std::string_view bytes) {
  field(display_path);
  field(bytes);
}

namespace {

struct CommonTexts {
  std::string config_json;
  std::string profile_json;
};

// Serialises the configuration and the profile once, so that `RunKeys::make` can feed the same
// texts to two hashers. Only the configuration can fail here, and its error becomes a Json error.
Result<CommonTexts, CacheError> common_texts(const config::Config& config,
                                             const knowledge::KnowledgeProfile& profile) {
  CommonTexts out;
  util::json::Writer writer(out.config_json);
  auto written = config.to_semantic_json(writer);
  if (!written.ok()) return make_err(CacheError::json(std::move(written).error()));
  profile.serialize(out.profile_json);
  return out;
}

// The tool version and the semantic build hash are in the key, so results stored by a build that
// differs in either are not found. Changing the order of these fields changes every key.
void feed_common(CacheKeyHasher& hasher, std::string_view kind, const CommonTexts& texts) {
  hasher.field(kNamespace);
  hasher.field(kind);
  hasher.field_u32(kKeyFormatVersion);
  hasher.field(util::tool_version());
  hasher.field(util::semantic_build_hash());
  hasher.field(texts.config_json);
  hasher.field(texts.profile_json);
}

// Names are fed in the order given, so the same inputs in another order give another key.
void feed_input_names(CacheKeyHasher& hasher, std::span<const std::string> input_names) {
  hasher.field_u64(input_names.size());
  for (const std::string& name : input_names) hasher.field(name);
}

// Files are keyed by their names' own bytes: two names that are not UTF-8 can share a display
// path.
std::vector<std::string> display_paths(const std::filesystem::path& root,
                                       std::span<const std::filesystem::path> paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& path : paths) out.push_back(source::byte_display_path(root, path));
  return out;
}

}  // namespace

// Nothing is fed to `hasher` when this fails, since the texts are made first.
Result<Unit, CacheError> hash_common_key_fields(CacheKeyHasher& hasher, std::string_view kind,
                                                const config::Config& config,
                                                const knowledge::KnowledgeProfile& profile) {
  auto texts = common_texts(config, profile);
  if (!texts.ok()) return make_err(std::move(texts).error());
  feed_common(hasher, kind, texts.value());
  return Unit{};
}

Result<CacheKey, CacheError> project_key(const std::filesystem::path& root,
                                         const config::Config& config,
                                         const knowledge::KnowledgeProfile& profile,
                                         std::span<const FileEntry> files) {
  CacheKeyHasher hasher;
  auto common = hash_common_key_fields(hasher, kWholeProjectKind, config, profile);
  if (!common.ok()) return make_err(std::move(common).error());
  hasher.file_contents(root, files);
  return hasher.finish();
}

// A component's key depends on the names of all inputs but only on its members' contents: adding
// or renaming a file anywhere changes it, while editing a file outside the component does not.
Result<CacheKey, CacheError> component_key(const std::filesystem::path& root,
                                           const config::Config& config,
                                           const knowledge::KnowledgeProfile& profile,
                                           std::span<const std::filesystem::path> all_inputs,
                                           std::span<const FileEntry> members) {
  CacheKeyHasher hasher;
  auto common = hash_common_key_fields(hasher, kComponentKind, config, profile);
  if (!common.ok()) return make_err(std::move(common).error());
  feed_input_names(hasher, display_paths(root, all_inputs));
  hasher.file_contents(root, members);
  return hasher.finish();
}

Result<RunKeys, CacheError> RunKeys::make(const std::filesystem::path& root,
                                          const config::Config& config,
                                          const knowledge::KnowledgeProfile& profile,
                                          std::span<const std::filesystem::path> all_inputs) {
  return make(root, config, profile, display_paths(root, all_inputs));
}

// `input_names` must be what `display_paths` gives for the inputs, in the same order, for the keys
// to equal those of the free `component_key`.
Result<RunKeys, CacheError> RunKeys::make(const std::filesystem::path& root,
                                          const config::Config& config,
                                          const knowledge::KnowledgeProfile& profile,
                                          std::span<const std::string> input_names) {
  auto texts = common_texts(config, profile);
  if (!texts.ok()) return make_err(std::move(texts).error());
  CacheKeyHasher project;
  feed_common(project, kWholeProjectKind, texts.value());
  CacheKeyHasher component;
  feed_common(component, kComponentKind, texts.value());
  feed_input_names(component, input_names);
  // Both hashers are kept unfinished; each later key continues from one of them.
  return RunKeys(root, std::move(project), std::move(component));
}

CacheKey RunKeys::project_key(std::span<const FileEntry> files) const {
  auto hasher = CacheKeyHasher::continuing(project_);
  hasher.file_contents(root_, files);
  return hasher.finish();
}

// For callers that feed the files one at a time: exactly `count` calls of `file_entry` must
// follow, in the order `project_key` would take them, for the finished key to equal its result.
CacheKeyHasher RunKeys::project_hasher(std::size_t count) const {
  auto hasher = CacheKeyHasher::continuing(project_);
  hasher.field_u64(count);
  return hasher;
}

// The input names are already in `component_`, so only the members' count, paths and contents are
// hashed for each component.
CacheKey RunKeys::component_key(std::span<const FileEntry> members) const {
  auto hasher = CacheKeyHasher::continuing(component_);
  hasher.file_contents(root_, members);
  return hasher.finish();
}

}  // namespace vesk::cache
