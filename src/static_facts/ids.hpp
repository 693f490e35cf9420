#pragma once

// Content hashes and entity IDs of the static facts: "sha256:" and 64 lower-case hexadecimal
// digits for bytes and JSON values, "{kind}:sf0:" and a digest for entities. Every ID digests a
// versioned preimage array, so the same project state gives the same IDs in every run.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "source/file_id.hpp"
#include "util/json.hpp"

namespace vesk::source {
struct SourceManager;
}

namespace vesk::static_facts {

namespace json = util::json;

inline constexpr std::string_view kVersionTag = "static-facts-v0";

// "sha256:" and the digest of exactly these bytes.
std::string tagged_content_hash(std::string_view bytes);
// The compact text with object members in byte order of their keys: what every digest and the
// canonical JSON order read.
std::string compact_text(const json::Value& value);
// The 64 hexadecimal digits of the digest of the value's compact text.
std::string json_digest_hex(const json::Value& value);
// "sha256:" and json_digest_hex.
std::string tagged_json_hash(const json::Value& value);
// kind, ":sf0:" and the digest of ["static-facts-v0", kind, parts...].
std::string entity_id(std::string_view kind, json::Array parts);

// The raw bytes of one file as the snapshot keeps them: at most one byte beyond the source size
// limit (enough to refuse the file), and the content hash of every byte on disk.
struct RawSourceSnapshot {
  std::string bytes;
  std::string raw_content_hash;
};

struct FileHashes {
  std::string raw_content_hash;
  std::string decoded_utf8_hash;
};
using FileContentHashes = std::map<source::FileId, FileHashes>;

// Both hashes of every file, in FileId order; the raw and the loaded lists must align.
FileContentHashes file_content_hashes(const source::SourceManager& sources,
                                      const std::vector<RawSourceSnapshot>& raw_sources);
// The entry of a file; a file without one is a broken invariant.
const FileHashes& hashes_of(const FileContentHashes& hashes, source::FileId file);

}  // namespace vesk::static_facts
