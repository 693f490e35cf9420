#pragma once

// The static facts v0 document of one analyzed project: its identity values (build,
// configuration and manifest hashes, the snapshot ID), its sections, and the index from the
// analysis' identities to the document's entity IDs.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "static_facts/context.hpp"
#include "util/build_hash.hpp"
#include "util/result.hpp"
#include "util/text_stream.hpp"

namespace vesk::analysis {
struct ProjectAnalysis;
}

namespace vesk::static_facts {

struct StaticFactsInput {
  const source::SourceManager& sources;
  const std::vector<RawSourceSnapshot>& raw_sources;
  const config::Config& config;
  const knowledge::KnowledgeProfile& knowledge_profile;
  const analysis::ProjectAnalysis& analysis;
  // The program's build fingerprint; tests pin it.
  std::string_view build_fingerprint = util::semantic_build_hash();
  // The memory the risk and frontier tables may hold before spilling; tests lower it.
  std::size_t table_budget = EntityTable::kDefaultBudget;
};

// What a change report quotes of a scene, play or object record.
struct EntitySummary {
  json::Value anchor;          // the definition, call or allocation anchor
  std::string qualified_name;  // of a scene
  std::string scene_id;        // of a play or an object
};

enum class FactsDetail : std::uint8_t {
  Document,  // the whole document value, with the identities and summaries below
  Summary,   // the identities and summaries alone: the document is null
};

struct StaticFacts {
  json::Value document;
  std::string snapshot_id;
  std::string semantic_build_hash;
  std::string semantic_config_hash;
  std::string source_manifest_hash;
  json::Value knowledge_profile;  // the document's "knowledge_profile" member
  // By entity ID, the first record of an ID in the document's list order.
  std::map<std::string, EntitySummary, std::less<>> scenes;
  std::map<std::string, EntitySummary, std::less<>> plays;
  std::map<std::string, EntitySummary, std::less<>> objects;
  // By scene ID: two scene classes may share a qualified name.
  std::map<std::string, std::string> scene_ids;  // qualified name -> scene ID (the later wins)
  std::map<semantic::heap::AllocationSite, std::string> scene_ids_by_site;  // class statement
  std::map<std::pair<std::string, std::size_t>, std::string> play_ids;      // (scene ID, position)
  std::map<std::pair<std::string, ObjectId>, std::string> object_ids;       // (scene ID, object)
  // The project index's shadowed modules, for the qualified names a change report shows.
  frontend::TextMap<std::string> shadowed_modules;
};

// "sha256:" and the build fingerprint (lower-cased), or the hash of a fingerprint that is not
// 64 hexadecimal digits.
std::string semantic_build_hash(std::string_view fingerprint);
std::string semantic_config_hash(const config::Config& config);
// [path, raw hash, encoding, byte-order mark, decoded hash] per file, in path order.
json::Array manifest_entries(const source::SourceManager& sources, const FileContentHashes& hashes);
std::string snapshot_id(std::string_view build_hash, const config::Config& config,
                        std::string_view config_hash, const knowledge::KnowledgeProfile& profile,
                        const json::Array& manifest);

PlayReasonTable play_reason_table(const source::SourceManager& sources,
                                  const frontend::names::NameResolution& names,
                                  const std::vector<SceneAnalysis>& scenes,
                                  const std::vector<SceneEntityIds>& ids);

// Why a document could not be made: its risk or frontier table went to a temporary file that
// could not be read back.
inline constexpr std::string_view kUnreadableSpill =
    "cannot read back the static facts held in a temporary file";

// The document value from its context: the written text, read back. Nothing when a spilled
// table could not be read back.
std::optional<json::Value> static_facts_object(const StaticFactsContext& context,
                                               std::size_t budget = EntityTable::kDefaultBudget);

// The error is `kUnreadableSpill`.
Result<StaticFacts, std::string> build_static_facts(const StaticFactsInput& input,
                                                    FactsDetail detail = FactsDetail::Document);

// The document's text (pretty, sorted keys, one final line feed) handed to `sink` as it is
// made: no record is kept, each is made again when its list is written. Returns false when the
// sink refused a piece or a spilled table could not be read back.
bool write_static_facts(const StaticFactsInput& input, util::TextSink sink);
// The same text, whole.
std::string static_facts_text(const StaticFactsInput& input);

}  // namespace vesk::static_facts
