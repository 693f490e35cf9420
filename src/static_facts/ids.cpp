/*
 * Turns bytes and JSON values into SHA-256 texts and builds entity IDs on top of them. JSON values
 * are first written with sorted keys, so two values that differ only in member order get the same
 * digest. The hashes of the source files go into one map, which is built once from the aligned
 * lists and then read through hashes_of.
 */
#include "static_facts/ids.hpp"

#include "source/source_file.hpp"
#include "util/hash.hpp"
#include "util/invariant.hpp"

namespace vesk::static_facts {

std::string tagged_content_hash(std::string_view bytes) { return util::sha256_text(bytes); }

std::string compact_text(const json::Value& value) {
  return json::to_compact(value, json::KeyOrder::Sorted);
}

std::string json_digest_hex(const json::Value& value) {
  return util::sha256_hex(compact_text(value));
}

std::string tagged_json_hash(const json::Value& value) {
  return tagged_content_hash(compact_text(value));
}

std::string entity_id(std::string_view kind, json::Array parts) {
  json::Array preimage;
  preimage.reserve(parts.size() + 2);
  preimage.emplace_back(kVersionTag);
  preimage.emplace_back(kind);
  for (json::Value& part : parts) preimage.push_back(std::move(part));
  std::string id(kind);
  id += ":sf0:";
  id += json_digest_hex(json::Value(std::move(preimage)));
  return id;
}

FileContentHashes file_content_hashes(const source::SourceManager& sources,
                                      const std::vector<RawSourceSnapshot>& raw_sources) {
  // The loop below indexes raw_sources by file_id, so the lists must match in length and file IDs
  // must be positions in them.
  VESK_ASSERT(sources.files.size() == raw_sources.size(),
              "raw source snapshot must align with SourceManager");
  FileContentHashes hashes;
  for (const source::SourceFile& file : sources.files) {
    hashes.insert_or_assign(file.file_id, FileHashes{raw_sources[file.file_id].raw_content_hash,
                                                     tagged_content_hash(file.text)});
  }
  return hashes;
}

const FileHashes& hashes_of(const FileContentHashes& hashes, source::FileId file) {
  const auto it = hashes.find(file);
  // The result refers into the map, so the map must outlive it.
  VESK_ASSERT(it != hashes.end(), "no entry found for key");
  return it->second;
}

}  // namespace vesk::static_facts
