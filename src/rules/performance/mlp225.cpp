/*
 * Explains, per play, which local-fork fast paths stay closed and what closes them. `scene_part`
 * audits one scene and records the plays that are blocked or fall back to serial rendering, once
 * per profile and path. `report` then merges those records by scene name, path and play ordinal,
 * gathers the profiles of each group, and has `explain_blockers` write one diagnostic per group.
 * The scenes share a single auditor, built on first use. Without fork capabilities both steps
 * return empty results.
 */
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "cost/fork.hpp"
#include "knowledge/symbol_entry.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/performance/performance.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::performance {
namespace {

using cost::fork::FastPath;
using cost::fork::PlayFastPath;
using Status = cost::fork::PlayFastPathStatus::Kind;

// One play that a path the configuration turns on loses, under one Cairo profile.
struct PlayLoss {
  FastPath path = FastPath::ForkPerPlay;
  std::string profile;
  // A copy, because the audit result it comes from is local to `scene_part` while the record is
  // read later in `report`.
  PlayFastPath play;
};
// A scene's losses in the audit's order: profile by profile, path by path, play by play.
struct Part {
  std::string scene;
  std::vector<PlayLoss> losses;
};
Part scene_part(const SceneContext& alone);
std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts);

constexpr std::string_view kCapabilities[] = {"cost-report", "local-fork-overlay"};
constexpr RuleMetadata kMetadata{
    .id = "MLP225",
    .title = "Cost-report-only explanation of features that block local-fork fast paths",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Info,
    .default_enabled = false,
    .status = RuleStatus::Implemented,
    .checks = check_in_parts<Part, scene_part, report>,
};

// One play's loss on one path: the first entry met for it, and the Cairo profiles in which the
// play is blocked or stuck behind a serial play there.
struct ForkLoss {
  PlayFastPath entry;
  std::vector<std::string> profiles;
};
// Scene name (bytewise), path, play ordinal.
using ForkLossKey = std::tuple<std::string, FastPath, std::uint64_t>;

// Lists the name of each hit in order; repeated features are kept.
util::json::Array blocker_names(const std::vector<cost::fork::BlockerHit>& hits) {
  util::json::Array out;
  for (const auto& hit : hits) out.emplace_back(util::enum_name(hit.feature));
  return out;
}

// The explanation of one loss: which path stays closed for the play and which written features
// close it. It explains a cost; it never says the feature is wrong.
Diagnostic explain_blockers(const FactsContext& context, const ForkLossKey& key,
                            const ForkLoss& loss) {
  const auto& [scene, path, ordinal] = key;
  const PlayFastPath& entry = loss.entry;
  const cost::fork::LocationFormatter location = cost::fork::format_location(context.sources);
  util::json::Object evidence;
  evidence.insert_or_assign("fast_path", util::enum_name(path));
  evidence.insert_or_assign("scene", scene);
  evidence.insert_or_assign("play_ordinal", ordinal);
  std::vector<RelatedLocation> related;
  // In a serial fallback the cause lies in an earlier play, so the evidence names the opened
  // parent encoder as the sole blocker and points to that play.
  if (entry.status.kind == Status::SerialFallback) {
    util::json::Array blockers;
    blockers.emplace_back(util::enum_name(knowledge::ForkBlocker::ParentEncoderOpened));
    evidence.insert_or_assign("blockers", std::move(blockers));
    // This ordinal is the earlier play's, not the one in the key. If play 5 is stuck behind play
    // 2, `play_ordinal` is 5 and `first_serial_play` is 2.
    evidence.insert_or_assign("first_serial_play", entry.status.ordinal);
    const auto& earlier = entry.status.site;
    related.push_back(RelatedLocation::from_range(
        context, earlier.file, earlier.start, earlier.end,
        fmt::format("first serially rendered play ({}); a rendered serial play opens the parent "
                    "encoder",
                    util::enum_name(entry.status.feature))));
  } else {
    // Only `Blocked` can reach this branch, since `scene_part` keeps no other status besides the
    // serial fallback.
    evidence.insert_or_assign("blockers", blocker_names(entry.status.hits));
    for (const auto& hit : entry.status.hits) {
      // A hit with no source position still appears in the `blockers` evidence; it only gets no
      // related location.
      if (!hit.site) continue;
      related.push_back(RelatedLocation::from_range(context, hit.site->file, hit.site->start,
                                                    hit.site->end, hit.reason));
    }
  }
  std::string explanation =
      "This is a causal cost explanation, not a defect report: the named feature can be correct "
      "expression, and removing it would change the scene's meaning. The report only states "
      "which fast path the current fork keeps closed for this play and why.";
  // Calibration text is optional for a path, and the sentence is left out when there is none.
  if (const auto calibration = cost::fork::calibration_evidence(path))
    explanation += fmt::format(" Calibration evidence: {}.", *calibration);
  std::string message = fmt::format("{}: play #{} of {}: {}", util::enum_name(path), ordinal, scene,
                                    cost::fork::describe_play_status(path, entry, location));
  // The profiles are given explicitly, because they are those in which this play loses the path
  // and not simply the active ones.
  Diagnostic finding = make_diagnostic_explicit(
      kMetadata, context.sources.file(entry.site.file), entry.site.start, entry.site.end,
      kMetadata.minimum_confidence, std::move(message), std::move(explanation),
      std::move(evidence), loss.profiles, std::nullopt);
  finding.related_locations = std::move(related);
  return finding;
}

Part scene_part(const SceneContext& alone) {
  if (alone.queries().fork_capabilities() == nullptr) return {};
  // The slot is reached through the context and shared with other scenes; the pointer must be set
  // before this step runs.
  CheckContext::ForkAuditorSlot& slot = *alone.fork_auditor;
  // Scenes may reach this point concurrently: one caller builds the auditor and the others wait
  // until it is ready. If construction throws, the flag stays unset and a later call tries again.
  std::call_once(slot.once, [&] {
    slot.auditor = std::make_shared<const cost::fork::FastPathAuditor>(
        alone.queries(), alone.config.active_profiles);
  });
  const auto audit = slot.auditor->audit(alone.scene());
  // A scene that yields no audit contributes an empty part, so it adds nothing to the report.
  if (!audit) return {};
  Part out{audit->scene, {}};
  for (const cost::fork::FastPathAudit& per_profile : audit->audits) {
    for (const FastPath path :
         {FastPath::ForkPerPlay, FastPath::StaticLayers, FastPath::PackedInterpolation}) {
      const cost::fork::FastPathVerdict& verdict = per_profile.verdict(path);
      // A path the configuration does not turn on loses nothing.
      if (verdict.kind != cost::fork::FastPathVerdict::Kind::Audited) continue;
      for (const PlayFastPath& play : verdict.plays) {
        // Plays with a different status have not lost the path and are skipped.
        if (play.status.kind != Status::Blocked && play.status.kind != Status::SerialFallback)
          continue;
        out.losses.push_back(PlayLoss{path, per_profile.profile, play});
      }
    }
  }
  return out;
}

std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts) {
  std::vector<Diagnostic> out;
  if (context.queries().fork_capabilities() == nullptr) return out;
  std::map<ForkLossKey, ForkLoss> losses;
  for (const Part* part : parts) {
    for (const PlayLoss& loss : part->losses) {
      // `try_emplace` leaves an existing group alone, so the entry first met supplies the status,
      // blockers and location shown. A play blocked under two profiles gives one finding that
      // lists both, with the first profile's entry as its detail.
      auto [it, created] = losses.try_emplace(ForkLossKey{part->scene, loss.path, loss.play.ordinal},
                                              ForkLoss{loss.play, {}});
      auto& profiles = it->second.profiles;
      // Scenes of one name share their groups; each profile is named once.
      if (std::find(profiles.begin(), profiles.end(), loss.profile) == profiles.end())
        profiles.push_back(loss.profile);
    }
  }
  for (const auto& [key, loss] : losses) out.push_back(explain_blockers(context, key, loss));
  return out;
}

}  // namespace

const RuleMetadata& Mlp225::metadata() const { return kMetadata; }

}  // namespace vesk::rules::performance
