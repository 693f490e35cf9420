#include <fmt/format.h>
#include <fmt/ranges.h>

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

struct MovingScopeEntry {
  const PlayRecord* play;
  std::optional<std::string> position;
};

// The later plays of which the updater makes its host a certain moving member.
std::vector<MovingScopeEntry> moving_scope(const SceneAnalysis& scene,
                                           const UpdaterRegistration& registration) {
  std::vector<MovingScopeEntry> out;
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
    if (first && first->is_exact() && first->scalar().is_int() && first->scalar().int_value() >= 0 &&
        entry->index == static_cast<std::uint64_t>(first->scalar().int_value())) {
      position = display_order::display_list_text(display->list, display->split);
    }
    out.push_back(MovingScopeEntry{&play, std::move(position)});
  }
  return out;
}

}  // namespace

const RuleMetadata& Mlp215::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp215::check(const RuleContext& context) const {
  std::vector<Diagnostic> out;
  if (context.knowledge_profile == nullptr) return out;
  const auto classes = static_wait::intrinsic_per_frame_classes(*context.knowledge_profile);
  for (const SceneAnalysis& scene : context.analysis.semantics.scenes) {
    if (scene.mro_incomplete) continue;
    for (const UpdaterRegistration& registration : scene.updaters) {
      const auto& facts = registration.facts;
      if (registration.certainty != semantic::heap::Presence::Present ||
          facts.mutates_target != TriState::No || facts.calls_unknown != TriState::No ||
          facts.pure_reads_only != TriState::Yes) {
        continue;
      }
      const auto waits = updater_waste::dynamicized_waits(scene, registration, classes);
      const auto scope = moving_scope(scene, registration);
      if (waits.empty() && scope.empty()) continue;

      std::vector<std::string> parts;
      if (!waits.empty()) {
        parts.push_back(fmt::format(
            "it is the only reason {} wait(s) render dynamically instead of freezing", waits.size()));
      }
      if (!scope.empty()) {
        parts.push_back(fmt::format(
            "it makes its host a moving member of {} play(s)' Cairo moving scope", scope.size()));
      }
      std::vector<RelatedLocation> related;
      util::json::Array wait_evidence;
      for (const PlayRecord* wait : waits) {
        const auto frames = play_frames(context, *wait);
        related.push_back(RelatedLocation::from_range(
            context, wait->site.file, wait->site.start, wait->site.end,
            fmt::format("this wait renders {} frames dynamically solely because of the no-op "
                        "updater",
                        cost::frames_text(frames))));
        util::json::Object entry;
        entry.insert_or_assign("frames", cost::bound_json(frames));
        wait_evidence.emplace_back(std::move(entry));
      }
      util::json::Array scope_evidence;
      for (const MovingScopeEntry& entry : scope) {
        related.push_back(RelatedLocation::from_range(
            context, entry.play->site.file, entry.play->site.start, entry.play->site.end,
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
      evidence.insert_or_assign("scene", scene.class_name);
      evidence.insert_or_assign("body", std::move(body));
      if (!waits.empty()) evidence.insert_or_assign("dynamicized_waits", std::move(wait_evidence));
      if (!scope.empty()) evidence.insert_or_assign("moving_scope_plays", std::move(scope_evidence));
      const auto& site = registration.site;
      Diagnostic d = make_diagnostic(
          kMetadata, context, context.sources.file(site.file), site.start, site.end,
          fmt::format("This updater's body provably has no effect (no mutation, no unknown call), "
                      "yet {}. Remove the updater, or give it its intended effect.",
                      fmt::join(parts, ", and ")),
          std::string(kExplanation), std::move(evidence));
      d.related_locations = std::move(related);
      out.push_back(std::move(d));
    }
  }
  return out;
}

}  // namespace vesk::rules::performance
