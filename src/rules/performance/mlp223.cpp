/*
 * Finds strokes of exactly zero opacity and exactly positive width that a play under an active
 * Cairo profile certainly animates, and reports each such object once. `scene_part` examines one
 * scene on its own, reading object state from the heap snapshot at each play and then looking
 * ahead through later plays and events for anything that could change the style. `report` receives
 * the parts of the scenes together, drops repeated objects and builds the diagnostics. The `Part`
 * values are what passes between the two steps, and an unproven fact drops the stroke instead of
 * weakening the finding.
 */
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cost/durations.hpp"
#include "cost/estimator.hpp"
#include "cost/thresholds.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/renderer_cost.hpp"
#include "rules/scene_questions.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::performance {
namespace {

using semantic::heap::AllocationSite;
using semantic::heap::Num;
using semantic::heap::ObjectId;

// A fully transparent positive-width stroke that a Cairo play certainly animates.
struct TransparentStroke {
  AllocationSite play;  // the play's call
  ObjectId object;
  semantic::heap::Scalar width;  // its exact stroke width at the play
  Num curves;                    // its curves at the play
  Num frames;                    // the play's Cairo frames
};
struct Part {
  std::string scene;  // the scene's class name
  std::vector<TransparentStroke> strokes;
};
// Both steps are declared ahead of `kMetadata` because it names them as template arguments of
// `check_in_parts`; their definitions follow the helpers they use.
Part scene_part(const SceneContext& alone);
std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts);

constexpr std::string_view kCapabilities[] = {"lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP223",
    .title = "Fully transparent positive-width stroke processed on every Cairo frame",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_in_parts<Part, scene_part, report>,
};

constexpr std::string_view kExplanation =
    "Cairo's VMobject path pipeline still receives positive-width stroke geometry even when its "
    "stroke opacity is zero. The rule requires exact zero opacity, exact positive width, a "
    "non-empty path, a certain direct target play, no active updater, and proof that no later "
    "style or opacity write can make the stroke visible; otherwise it stays silent.";

using semantic::heap::TriState;
using semantic::interpreter::PlayRecord;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::SceneEffect;
using semantic::summaries::Channel;
using semantic::summaries::MutationKind;

// Treats `Maybe` as a match, so a write to an object that merely could be this one still counts
// against it.
bool may_be(const ObjectId& a, const ObjectId& b) {
  return ObjectId::may_alias(a, b) != TriState::No;
}

// No play from `from` on may write the object's style or opacity.
bool later_plays_keep_style(const SceneAnalysis& scene, std::size_t from, const ObjectId& object) {
  // The scan starts at `from` itself, so the reported play must also leave style and opacity
  // alone: a play that fades the stroke in disqualifies it.
  for (std::size_t p = from; p < scene.plays.size(); ++p) {
    const PlayRecord& play = scene.plays[p];
    // Starred arguments can carry animations that are not listed in `play.animations`, so nothing
    // can be proven about this play.
    if (play.star_args) return false;
    for (const auto& animation : play.animations) {
      // An entry that is not certainly an animation, or has no state to read, has unknown targets
      // and writes; the proof stops there.
      if (animation.is_animation != TriState::Yes || !animation.state) return false;
      bool targets = false;
      for (const ObjectId& target : animation.state->targets) {
        const TriState alias = ObjectId::may_alias(target, object);
        // Unlike `Yes`, a `Maybe` alias fails at once, whatever channels the animation writes.
        if (alias == TriState::Maybe) return false;
        targets = targets || alias == TriState::Yes;
      }
      const auto& channels = animation.state->write_channels;
      // An animation of this object passes only if its channel set is exact and holds neither
      // `Style` nor `Opacity`. An inexact set could be missing one of them. Animations that target
      // other objects are not held to this.
      if (targets && (animation.channels_exact != TriState::Yes ||
                      channels.contains(Channel::Style) || channels.contains(Channel::Opacity))) {
        return false;
      }
    }
  }
  return true;
}

// No event after the play's own may restyle the object or register an updater.
bool later_events_keep_style(const SceneAnalysis& scene, const PlayRecord& play,
                             const ObjectId& object) {
  // Without the position of the play's own event there is no telling which events come later, so
  // the answer is false.
  const auto begin = scene_questions::play_begin(scene, play);
  if (!begin) return false;
  // The `+ 1` skips the play's own event: if it sits at index 4, the scan begins at 5.
  for (std::size_t i = *begin + 1; i < scene.events.size(); ++i) {
    const auto& effect = scene.events[i].effect.value;
    // Mutations of other kinds are let through, but `Unknown` is refused because it might be a
    // style or opacity write.
    if (const auto* mutate = std::get_if<SceneEffect::Mutate>(&effect)) {
      if (may_be(mutate->object, object) &&
          (mutate->kind == MutationKind::Style || mutate->kind == MutationKind::Opacity ||
           mutate->kind == MutationKind::Unknown)) {
        return false;
      }
    } else if (const auto* unknown = std::get_if<SceneEffect::UnknownMutation>(&effect)) {
      for (const ObjectId& value : unknown->objects) {
        if (may_be(value, object)) return false;
      }
    } else if (std::holds_alternative<SceneEffect::RegisterUpdater>(effect)) {
      // The registration is not matched against the object: an updater registered anywhere later
      // in the scene is enough to give up.
      return false;
    }
  }
  return true;
}

// Keeps an integer width an integer in the evidence, so 4 is not turned into a floating-point
// value.
util::json::Value scalar_json(const semantic::heap::Scalar& value) {
  if (value.is_int()) return util::json::Value(static_cast<long long>(value.int_value()));
  return util::json::Value(value.float_value());
}

Part scene_part(const SceneContext& alone) {
  const SceneAnalysis& scene = alone.scene();
  Part out{.scene = scene.class_name, .strokes = {}};
  const std::vector<config::RenderProfile> cairo =
      renderer_cost::cairo_profiles(alone.config.active_profiles);
  // With no Cairo profile, or with an incomplete base-class chain, the part keeps its scene name
  // but has no strokes, which `report` passes over.
  if (cairo.empty() || scene.mro_incomplete) return out;
  for (std::size_t p = 0; p < scene.plays.size(); ++p) {
    const PlayRecord& play = scene.plays[p];
    // Only an object the play certainly animates can be reported: its singleton targets.
    std::set<ObjectId> targets;
    // The set removes repeats within one play, so an object held by two animations is examined
    // once. Non-singleton objects are left out because one id would then stand for several
    // objects.
    for (const auto& held : scene_questions::held_objects(play)) {
      if (held.hold == scene_questions::Hold::Target &&
          held.object->cardinality == semantic::heap::Cardinality::Singleton)
        targets.insert(*held.object);
    }
    if (targets.empty()) continue;
    // Opacity, width and curves are read as they stand at this play, not as they were at creation
    // or at the end of the scene.
    const auto* snapshot = renderer_cost::snapshot_at_play(scene, play);
    if (snapshot == nullptr) continue;
    // Filled by the first target that passes the cheaper state tests, then reused for the rest of
    // the play.
    std::optional<bool> updater_free;
    for (const ObjectId& id : targets) {
      const auto* found = snapshot->heap.objects.find(id);
      if (found == nullptr) continue;
      const semantic::heap::ObjectState& state = **found;
      // Both values must be exact. An opacity of integer 0 and one of 0.0 both pass, since the
      // comparison is made on the double.
      if (!state.stroke_opacity.is_exact() || state.stroke_opacity.scalar().to_double() != 0 ||
          !state.stroke_width.is_exact()) {
        continue;
      }
      const semantic::heap::Scalar width = state.stroke_width.scalar();
      const auto curves = cost::proven_lower_bound(state.curves);
      // Needs a proven non-empty path: a lower bound of 1 curve is enough, while 0 or no bound is
      // not. The negated comparisons also reject a width that is NaN.
      if (!(width.to_double() > 0) || !curves || !(*curves >= 1)) continue;
      if (!updater_free)
        updater_free = renderer_cost::updater_free_at(*snapshot, scene.scene_object);
      // The answer belongs to the snapshot and not to one target, so a negative one ends the whole
      // play with `break`, not `continue`.
      if (!*updater_free) break;
      if (!renderer_cost::direct_target_animations(play, id) ||
          !later_plays_keep_style(scene, p, id) || !later_events_keep_style(scene, play, id)) {
        continue;
      }
      // One record is made per play and object, so an object animated in plays 0 and 2 can appear
      // twice here; `report` keeps one of them.
      out.strokes.push_back(TransparentStroke{.play = play.site,
                                              .object = id,
                                              .width = width,
                                              .curves = state.curves,
                                              .frames = cost::repeated_play_frames(play, cairo)});
    }
  }
  return out;
}

std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts) {
  std::vector<Diagnostic> out;
  const std::vector<std::string> cairo =
      renderer_cost::cairo_profile_names(context.config.active_profiles);
  if (cairo.empty()) return out;
  // Spans the parts of all scenes, so the first record met for an object decides which play, width
  // and frame count are shown.
  std::set<ObjectId> reported;
  for (const Part* part : parts) {
    for (const TransparentStroke& stroke : part->strokes) {
      const ObjectId& id = stroke.object;
      if (!reported.insert(id).second) continue;

      util::json::Object evidence;
      evidence.insert_or_assign("scene", part->scene);
      evidence.insert_or_assign("stroke_opacity", 0);
      evidence.insert_or_assign("stroke_width", scalar_json(stroke.width));
      evidence.insert_or_assign("curves", cost::bound_json(stroke.curves));
      evidence.insert_or_assign("frames", cost::bound_json(stroke.frames));
      // A constant, because `scene_part` admits a stroke only after both look-ahead checks have
      // succeeded.
      evidence.insert_or_assign("future_opacity_unchanged", true);
      const AllocationSite& site = stroke.play;
      Diagnostic d = make_diagnostic(
          kMetadata, context, context.sources.file(site.file), site.start, site.end,
          fmt::format("This Cairo play processes a fully transparent stroke of width {} for {}. "
                      "Set stroke_width=0 when the stroke is intentionally invisible.",
                      cost::number_text(stroke.width.to_double()),
                      cost::frames_text(stroke.frames)),
          std::string(kExplanation), std::move(evidence));
      // The cost exists only in the Cairo pipeline, so the finding is limited to the Cairo
      // profiles, even when other profiles are active.
      d.applicable_profiles = cairo;
      d.related_locations.push_back(
          RelatedLocation::from_range(context, id.site.file, id.site.start, id.site.end,
                                      "the transparent positive-width path is created here"));
      out.push_back(std::move(d));
    }
  }
  return out;
}

}  // namespace

const RuleMetadata& Mlp223::metadata() const { return kMetadata; }

}  // namespace vesk::rules::performance
