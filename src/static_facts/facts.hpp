#pragma once

// The small JSON forms the whole document is made of: source anchors, reason objects, known
// and unknown facts, numbers, the anchor identity that enters entity IDs, and the two tables
// keyed by entity ID (renderer risks, coverage frontiers).

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "semantic/heap/values.hpp"
#include "semantic/summaries/animation.hpp"
#include "semantic/summaries/facts.hpp"
#include "static_facts/ids.hpp"
#include "static_facts/table.hpp"

namespace vesk::static_facts {

using semantic::heap::AllocationSite;
using semantic::heap::Cardinality;
using semantic::heap::Num;
using semantic::heap::Presence;
using semantic::heap::TriState;
using IdList = std::vector<std::string>;

// One member of an object being built; the value is moved out when the object is made.
struct Field {
  std::string_view key;
  mutable json::Value value;
};
// An object from its members, their values moved rather than copied.
json::Value object(std::initializer_list<Field> fields);

// What an anchor is written from: the projection's sources and their content hashes.
struct SourceContext {
  const source::SourceManager& sources;
  const FileContentHashes& hashes;
};

// {"path", "raw_content_hash", "encoding", "byte_order_mark", "utf8_byte_range",
// "unicode_span"} of a site, its offsets clamped to the decoded text.
json::Value file_source_anchor(const SourceContext& context, const AllocationSite& site);
// The same, hashing the raw bytes again (for callers outside one projection).
json::Value source_anchor(const source::SourceManager& sources,
                          const std::vector<RawSourceSnapshot>& raw_sources,
                          const AllocationSite& site);
// The empty range at byte 0 of a file.
AllocationSite file_start(source::FileId file);
// The ten elements by which an anchor enters entity IDs; null for what is missing.
json::Value anchor_identity(const json::Value& anchor);

// {"kind", "anchor"?, "related_entity_ids"? (a sorted set), "detail"?}.
json::Value unknown_reason(std::string_view kind, std::optional<json::Value> anchor,
                           std::optional<IdList> related, std::optional<std::string> detail);
// {"status": "unknown", "reasons": [one reason]}.
json::Value unknown_fact(std::string_view kind, std::optional<json::Value> anchor, IdList related);
// One reason per code, in order, each with the anchor and IDs.
json::Value unknown_fact_for_kinds(const std::vector<std::string>& codes,
                                   const std::optional<json::Value>& anchor,
                                   const std::optional<IdList>& related);
json::Value known_yes_no(bool yes);
json::Value known_presence(bool present);
json::Value tri_state_fact(TriState value, std::string_view code, const json::Value& anchor,
                           IdList related);
json::Value presence_fact(Presence value, const json::Value& anchor, IdList related);
// A tri-state read as a presence: No absent, Yes present, Maybe unknown.
json::Value presence_fact(TriState value, const json::Value& anchor, IdList related);
json::Value kind_set_fact(const semantic::summaries::KindSet& kinds, const json::Value& anchor,
                          const std::string& owner_id);
json::Value num_fact(const Num& value, const std::vector<std::string>& codes,
                     const std::optional<json::Value>& anchor,
                     const std::optional<IdList>& related);
// {"status": "unknown", "candidates": sorted set, "reasons": [one reason]}; `candidates_key`
// names the list ("candidates", or "candidate_object_ids" for render orders).
json::Value unknown_with_candidates(IdList candidates, std::string_view kind,
                                    std::optional<json::Value> anchor,
                                    std::optional<IdList> related,
                                    std::optional<std::string> detail = std::nullopt,
                                    std::string_view candidates_key = "candidates");
json::Value unknown_with_entries(json::Array entries, std::string_view kind,
                                 std::optional<json::Value> anchor, std::optional<IdList> related);
// {"status": "unknown", "known_channels": names as given, "reasons": [one reason]}.
json::Value unknown_write_channels(IdList known_channels, std::string_view kind,
                                   std::optional<json::Value> anchor,
                                   std::optional<IdList> related);
// {"status": "known", key: texts as given}.
json::Value known_list(std::string_view key, const IdList& values);

// "singleton", "many" or "maybe-many".
std::string_view cardinality_word(Cardinality cardinality);
std::string_view repetitions_word(const Num& repetitions);
// "points", "style", "opacity", "membership", "camera-state".
std::string_view channel_name(semantic::summaries::Channel channel);

// ---- tables keyed by entity ID

// Inserts the risk unless its ID (snapshot, kind, anchor identity, related IDs) is there; the
// table keeps the first record of an ID.
void add_risk(EntityTable& risks, const std::string& snapshot_id, std::string_view kind,
              std::string_view certainty, json::Value anchor, IdList related,
              const IdList& applicable_profiles);
// The ID of a frontier; `related` sorted and without duplicates.
std::string frontier_id(const std::string& snapshot_id, std::string_view kind,
                        const json::Value* anchor, const IdList& related);
// Inserts the frontier, or merges its reasons into the one with the same ID.
void add_frontier(EntityTable& frontiers, const std::string& snapshot_id, std::string_view kind,
                  std::optional<json::Value> anchor, IdList related, json::Array reasons);
// The frontier kind of a reason code.
std::string_view frontier_reason_name(const std::string* code);

}  // namespace vesk::static_facts
