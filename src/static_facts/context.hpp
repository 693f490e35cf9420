#pragma once

// What the document builders read: the identity values, the per-scene entity IDs, the sources
// with their hashes, the configuration, the profile, the analysis and the play reason table.

#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "frontend/index/project_index.hpp"
#include "frontend/names/resolution.hpp"
#include "knowledge/profile.hpp"
#include "static_facts/scene_ids.hpp"

namespace vesk::static_facts {

// The four play facts whose unknown form carries recorded reasons.
enum class PlayField : std::uint8_t {
  AnimationArgumentsComplete,
  Duration,
  ExecutionCertainty,
  Repetitions,
};

// Keyed by the scene's entity ID (not its name: two scene classes may share one).
struct PlayReasonKey {
  std::string scene_id;
  std::uint64_t ordinal = 0;
  PlayField field = PlayField::AnimationArgumentsComplete;
  auto operator<=>(const PlayReasonKey&) const = default;
};
using PlayReasonTable = std::map<PlayReasonKey, std::set<std::string>>;

struct StaticFactsContext {
  std::string semantic_build_hash;
  std::string semantic_config_hash;
  std::string source_manifest_hash;
  std::string snapshot_id;
  const std::vector<SceneEntityIds>& scene_ids;
  const source::SourceManager& sources;
  const FileContentHashes& hashes;
  const config::Config& config;
  const frontend::index::ProjectIndex& index;
  const knowledge::KnowledgeProfile& profile;
  const frontend::names::NameResolution& names;
  const std::vector<SceneAnalysis>& scenes;
  const std::vector<semantic::interpreter::InlineFallback>& inline_fallbacks;
  const PlayReasonTable& play_reasons;

  SourceContext source_context() const { return SourceContext{sources, hashes}; }
  json::Value anchor(const AllocationSite& site) const {
    return file_source_anchor(source_context(), site);
  }
  // Scene analyses and their IDs are paired by position, up to the shorter list.
  std::size_t scene_count() const { return std::min(scenes.size(), scene_ids.size()); }
};

}  // namespace vesk::static_facts
