#pragma once

// A validated request resolved against one analyzed snapshot: the target found in its static
// facts, the file confirmed by its raw content hash, and the call, argument or insertion point
// turned into patch candidates; or the first condition that does not hold, as one rejection.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "source_bridge/candidates.hpp"
#include "source_bridge/request.hpp"

namespace vesk::source {
struct SourceManager;
}
namespace vesk::frontend::names {
struct NameResolution;
}
namespace vesk::semantic::interpreter {
struct SceneAnalysis;
}
namespace vesk::static_facts {
struct StaticFacts;
}

namespace vesk::source_bridge {

// What the bridge reads of one analyzed project state; borrowed for the call.
struct BridgeSnapshot {
  const source::SourceManager& sources;
  const std::vector<static_facts::RawSourceSnapshot>& raw_sources;
  const frontend::names::NameResolution& names;
  const std::vector<semantic::interpreter::SceneAnalysis>& scenes;
  const static_facts::StaticFacts& facts;
};

// At most this many existing shift calls become candidates; the others are reported unknown.
inline constexpr std::size_t kMaxShiftCandidates = 64;

ResolutionOutcome resolve_request(const BridgeSnapshot& snapshot, const PatchRequest& request);

// The first scene, play or object record (searched in that order) with this "id".
struct FoundEntity {
  std::string_view kind;
  const json::Value* record = nullptr;
};
std::optional<FoundEntity> find_entity(const json::Value& document, std::string_view id);

// "utf8_byte_range" start and end, both non-negative JSON integers.
std::optional<std::pair<std::uint64_t, std::uint64_t>> anchor_byte_range(const json::Value& anchor);

}  // namespace vesk::source_bridge
