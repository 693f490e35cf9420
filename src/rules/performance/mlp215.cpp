#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cost/estimator.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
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
  struct Updater {
    semantic::heap::AllocationSite site;  // the registration
    std::vector<static_wait::Wait> waits;  // those it alone makes dynamic
    std::vector<ScopePlay> scope;         // the plays it makes its host move in
  };
  std::string scene;  // the scene's class name
  std::vector<Updater> updaters;
};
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

// The later plays of which the updater makes its host a certain moving member.
std::vector<Part::ScopePlay> moving_scope(const SceneAnalysis& scene,
                                          const UpdaterRegistration& registration) {
  std::vector<Part::ScopePlay> out;
  if (!registration.target) return out;
  semantic::heap::PlayDisplays displays(scene);
  for (const PlayRecord& play : scene.plays) {
    if (play.kind != semantic::summaries::PlayKind::Play ||
        play.certainty != semantic::heap::Presence::Present ||
        play.site.file != registration.site.file || play.site.start < registration.site.end) {
      continue;
    }
    const auto display = display_order::play_display(displays, play);
    const auto* snapshot = renderer_cost::snapshot_at_play(scene, play);
    if (!display || snapshot == nullptr) continue;
    const auto host = snapshot->heap.canonical_id(*registration.target);
    const auto& movers = display->split.moving_members;
    const auto entry = std::find_if(movers.begin(), movers.end(), [&](const auto& mover) {
      return mover.object == host && mover.cause == semantic::heap::MovingCause::UpdaterBearing &&
             mover.certainty == TriState::Yes;
    });
    if (entry == movers.end()) continue;
    std::optional<std::string> position;
    const auto& first = display->split.first_moving_index;
    if (first && first->is_exact() && first->scalar().is_int() &&
        first->scalar().int_value() >= 0 &&
        entry->index == static_cast<std::uint64_t>(first->scalar().int_value())) {
      position = display_order::display_list_text(display->list, display->split);
    }
    out.push_back(Part::ScopePlay{play.site, std::move(position)});
  }
  return out;
}

Part scene_part(const SceneContext& alone) {
  Part out;
  if (!alone.queries().has_profile()) return out;
  const SceneAnalysis& scene = alone.scene();
  if (scene.mro_incomplete) return out;
  // Taken at the first updater that needs it: most scenes have none.
  std::optional<static_wait::ClassSet> classes;
  for (const UpdaterRegistration& registration : scene.updaters) {
    const auto& facts = registration.facts;
    if (registration.certainty != semantic::heap::Presence::Present ||
        facts.mutates_target != TriState::No || facts.calls_unknown != TriState::No ||
        facts.pure_reads_only != TriState::Yes) {
      continue;
    }
    if (!classes) classes = static_wait::intrinsic_per_frame_classes(alone.queries());
    Part::Updater updater{registration.site, {}, moving_scope(scene, registration)};
    for (const PlayRecord* wait : updater_waste::dynamicized_waits(scene, registration, *classes)) {
      updater.waits.push_back(static_wait::Wait{wait->site, wait->duration});
    }
    if (updater.waits.empty() && updater.scope.empty()) continue;
    out.updaters.push_back(std::move(updater));
  }
  if (!out.updaters.empty()) out.scene = scene.class_name;
  return out;
}

std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts) {
  std::vector<Diagnostic> out;
  for (const Part* part : parts) {
    for (const Part::Updater& updater : part->updaters) {
      const auto& waits = updater.waits;
      const auto& scope = updater.scope;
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
        const auto frames = play_frames(context, wait.site, wait.duration);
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
        quantified.insert_or_assign("quantified", entry.position.has_value());
        scope_evidence.emplace_back(std::move(quantified));
      }
      util::json::Object body;
      body.insert_or_assign("mutates_target", "no");
      body.insert_or_assign("calls_unknown", "no");
      body.insert_or_assign("pure_reads_only", true);
      util::json::Object evidence;
      evidence.insert_or_assign("scene", part->scene);
      evidence.insert_or_assign("body", std::move(body));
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
