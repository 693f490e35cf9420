#pragma once

// The local fork's three Cairo fast paths (fork-per-play, static layers, packed interpolation):
// for every scene, Cairo render profile and play, whether each path is undeclared, not
// requested, or audited, and for an audited path whether the play is eligible, blocked (by
// which features, written where), stuck behind an earlier serial play, not applicable, or not
// decidable statically. Without the profile's fork capabilities the audit is empty.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "knowledge/fork.hpp"
#include "semantic/heap/values.hpp"
#include "util/enum_names.hpp"

namespace vesk::source {
struct SourceManager;
}
namespace vesk::frontend {
class ProjectQueries;
}
namespace vesk::semantic::interpreter {
struct SceneAnalysis;
}

namespace vesk::cost::fork {

using knowledge::ForkBlocker;
using semantic::heap::AllocationSite;

enum class FastPath : std::uint8_t { ForkPerPlay, StaticLayers, PackedInterpolation };
VESK_ENUM_NAMES(FastPath, "fork-per-play", "static layers", "packed interpolation")

struct BlockerHit {
  ForkBlocker feature = ForkBlocker::ParentEncoderOpened;
  std::optional<AllocationSite> site;
  std::string reason;
  bool operator==(const BlockerHit&) const = default;
};

struct UnprovenBlocker {
  ForkBlocker feature = ForkBlocker::ParentEncoderOpened;
  std::string reason;
  bool operator==(const UnprovenBlocker&) const = default;
};

struct PlayBlockers {
  std::vector<BlockerHit> hits;
  std::vector<UnprovenBlocker> unproven;
};

struct PlayFastPathStatus {
  enum class Kind : std::uint8_t { Eligible, Blocked, SerialFallback, NotApplicable, NotAuditable };
  Kind kind = Kind::Eligible;
  std::vector<BlockerHit> hits;  // Blocked
  // SerialFallback: the earlier play that rendered serially and the feature that made it so.
  ForkBlocker feature = ForkBlocker::ParentEncoderOpened;
  std::uint64_t ordinal = 0;
  AllocationSite site;
  std::string reason;  // NotApplicable, NotAuditable
  bool operator==(const PlayFastPathStatus&) const = default;
};

struct PlayFastPath {
  PlayFastPathStatus status;
  std::uint64_t ordinal = 0;  // 1-based among the scene's plays and waits
  AllocationSite site;
  bool operator==(const PlayFastPath&) const = default;
};

struct FastPathVerdict {
  enum class Kind : std::uint8_t { Undeclared, NotRequested, Audited };
  Kind kind = Kind::Undeclared;
  std::string reason;               // NotRequested
  std::vector<PlayFastPath> plays;  // Audited
  bool operator==(const FastPathVerdict&) const = default;
};

struct FastPathAudit {
  FastPathVerdict fork_per_play;
  FastPathVerdict static_layers;
  FastPathVerdict packed_interpolation;
  std::string profile;
  std::uint32_t cairo_fork_workers = 0;
  bool cairo_static_layers = false;
  const FastPathVerdict& verdict(FastPath path) const;
  bool operator==(const FastPathAudit&) const = default;
};

struct SceneFastPaths {
  std::string scene;
  std::vector<FastPathAudit> audits;  // one per Cairo profile, in configured order
  bool operator==(const SceneFastPaths&) const = default;
};

// (file, byte offset) -> "path:line:column".
using LocationFormatter = std::function<std::string(source::FileId, std::uint32_t)>;
LocationFormatter format_location(const source::SourceManager& sources);

// The audit of one scene at a time; what the whole project decides (whether foreground
// registrations stay) is read once. Scenes may be audited on several threads at once.
class FastPathAuditor {
 public:
  // The fork's capabilities are the queries'.
  FastPathAuditor(const frontend::ProjectQueries& queries,
                  std::span<const config::RenderProfile> active_profiles);
  // None without the profile's fork capabilities or without a Cairo profile.
  std::optional<SceneFastPaths> audit(const semantic::interpreter::SceneAnalysis& scene) const;

 private:
  const frontend::ProjectQueries& queries_;
  const knowledge::ForkCapabilities* fork_;  // null: the profile describes no fork
  std::span<const config::RenderProfile> active_profiles_;
  bool foreground_stable_ = true;
};

std::string blocker_text(const BlockerHit& hit, const LocationFormatter& location);
std::string describe_play_status(FastPath path, const PlayFastPath& play,
                                 const LocationFormatter& location);

// The calibration sentence the report and the fork explanation cite; none for static layers.
std::optional<std::string_view> calibration_evidence(FastPath path);

}  // namespace vesk::cost::fork
