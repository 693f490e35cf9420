#pragma once

// The change impact v0 document: what differs between two analyzed states of a project (files
// by raw bytes, definitions by fingerprint), and the scenes, plays and objects each side's
// dependency graph connects to those changes, with the shortest path to each and the places
// where the graph could not be followed.

#include <string>
#include <vector>

#include "semantic/dependency/graph.hpp"
#include "static_facts/document.hpp"
#include "util/json.hpp"
#include "util/text_stream.hpp"

namespace vesk::source {
struct SourceManager;
}

namespace vesk::change_impact {

namespace json = util::json;

// What one side of the comparison reads of its snapshot; borrowed for the call.
struct SnapshotParts {
  const source::SourceManager& sources;
  const std::vector<static_facts::RawSourceSnapshot>& raw_sources;
  const semantic::dependency::DependencyGraph& graph;
  const static_facts::StaticFacts& facts;
};

struct ChangeImpact {
  std::string text;  // pretty, one final line feed
  json::Value value;
};

// Writes the document (pretty, sorted keys, one final line feed) to `sink` as it is made; the
// reason paths are held as references into a few shared texts, not as JSON. Returns false when
// the sink refused a piece.
bool write_change_impact(const SnapshotParts& base, const SnapshotParts& target,
                         util::TextSink sink);
// The whole text and its value.
ChangeImpact build_change_impact(const SnapshotParts& base, const SnapshotParts& target);

// "sha256:" and the digest of ["change-impact-v0", "definition", kind, display path, source
// text]: neither the name nor the position in the file enters it.
std::string definition_fingerprint(const source::SourceManager& sources,
                                   const semantic::dependency::DefinitionNode& definition);

}  // namespace vesk::change_impact
