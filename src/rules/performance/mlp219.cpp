#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "cost/durations.hpp"
#include "cost/estimator.hpp"
#include "cost/thresholds.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/renderer_cost.hpp"
#include "rules/performance/updater_waste.hpp"
#include "rules/scene_questions.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::performance {
namespace {

using semantic::heap::AllocationSite;
using semantic::heap::Num;

// An updater that stays registered through enough plays for long enough.
struct LongUpdater {
  AllocationSite registration;
  std::vector<AllocationSite> plays;  // the calls of the plays it runs through
  Num seconds;                        // their summed durations
  Num frames;                         // their summed frames over the active profiles
};
struct Part {
  std::string scene;  // the scene's class name
  std::vector<LongUpdater> updaters;
};
Part scene_part(const SceneContext& alone);
std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts);

constexpr std::string_view kCapabilities[] = {"lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP219",
    .title = "Updater's estimated lifetime spans many subsequent plays",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_in_parts<Part, scene_part, report>,
};

// A shorter live span is not worth the advice.
constexpr double kMinLiveSeconds = 5.0;
constexpr std::size_t kMinCoveredPlays = 3;

constexpr std::string_view kExplanation =
    "A registered updater is invoked every rendered frame while its host is in the scene family, "
    "and it keeps the host in Cairo's moving scope (DESIGN 3.3 / 3.4). Static analysis cannot "
    "prove when the effect stops being needed, so this reports the estimated live span only — not "
    "that the updater is unused.";

using semantic::heap::ObjectId;
using semantic::heap::Presence;
using semantic::heap::TriState;
using semantic::interpreter::PlayRecord;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::SceneEffect;
using semantic::interpreter::StateSnapshot;
using semantic::interpreter::UpdaterRegistration;

// What the registrations of one scene look up: the writes to each host's updater list and each
// registration, by their index among the scene's events, and the snapshot in force at each play,
// found once.
struct SceneLookups {
  const SceneAnalysis& scene;
  std::map<ObjectId, std::vector<std::size_t>> updater_writes;  // by canonical host, in order
  std::vector<std::size_t> registered_at;                       // by registration
  std::vector<std::optional<const StateSnapshot*>> snapshots;   // by play, once looked up

  explicit SceneLookups(const SceneAnalysis& analysed)
      : scene(analysed), snapshots(analysed.plays.size()) {
    for (const auto& [i, event, mutate] : scene_questions::events_of<SceneEffect::Mutate>(scene)) {
      if (mutate->kind != semantic::summaries::MutationKind::Updaters) continue;
      updater_writes[scene.final_heap.canonical_id(mutate->object)].push_back(i);
    }
    // Each registration records one event at its site, in the order of the registrations.
    std::map<AllocationSite, std::vector<std::size_t>> at_site;
    for (const auto& [i, event, registered] :
         scene_questions::events_of<SceneEffect::RegisterUpdater>(scene))
      at_site[event->site].push_back(i);
    std::map<AllocationSite, std::size_t> taken;
    registered_at.reserve(scene.updaters.size());
    for (const UpdaterRegistration& registration : scene.updaters) {
      const auto found = at_site.find(registration.site);
      const std::size_t n = taken[registration.site]++;
      registered_at.push_back(found != at_site.end() && n < found->second.size()
                                  ? found->second[n]
                                  : 0);
    }
  }

  const StateSnapshot* snapshot(std::size_t play) {
    if (!snapshots[play]) snapshots[play] = renderer_cost::snapshot_at_play(scene, scene.plays[play]);
    return *snapshots[play];
  }

  // The index of the first write to the host's updater list that runs after the registration, if
  // any: the run's order, not the file's, since a helper defined later may run first.
  std::optional<std::size_t> stop_event(const UpdaterRegistration& registration,
                                        const ObjectId& host) const {
    const auto writes = updater_writes.find(host);
    if (writes == updater_writes.end()) return std::nullopt;
    const std::size_t from = registered_at[&registration - scene.updaters.data()];
    const auto after = std::upper_bound(writes->second.begin(), writes->second.end(), from);
    if (after == writes->second.end()) return std::nullopt;
    return *after;
  }
};

// The most the plays after a registration can last together: per file, the plays that may
// count (on every path, rendering frames) by start, with the proven lower ends of their
// durations summed from each on. Where even all of them fall short of the gate, the plays one
// registration covers do too, and its walk over the later plays, which makes the rule's cost
// grow with the square of a scene of many updaters, is not needed.
class GateBound {
 public:
  explicit GateBound(const SceneAnalysis& scene) {
    for (const PlayRecord& play : scene.plays) {
      if (!scene_questions::renders_frames(play)) continue;
      // A negative lower end only lowers a sum it is in: the bound leaves it out.
      const double lower = std::max(
          0.0,
          cost::bound_ends(cost::lasting_seconds(play, play.recorded_duration)).lower.value_or(0));
      files_[play.site.file].push_back({play.site.start, lower});
    }
    for (auto& [file, plays] : files_) {
      std::sort(plays.begin(), plays.end(),
                [](const Entry& a, const Entry& b) { return a.start < b.start; });
      for (std::size_t i = plays.size() - 1; i-- > 0;) plays[i].seconds += plays[i + 1].seconds;
    }
  }

  // Whether the plays after the registration in its file may reach the gate together. The sums of
  // non-negative floats in two orders differ by far less than the margin.
  bool may_pass(const AllocationSite& registration) const {
    const auto found = files_.find(registration.file);
    if (found == files_.end()) return false;
    const auto& plays = found->second;
    const auto from = std::lower_bound(
        plays.begin(), plays.end(), registration.end,
        [](const Entry& e, std::uint32_t end) { return e.start < end; });
    if (static_cast<std::size_t>(plays.end() - from) < kMinCoveredPlays) return false;
    return from->seconds >= kMinLiveSeconds * (1 - 1e-9);
  }

 private:
  struct Entry {
    std::uint32_t start;
    double seconds;
  };
  std::unordered_map<source::FileId, std::vector<Entry>> files_;
};

// The plays the updater runs through with its host in the family and not animated, as the
// snapshot in force at each play gives the host (looked up once a play for all the scene's
// registrations); none when one of them leaves the host's state unknown, since a finding lists
// every play its updater runs through. MLP220 asks the same of each play over the play's own
// heap, and skips a play that leaves the path unknown: it needs only a lower end of the span.
std::optional<std::vector<const PlayRecord*>> covered_plays(
    SceneLookups& lookups, const UpdaterRegistration& registration, const ObjectId& host) {
  const SceneAnalysis& scene = lookups.scene;
  const auto stop = lookups.stop_event(registration, host);
  std::vector<const PlayRecord*> out;
  for (std::size_t p = 0; p < scene.plays.size(); ++p) {
    const PlayRecord& play = scene.plays[p];
    if (play.site.file != registration.site.file || play.site.start < registration.site.end ||
        !scene_questions::renders_frames(play)) {
      continue;
    }
    // A play recorded after the write runs after it; one a loop may run again may run after a
    // write later in the loop too.
    if (stop && play.events_before > *stop) break;
    if (stop && play.repetitions != Num::exact_int(1)) continue;
    const auto* snapshot = lookups.snapshot(p);
    if (snapshot == nullptr) return std::nullopt;
    const auto runs = scene_questions::updates_through(play, snapshot->heap, scene.final_heap, host);
    if (!runs) return std::nullopt;
    if (*runs) out.push_back(&play);
  }
  return out;
}

Part scene_part(const SceneContext& alone) {
  const SceneAnalysis& scene = alone.scene();
  Part out{.scene = scene.class_name, .updaters = {}};
  // Each finding lists every play its updater runs through, and all carry the rule's
  // confidence: a run that drops them builds none.
  if (scene.mro_incomplete || !alone.reports(kMetadata.minimum_confidence)) return out;
  const auto& profiles = alone.config.active_profiles;
  std::optional<SceneLookups> lookups;
  std::optional<GateBound> bound;
  for (const UpdaterRegistration& registration : scene.updaters) {
    // An updater whose body may take it off (`m.clear_updaters()`) may stop at its first run.
    if (registration.certainty != Presence::Present || !registration.target ||
        registration.facts.changes_updaters == TriState::Yes)
      continue;
    if (!bound) bound.emplace(scene);
    if (!bound->may_pass(registration.site)) continue;
    const ObjectId host = scene.final_heap.canonical_id(*registration.target);
    if (!lookups) lookups.emplace(scene);
    const auto plays = covered_plays(*lookups, registration, host);
    if (!plays || plays->size() < kMinCoveredPlays) continue;
    std::vector<Num> durations;
    std::vector<Num> frames;
    for (const PlayRecord* play : *plays) {
      durations.push_back(cost::lasting_seconds(*play, play->recorded_duration));
      frames.push_back(cost::frames_over_profiles(durations.back(), profiles));
    }
    Num seconds = renderer_cost::summed_bounds(durations);
    const auto lower = cost::proven_lower_bound(seconds);
    if (!lower || !(*lower >= kMinLiveSeconds)) continue;
    LongUpdater& updater =
        out.updaters.emplace_back(LongUpdater{.registration = registration.site,
                                              .plays = {},
                                              .seconds = std::move(seconds),
                                              .frames = renderer_cost::summed_bounds(frames)});
    updater.plays.reserve(plays->size());
    for (const PlayRecord* play : *plays) updater.plays.push_back(play->site);
  }
  return out;
}

std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts) {
  std::vector<Diagnostic> out;
  for (const Part* part : parts) {
    for (const LongUpdater& updater : part->updaters) {
      util::json::Object gate;
      gate.insert_or_assign("min_live_seconds", kMinLiveSeconds);
      gate.insert_or_assign("min_covered_plays", kMinCoveredPlays);
      util::json::Object evidence;
      evidence.insert_or_assign("scene", part->scene);
      evidence.insert_or_assign("covered_plays", updater.plays.size());
      evidence.insert_or_assign("live_seconds", cost::bound_json(updater.seconds));
      evidence.insert_or_assign("live_frames", cost::bound_json(updater.frames));
      evidence.insert_or_assign("gate", std::move(gate));
      const AllocationSite& site = updater.registration;
      Diagnostic d = make_diagnostic(
          kMetadata, context, context.sources.file(site.file), site.start, site.end,
          fmt::format("This updater stays registered for an estimated {} ({} frames) across {} "
                      "subsequent plays. If the effect is only needed early, remove the updater "
                      "after the last play that needs it; if the whole span is intended, this is "
                      "the expected cost.",
                      cost::seconds_text(updater.seconds), cost::frames_text(updater.frames),
                      updater.plays.size()),
          std::string(kExplanation), std::move(evidence));
      d.related_locations = updater_waste::covered_play_locations(context, updater.plays);
      out.push_back(std::move(d));
    }
  }
  return out;
}

}  // namespace

const RuleMetadata& Mlp219::metadata() const { return kMetadata; }

}  // namespace vesk::rules::performance
