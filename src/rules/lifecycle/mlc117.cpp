/*
 * Finds `.animate` builders whose target snapshot no longer fits the moment they are played.
 * check_scene walks the scene's builder sites: a builder superseded by a later one is reported at
 * once, while for the others a change of the live mobject must be located first. stale_change
 * pairs the builder's creation event with the start of the play that consumes it, and find_change
 * scans the events in between. The positions these helpers exchange are indexes into scene.events,
 * and a play's ordinal links its events to its PlayRecord. A step that cannot be proven ends in no
 * finding.
 */
#include <fmt/format.h>

#include <map>
#include <optional>
#include <set>
#include <variant>

#include "analysis/project_analysis.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "rules/lifecycle/updaters.hpp"
#include "rules/scene_questions.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

// Declared ahead because kMetadata takes the function as a template argument. It stays outside the
// unnamed namespace, as its definition does; a declaration inside would name a different function.
static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC117",
    .title = "Mobject changed between .animate builder creation and play",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_each_scene<check_scene, SceneMerge::SpanOnce>,
};

using semantic::heap::AllocationSite;
using semantic::heap::Cardinality;
using semantic::heap::ObjectId;
using semantic::heap::Presence;
using semantic::heap::TriState;
using semantic::interpreter::BuilderRecord;
using semantic::interpreter::PlayAnimation;
using semantic::interpreter::PlayRecord;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::SceneEffect;
using semantic::interpreter::SceneEvent;
using semantic::summaries::Channel;
using semantic::summaries::MutationKind;
using semantic::summaries::PlayKind;

constexpr std::string_view kStaleExplanation =
    "Reading `.animate` runs `generate_target()` immediately (DESIGN §3.2): the builder's target "
    "snapshot is taken at creation, not at play. Mutating the live mobject before the play makes "
    "the animation start from the mutated state but end at the stale target.";
constexpr std::string_view kOverwrittenExplanation =
    "Reading `.animate` runs `generate_target()` immediately and the built animation animates "
    "toward `mobject.target` (DESIGN §3.2). Creating a second builder on the same mobject "
    "overwrites `mobject.target`, so an earlier, not-yet-played builder silently uses the later "
    "target.";

// True also guarantees that animation.state is set, so a caller may dereference it after this
// test.
bool animates(const PlayAnimation& animation, const ObjectId& target) {
  if (!animation.state) return false;
  for (const ObjectId& candidate : animation.state->targets) {
    if (updaters::same_object(candidate, target)) return true;
  }
  return false;
}

// The builder's own animation in a play that consumes it.
bool consumes(const PlayRecord& play, const ObjectId& target) {
  // Plays of another kind are not accepted as consuming a builder, whatever they animate.
  if (play.kind != PlayKind::Play) return false;
  for (const PlayAnimation& animation : play.animations) {
    // Both tests must hold for the same animation: an ordinary animation of the target, or a
    // builder on another mobject, does not consume this one.
    if (animation.from_builder && animates(animation, target)) return true;
  }
  return false;
}

// A mutation of unknown kind counts as a change. Kinds not listed here are passed over, and the
// search goes on to later events.
bool changes_shape(MutationKind kind) {
  return kind == MutationKind::Points || kind == MutationKind::Style ||
         kind == MutationKind::Opacity || kind == MutationKind::CameraState ||
         kind == MutationKind::Unknown;
}

// A definite play that surely writes a drawn channel of the target. An introducer ends where
// the mobject already was (a `FadeIn` or `Create` restores its full look), so it changes nothing.
bool play_changes(const PlayRecord& play, const ObjectId& target) {
  // A play that runs on some paths only cannot prove that the target changed.
  if (play.certainty != Presence::Present) return false;
  for (const PlayAnimation& animation : play.animations) {
    // The order matters: animates() has to succeed before animation.state is dereferenced for the
    // introducer test. An introducer value that is merely unknown also skips the animation.
    if (animation.channels_exact != TriState::Yes || !animates(animation, target) ||
        animation.state->introducer != TriState::No)
      continue;
    for (const Channel channel : animation.state->write_channels) {
      // Writing only Membership leaves the look of the mobject alone. A play that writes
      // Membership and one other channel does count, through that other channel.
      if (channel != Channel::Membership) return true;
    }
  }
  return false;
}

// Both ends of a play map to its ordinal, so a play is seen even if just one of its two events
// falls inside the scanned range. Other effects give nullopt.
std::optional<std::uint64_t> play_of(const SceneEffect& effect) {
  if (const auto* begin = std::get_if<SceneEffect::PlayBegin>(&effect.value)) return begin->play;
  if (const auto* cleanup = std::get_if<SceneEffect::PlayCleanup>(&effect.value))
    return cleanup->play;
  return std::nullopt;
}

// Unknown means that an event named a play without a record. The index returned beside the result
// has a meaning only with Found.
enum class Search : std::uint8_t { Found, NotFound, Unknown };

// The first definite change of the target among the events strictly between `from` and `to`.
std::pair<Search, std::size_t> find_change(const SceneAnalysis& scene, const ObjectId& target,
                                           std::size_t from, std::size_t to) {
  // Both ends are left out: with from = 4 and to = 7, events 5 and 6 are examined. The start of
  // the consuming play therefore never counts as a change made before it.
  for (std::size_t i = from + 1; i < to; ++i) {
    const auto& event = scene.events[i];
    // An event that may not happen is no proof, so the scan passes over it instead of giving up.
    if (event.certainty != Presence::Present) continue;
    if (const auto* mutate = std::get_if<SceneEffect::Mutate>(&event.effect.value)) {
      if (updaters::same_object(mutate->object, target) && changes_shape(mutate->kind))
        return {Search::Found, i};
      continue;
    }
    const auto ordinal = play_of(event.effect);
    if (!ordinal) continue;
    const PlayRecord* play = nullptr;
    for (const PlayRecord& candidate : scene.plays) {
      if (candidate.ordinal == *ordinal) {
        play = &candidate;
        break;
      }
    }
    // What this play did to the target cannot be told, so the scan stops here; going on could
    // present a later event as the first change.
    if (play == nullptr) return {Search::Unknown, 0};
    if (play_changes(*play, target)) return {Search::Found, i};
  }
  return {Search::NotFound, 0};
}

// Where a consumed builder's target changed before its play: the index of that event.
std::optional<std::size_t> stale_change(const SceneAnalysis& scene,
                                        const std::map<std::uint64_t, std::size_t>& begins,
                                        const AllocationSite& site, const ObjectId& target) {
  // Without an event at the builder's site there is no point to start the scan from.
  const auto created = scene_questions::first_event_at<SceneEvent>(scene, site);
  if (!created) return std::nullopt;
  for (const PlayRecord& play : scene.plays) {
    const auto begin = begins.find(play.ordinal);
    // A play that began at or before the creation cannot consume this builder: with creation at
    // event 10, a play starting at event 6 is skipped.
    if (begin == begins.end() || begin->second <= *created || play.animations.empty() ||
        !consumes(play, target))
      continue;
    const auto [found, at] = find_change(scene, target, *created, begin->second);
    // The first consuming play in record order decides. Trying later plays after a failed search
    // would widen the range past this play, whose own effect on the target could then pass for an
    // early change.
    if (found != Search::Found) return std::nullopt;
    return at;
  }
  return std::nullopt;
}

}  // namespace

const RuleMetadata& Mlc117::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  std::set<AllocationSite> reported;
  const SceneAnalysis& scene = context.scene();
  if (!scene.scene_methods_known) return out;
  // Filled on first need and then shared by the remaining builders, so a scene without a candidate
  // for the stale check does not pay for it.
  std::optional<std::map<std::uint64_t, std::size_t>> begins;
  for (const auto& [site, builder] : scene.builder_sites) {
    // Only a builder that is surely played, on a receiver that stands for one single object, can
    // be judged. With a receiver standing for several objects, a change to one would not prove a
    // change to the one animated.
    if (builder.played != TriState::Yes || !builder.receiver ||
        builder.receiver->cardinality != Cardinality::Singleton || reported.contains(site))
      continue;
    const source::SourceFile& file = context.sources.file(site.file);
    const std::string_view text = file.slice(site.start, site.end);
    util::json::Object evidence;
    evidence.insert_or_assign("scene", scene.class_name);
    // This case comes first and ends the iteration, so a builder that is both superseded and stale
    // gets one finding, about the overwritten target.
    if (builder.superseded == TriState::Yes) {
      reported.insert(site);
      evidence.insert_or_assign("kind", "overwritten-target");
      out.push_back(make_diagnostic(
          kMetadata, context, file, site.start, site.end,
          fmt::format("A later `.animate` builder on the same mobject replaced the target this "
                      "`{}` builder generated; playing this builder animates toward the later "
                      "builder's target instead. Build and play each `.animate` expression "
                      "directly inside `self.play(...)`, or merge the chains.",
                      text),
          std::string(kOverwrittenExplanation), std::move(evidence)));
      continue;
    }
    // Only a definite No goes on. Yes and the undecided answer both drop the builder here.
    if (builder.unchanged_until_played() != TriState::No) continue;
    if (!begins) begins = scene_questions::play_begins(scene);
    const auto change = stale_change(scene, *begins, site, *builder.receiver);
    if (!change) continue;
    // Marked only once the change has been located; the earlier exits leave the site unmarked.
    reported.insert(site);
    // The finding itself sits on the builder, and this second place shows the reader the event
    // that made its target stale.
    const AllocationSite& changed = scene.events[*change].site;
    evidence.insert_or_assign("kind", "stale-target");
    Diagnostic finding = make_diagnostic(
        kMetadata, context, file, site.start, site.end,
        fmt::format("The mobject is changed between this `{}` builder's creation and the play "
                    "that consumes it; `generate_target()` ran at creation, so the animation "
                    "targets the stale pre-mutation snapshot. Move the `.animate` expression "
                    "directly into the `self.play(...)` call.",
                    text),
        std::string(kStaleExplanation), std::move(evidence));
    finding.related_locations.push_back(RelatedLocation::from_range(
        context, changed.file, changed.start, changed.end,
        "the live mobject is changed here, after the target snapshot was taken"));
    out.push_back(std::move(finding));
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
