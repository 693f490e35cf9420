#pragma once

// The static facts v0 document of one analyzed project: its identity values (build,
// configuration and manifest hashes, the snapshot ID), its sections, and the index from the
// analysis' identities to the document's entity IDs.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "static_facts/context.hpp"
#include "util/build_hash.hpp"

namespace vesk::application {
struct ProjectAnalysis;
}

namespace vesk::static_facts {

struct StaticFactsInput {
  const source::SourceManager& sources;
  const std::vector<RawSourceSnapshot>& raw_sources;
  const config::Config& config;
  const knowledge::KnowledgeProfile& knowledge_profile;
  const application::ProjectAnalysis& analysis;
  // The program's build fingerprint; tests pin it.
  std::string_view build_fingerprint = util::semantic_build_hash();
};

struct StaticFacts {
  std::string json;  // pretty, one final line feed
  json::Value document;
  // By scene ID: two scene classes may share a qualified name.
  std::map<std::string, std::string> scene_ids;  // qualified name -> scene ID (the later wins)
  std::map<semantic::heap::AllocationSite, std::string> scene_ids_by_site;  // class statement
  std::map<std::pair<std::string, std::size_t>, std::string> play_ids;  // (scene ID, position)
  std::map<std::pair<std::string, ObjectId>, std::string> object_ids;   // (scene ID, object)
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

// The document value from its context.
json::Value static_facts_object(const StaticFactsContext& context);

StaticFacts build_static_facts(const StaticFactsInput& input);

}  // namespace vesk::static_facts
