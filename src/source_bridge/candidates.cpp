/*
 * Builds patch candidates and rejections for the resolution step. A candidate's id is a SHA-256
 * over its single edit, so equal edits against equal file bytes get equal ids across runs. Both
 * outcome builders fill just one side of the result, leaving the other empty.
 */
#include "source_bridge/candidates.hpp"

#include "source/source_file.hpp"
#include "util/hash.hpp"
#include "util/invariant.hpp"

namespace vesk::source_bridge {

// Bytes 0x80 to 0xBF continue a UTF-8 character. In "éa" (C3 A9 61) offsets 0, 2 and 3 pass while
// 1 fails. The length tests come first so that the index stays in range.
bool on_char_boundary(std::string_view text, std::uint64_t offset) {
  if (offset > text.size()) return false;
  if (offset == text.size()) return true;
  const auto byte = static_cast<unsigned char>(text[offset]);
  return byte < 0x80 || byte > 0xBF;
}

PatchCandidate patch_candidate(const std::vector<static_facts::RawSourceSnapshot>& raw_sources,
                               const source::SourceFile& file, std::uint64_t start,
                               std::uint64_t end, std::string_view replacement, bool high) {
  // The file id is used directly as an index below, so the snapshots must be in file id order.
  VESK_ASSERT(file.file_id < raw_sources.size(), "raw source snapshot must align with SourceManager");
  PatchEdit edit;
  // Checking the order first keeps end - start from wrapping around.
  if (start <= end && on_char_boundary(file.text, start) && on_char_boundary(file.text, end)) {
    edit.original_text = file.text.substr(start, end - start);
  }
  edit.path = file.display_path;
  edit.raw_content_hash = raw_sources[file.file_id].raw_content_hash;
  edit.replacement = std::string(replacement);
  edit.start = start;
  edit.end = end;
  std::string preimage;
  // Writing the fields as a JSON array keeps their borders distinct, so "a", "bc" and "ab", "c"
  // hash differently. Confidence is left out, so it doesn't affect the id. Changing the tag, the
  // fields or their order changes the ids.
  json::write_compact(preimage, json::Value(json::Array{"source-bridge-v0", edit.path,
                                                        edit.raw_content_hash, edit.start,
                                                        edit.end, edit.original_text,
                                                        edit.replacement}));
  PatchCandidate candidate;
  candidate.id = "patch:sb0:" + util::sha256_hex(preimage);
  // The move empties the edit's strings, so it has to follow the hashing.
  candidate.edits.push_back(std::move(edit));
  candidate.confidence = high ? "high" : "medium";
  return candidate;
}

ResolutionOutcome single_candidate(const std::vector<static_facts::RawSourceSnapshot>& raw_sources,
                                   const source::SourceFile& file, std::uint64_t start,
                                   std::uint64_t end, std::string_view replacement) {
  ResolutionOutcome out;
  out.candidates.push_back(patch_candidate(raw_sources, file, start, end, replacement, true));
  return out;
}

ResolutionOutcome reject(std::string_view code, std::optional<json::Value> anchor) {
  json::Object reason;
  // Without an anchor the key is left out, not set to null.
  if (anchor) reason.insert_or_assign("anchor", std::move(*anchor));
  reason.insert_or_assign("kind", std::string(code));
  json::Object unknown;
  unknown.insert_or_assign("reasons", json::Array{json::Value(std::move(reason))});
  ResolutionOutcome out;
  out.unknowns.push_back(json::Value(std::move(unknown)));
  return out;
}

}  // namespace vesk::source_bridge
