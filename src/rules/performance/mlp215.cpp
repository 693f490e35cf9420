/*
 * Finds updaters whose body provably does nothing and reports what they still cost: waits they
 * alone make dynamic, and plays whose moving scope their host joins. scene_part works on one
 * scene: it keeps the no-op registrations, then lets moving_scopes and dynamicized_waits append to
 * one result slot per registration. report later turns the slots that were kept into diagnostics.
 * A registration's index in `noop` ties the steps together: Registrations stores it and the result
 * vector is addressed by it, so these must stay parallel.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cost/durations.hpp"
#include "cost/estimator.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/performance/display_order.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/renderer_cost.hpp"
#include "rules/performance/updater_waste.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::performance {
namespace {

// The no-op updaters of one scene that widen something, in registration order.
struct Part {
  struct ScopePlay {
    semantic::heap::AllocationSite site;
    std::optional<std::string> position;  // the host's place in the display list, when proven
  };
  // Reaches a Part only when at least one of its two lists has an entry, so report has something
  // to say about each.
  struct Updater {
    semantic::heap::AllocationSite site;  // the registration
    std::vector<static_wait::Wait> waits;  // those it alone makes dynamic
    std::vector<ScopePlay> scope;         // the plays it makes its host move in
  };
  std::string scene;  // the scene's class name
  std::vector<Updater> updaters;
};
// Declared ahead because kMetadata takes both functions as template arguments.
Part scene_part(const SceneContext& alone);
std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts);

constexpr std::string_view kCapabilities[] = {"lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP215",
    .title = "Provably no-op updater widens dynamic waits or the play moving scope",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_in_parts<Part, scene_part, report>,
};

constexpr std::string_view kExplanation =
    "A registered updater costs per-frame work even when its body does nothing: a dt-parameter or "
    "Scene updater makes waits dynamic (DESIGN 3.3), and any family updater makes its host a "
    "moving member of Cairo's per-frame re-raster scope (scene.py get_moving_mobjects). A "
    "one-argument no-op updater does not dynamicize a plain wait, so only the moving-scope channel "
    "is ever attributed to one.";

using semantic::heap::TriState;
using semantic::interpreter::PlayRecord;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::UpdaterRegistration;

using semantic::heap::Heap;
using semantic::heap::ObjectId;

// The no-op registrations of a scene by what they are registered on, so that each play or wait
// asks only for those of the host it found: the scene's work follows what it reports, not
// registrations times plays.
class Registrations {
 public:
  // Files a registration once, under its target when it has one and otherwise under the updater
  // itself. Indexes arrive in increasing order from scene_part, so those under one key stay in
  // registration order.
  void add(std::size_t index, const UpdaterRegistration& registration) {
    if (registration.target) {
      by_target_[*registration.target].push_back(index);
    } else {
      by_updater_[registration.updater].push_back(index);
    }
  }
  // Scene-level registrations are never found by `on`, so moving_scopes has nothing to look for
  // when this is false.
  bool any_target() const { return !by_target_.empty(); }

  // The registrations whose target `heap` takes for `host`.
  template <class F>
  void on(const Heap& heap, const ObjectId& host, F&& f) const {
    // Each candidate is resolved again before its indexes are handed out. A key equal to `host` is
    // still rejected if the heap has merged that object into another one.
    const auto take = [&](const ObjectId& target, const std::vector<std::size_t>& indexes) {
      if (heap.canonical_id(target) != host) return;
      for (const std::size_t index : indexes) f(index);
    };
    // The direct hit is taken here, and both loops below skip the host's own key so that its
    // registrations are not visited twice.
    if (const auto exact = by_target_.find(host); exact != by_target_.end())
      take(exact->first, exact->second);
    // With no merges, no other target can resolve to the host, and the exact lookup was enough.
    if (heap.redirects.empty()) return;
    // A target merged into the host: through the fewer of the heap's merges and the targets.
    if (heap.redirects.size() < by_target_.size()) {
      // With 2 merges and 50 targets this costs 2 map lookups instead of 50 resolutions. `into` is
      // not compared with the host: `take` asks for the target's canonical id, which decides the
      // match.
      for (const auto& [merged, into] : heap.redirects) {
        if (merged == host) continue;
        if (const auto found = by_target_.find(merged); found != by_target_.end())
          take(found->first, found->second);
      }
    } else {
      // The other way round, with few targets and many merges, each target is resolved directly.
      for (const auto& [target, indexes] : by_target_) {
        if (target != host) take(target, indexes);
      }
    }
  }

  // The scene-level registrations of `updater`.
  const std::vector<std::size_t>* of_scene(const semantic::summaries::UpdaterFact& updater) const {
    const auto found = by_updater_.find(updater);
    // Null means that no no-op registration has this updater. Otherwise the pointer refers to the
    // map's own list, so it must not outlive this object.
    return found == by_updater_.end() ? nullptr : &found->second;
  }

 private:
  std::map<ObjectId, std::vector<std::size_t>> by_target_;
  std::map<semantic::summaries::UpdaterFact, std::vector<std::size_t>> by_updater_;
};

// Whether the registration comes before the call in the same file.
bool before(const UpdaterRegistration& registration, const PlayRecord& play) {
  // The two may touch: a registration ending at offset 40 comes before a play starting at 40, but
  // not before one starting at 39. Offsets of different files cannot be compared, so such a pair
  // counts as not before.
  return play.site.file == registration.site.file && play.site.start >= registration.site.end;
}

// The plays of which each updater makes its host a certain moving member, appended in play order.
void moving_scopes(const SceneAnalysis& scene, std::span<const UpdaterRegistration* const> noop,
                   const Registrations& registrations, std::vector<Part::Updater>& out) {
  if (!registrations.any_target()) return;
  semantic::heap::PlayDisplays displays(scene);
  // The last play each registration was found at: a host listed twice counts at its first entry.
  std::vector<std::size_t> found_at(noop.size(), SIZE_MAX);
  for (std::size_t p = 0; p < scene.plays.size(); ++p) {
    const PlayRecord& play = scene.plays[p];
    // Waits are in scene.plays as well and belong to dynamicized_waits. A play that is not certain
    // to run is left out, since the finding claims a proven cost.
    if (play.kind != semantic::summaries::PlayKind::Play ||
        play.certainty != semantic::heap::Presence::Present) {
      continue;
    }
    const auto display = display_order::play_display(displays, play);
    const auto* snapshot = renderer_cost::snapshot_at_play(scene, play);
    // The display split names the moving members and the snapshot's heap resolves them to hosts;
    // without either one the play adds nothing.
    if (!display || snapshot == nullptr) continue;
    // The index must be one known, non-negative integer before it is cast to unsigned below, where
    // -1 would become a huge index. The tests run in this order because each relies on the one
    // before.
    const auto& first = display->split.first_moving_index;
    const bool first_exact = first && first->is_exact() && first->scalar().is_int() &&
                             first->scalar().int_value() >= 0;
    // The outer optional says whether the text was asked for, the inner one whether there is any.
    // An empty answer is thus remembered too and not computed again for the next mover.
    std::optional<std::optional<std::string>> first_text;  // taken when first asked
    // A member that moves for another cause, or only perhaps, is not charged to an updater.
    for (const auto& mover : display->split.moving_members) {
      if (mover.cause != semantic::heap::MovingCause::UpdaterBearing ||
          mover.certainty != TriState::Yes) {
        continue;
      }
      registrations.on(snapshot->heap, mover.object, [&](std::size_t index) {
        // The play's index is the mark, so 0 is a real value and the marks start at SIZE_MAX. A
        // registration placed after the play in the source, or in another file, is not held
        // responsible for it.
        if (found_at[index] == p || !before(*noop[index], play)) return;
        found_at[index] = p;
        std::optional<std::string> position;
        // The text describes the first moving member only. With a first index of 2, a host at 2
        // gets the text, while a host at 5 is still recorded but without a position.
        if (first_exact &&
            mover.index == static_cast<std::uint64_t>(first->scalar().int_value())) {
          if (!first_text) first_text = display_order::display_list_text(display->list, display->split);
          position = *first_text;
        }
        out[index].scope.push_back(Part::ScopePlay{play.site, std::move(position)});
      });
    }
  }
}

// The waits each updater alone makes dynamic, appended in wait order.
void dynamicized_waits(const SceneContext& alone, std::span<const UpdaterRegistration* const> noop,
                       const Registrations& registrations, const static_wait::ClassSet& classes,
                       std::vector<Part::Updater>& out) {
  const SceneAnalysis& scene = alone.scene();
  // The record's kind is not tested here: an entry goes on only if wait_dynamicizer names
  // something that makes it dynamic.
  for (const PlayRecord& wait : scene.plays) {
    const auto dynamicizer = updater_waste::wait_dynamicizer(scene, wait, classes);
    // A stop condition passed by position or through a splat keeps the wait dynamic too.
    if (!dynamicizer || lifecycle::wait_arguments_unseen(alone, wait.site)) continue;
    // The lookups below only narrow the candidates, and is_sole_dynamicizer decides for each. The
    // dynamicizer is worked out once per wait and shared by all of them.
    const auto take = [&](std::size_t index) {
      if (!updater_waste::is_sole_dynamicizer(*dynamicizer, wait, *noop[index])) return;
      out[index].waits.push_back(static_wait::Wait{wait.site, wait.recorded_duration});
    };
    // A dynamicizer on a host is matched by target, using the heap as it stood for this wait. A
    // scene-level one counts only when it is the single updater in the scene's set: with two,
    // neither would be the sole reason.
    if (dynamicizer->host) {
      registrations.on(dynamicizer->snapshot->heap, *dynamicizer->host, take);
    } else if (dynamicizer->scene->updaters.size() == 1) {
      // The same updater may have been registered more than once, so every index filed under it is
      // tried.
      if (const auto* indexes = registrations.of_scene(*dynamicizer->scene->updaters.begin())) {
        for (const std::size_t index : *indexes) take(index);
      }
    }
  }
}

Part scene_part(const SceneContext& alone) {
  Part out;
  if (!alone.queries().has_profile()) return out;
  const SceneAnalysis& scene = alone.scene();
  // An incomplete base class order leaves behaviour that the analysis may not have seen, so
  // nothing is claimed for such a scene.
  if (scene.mro_incomplete) return out;
  std::vector<const UpdaterRegistration*> noop;
  Registrations registrations;
  for (const UpdaterRegistration& registration : scene.updaters) {
    const auto& facts = registration.facts;
    // Each fact is compared with the one value that proves a no-op, so an undecided TriState is
    // rejected along with the opposite answer.
    if (registration.certainty != semantic::heap::Presence::Present ||
        facts.mutates_target != TriState::No || facts.calls_unknown != TriState::No ||
        facts.pure_reads_only != TriState::Yes) {
      continue;
    }
    // `noop.size()` is the index this registration is about to get. Adding it after the push would
    // shift every stored index by one.
    registrations.add(noop.size(), registration);
    noop.push_back(&registration);
  }
  // Most scenes have none.
  if (noop.empty()) return out;
  std::vector<Part::Updater> updaters(noop.size());
  // Slot i belongs to noop[i]. The site is set here because the two passes below only append waits
  // and plays.
  for (std::size_t i = 0; i < noop.size(); ++i) updaters[i].site = noop[i]->site;
  moving_scopes(scene, noop, registrations, updaters);
  dynamicized_waits(alone, noop, registrations,
                    static_wait::intrinsic_per_frame_classes(alone.queries()), updaters);
  // Drops the registrations that widened nothing and keeps the others in registration order. The
  // indexes lose their meaning from here on.
  for (Part::Updater& updater : updaters) {
    if (updater.waits.empty() && updater.scope.empty()) continue;
    out.updaters.push_back(std::move(updater));
  }
  if (!out.updaters.empty()) out.scene = scene.class_name;
  return out;
}

// Gives one diagnostic per updater, however many waits and plays it affects; these become clauses,
// related locations and evidence of that one finding.
std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts) {
  std::vector<Diagnostic> out;
  for (const Part* part : parts) {
    for (const Part::Updater& updater : part->updaters) {
      const auto& waits = updater.waits;
      const auto& scope = updater.scope;
      // Holds one or two clauses. An updater with 3 waits and 2 plays gets both, joined by ", and
      // ", with the counts 3 and 2 filled in.
      std::vector<std::string> clauses;
      if (!waits.empty()) {
        clauses.push_back(
            fmt::format("it is the only reason {} wait(s) render dynamically instead of freezing",
                        waits.size()));
      }
      if (!scope.empty()) {
        clauses.push_back(fmt::format(
            "it makes its host a moving member of {} play(s)' Cairo moving scope", scope.size()));
      }
      std::vector<RelatedLocation> related;
      util::json::Array wait_evidence;
      for (const static_wait::Wait& wait : waits) {
        // Frame counts depend on the cost facts and the active profiles, which come with the
        // report context, so the part carries just the site and the duration.
        const auto frames = cost::play_frames(context.cost_facts(), context.queries(), wait.site,
                                              wait.duration, context.config.active_profiles);
        related.push_back(RelatedLocation::from_range(
            context, wait.site.file, wait.site.start, wait.site.end,
            fmt::format("this wait renders {} frames dynamically solely because of the no-op "
                        "updater",
                        cost::frames_text(frames))));
        util::json::Object entry;
        entry.insert_or_assign("frames", cost::bound_json(frames));
        wait_evidence.emplace_back(std::move(entry));
      }
      util::json::Array scope_evidence;
      for (const Part::ScopePlay& entry : scope) {
        related.push_back(RelatedLocation::from_range(
            context, entry.site.file, entry.site.start, entry.site.end,
            entry.position ? fmt::format("the updater-bearing host {}", *entry.position)
                           : std::string("the updater makes its host a moving member of this "
                                         "play's Cairo scope")));
        util::json::Object quantified;
        // Records only whether the position was proven; its text goes into the related location
        // above.
        quantified.insert_or_assign("quantified", entry.position.has_value());
        scope_evidence.emplace_back(std::move(quantified));
      }
      util::json::Object body;
      // These values are constants because scene_part admits no registration with other facts. A
      // change to its filter must be repeated here.
      body.insert_or_assign("mutates_target", "no");
      body.insert_or_assign("calls_unknown", "no");
      body.insert_or_assign("pure_reads_only", true);
      util::json::Object evidence;
      evidence.insert_or_assign("scene", part->scene);
      evidence.insert_or_assign("body", std::move(body));
      // A channel without entries is left out rather than written as an empty array. Entries
      // follow the order of the related locations, where waits come before plays.
      if (!waits.empty()) evidence.insert_or_assign("dynamicized_waits", std::move(wait_evidence));
      if (!scope.empty())
        evidence.insert_or_assign("moving_scope_plays", std::move(scope_evidence));
      const auto& site = updater.site;
      Diagnostic d = make_diagnostic(
          kMetadata, context, context.sources.file(site.file), site.start, site.end,
          fmt::format("This updater's body provably has no effect (no mutation, no unknown call), "
                      "yet {}. Remove the updater, or give it its intended effect.",
                      fmt::join(clauses, ", and ")),
          std::string(kExplanation), std::move(evidence));
      d.related_locations = std::move(related);
      out.push_back(std::move(d));
    }
  }
  return out;
}

}  // namespace

const RuleMetadata& Mlp215::metadata() const { return kMetadata; }

}  // namespace vesk::rules::performance
