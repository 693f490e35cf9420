#pragma once

// Patch candidates: one edit of one file's decoded text, with the preconditions the command
// checks again before it applies it, and an ID derived from exactly what the edit does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source/file_id.hpp"
#include "static_facts/ids.hpp"
#include "util/json.hpp"

namespace vesk::source {
struct SourceFile;
}

namespace vesk::source_bridge {

namespace json = util::json;

struct PatchEdit {
  std::string path;              // display path
  std::string raw_content_hash;  // of the file's bytes as read
  std::string original_text;     // empty for an insertion, or a range off character boundaries
  std::string replacement;
  std::uint64_t start = 0;  // byte offsets into the decoded text
  std::uint64_t end = 0;
  bool operator==(const PatchEdit&) const = default;
};

struct PatchCandidate {
  std::string id;  // "patch:sb0:" and 64 lower-case hexadecimal digits
  std::vector<PatchEdit> edits;
  std::string_view confidence;  // "high" or "medium"
};

// What resolution found: candidates, or one rejection in `unknowns`.
struct ResolutionOutcome {
  std::vector<PatchCandidate> candidates;
  json::Array unknowns;
};

// Whether `offset` is 0, the text's length, or the offset of a byte that starts a character.
bool on_char_boundary(std::string_view text, std::uint64_t offset);

PatchCandidate patch_candidate(const std::vector<static_facts::RawSourceSnapshot>& raw_sources,
                               const source::SourceFile& file, std::uint64_t start,
                               std::uint64_t end, std::string_view replacement, bool high);

// One high-confidence candidate.
ResolutionOutcome single_candidate(const std::vector<static_facts::RawSourceSnapshot>& raw_sources,
                                   const source::SourceFile& file, std::uint64_t start,
                                   std::uint64_t end, std::string_view replacement);

// {"reasons": [{"anchor"?, "kind": code}]} as the only unknown.
ResolutionOutcome reject(std::string_view code, std::optional<json::Value> anchor = std::nullopt);

}  // namespace vesk::source_bridge
