/*
 * Finds animations in one play that write a channel an earlier animation of that play also writes,
 * on an object proven to be the same. check_scene walks the recorded plays of a scene, filters
 * animations through exact, matches objects with shared_target, then intersects the two sets of
 * written channels. A finding is placed at the later animation and links back to the earlier one.
 * Anything not proven (unknown scene methods, inexact channels, an object that may stand for
 * several) is passed over without a finding.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>
#include <utility>

#include "analysis/project_analysis.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

// Declared ahead of its definition because kMetadata takes it as a template argument.
static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC108",
    .title = "Two animations in one play write the same channel of the same mobject",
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
using semantic::heap::TriState;
using semantic::interpreter::PlayAnimation;
using semantic::summaries::Channel;

// The first target of `a` that is definitely the same object as a target of `b`.
const ObjectId* shared_target(const PlayAnimation& a, const PlayAnimation& b) {
  // The returned pointer refers into the target set of `a`, so it is valid only while that state
  // lives. Both states must be non-null, which callers settle with exact first.
  for (const ObjectId& target : a.state->targets) {
    // An id that is not a singleton may stand for several objects, so finding it on both sides
    // would not prove that one object is written twice.
    if (target.cardinality != Cardinality::Singleton) continue;
    if (b.state->targets.contains(target)) return &target;
  }
  return nullptr;
}

// Must hold before state is dereferenced: the null test comes first, and any answer other than Yes
// about the channels counts as not exact.
bool exact(const PlayAnimation& animation) {
  return animation.state && animation.channels_exact == TriState::Yes;
}

}  // namespace

const RuleMetadata& Mlc108::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  // Each later animation once, against the earliest animation it conflicts with: a play of n
  // writers of one channel gives n - 1 findings, not one per pair.
  std::set<AllocationSite> reported;
  const auto& scene = context.scene();
  // Without known scene methods the recorded plays prove nothing, so the scene yields no findings.
  if (!scene.scene_methods_known) return out;
  for (const auto& play : scene.plays) {
    if (play.kind != semantic::summaries::PlayKind::Play) continue;
    const auto& animations = play.animations;
    // Starts at 1 because the first animation has nothing before it; a play with zero or one
    // animation skips the loop.
    for (std::size_t j = 1; j < animations.size(); ++j) {
      const PlayAnimation& later = animations[j];
      // The reported set outlives a single play, so an animation site met again in a later play
      // record of the scene is not reported twice.
      if (!exact(later) || reported.contains(later.site)) continue;
      // Earlier animations are tried in order until one conflicts. If animation 0 writes another
      // channel and animations 1 and 2 write the same one, then for j = 2 the pass over i = 0
      // finds no common channel and i = 1 gives the finding.
      for (std::size_t i = 0; i < j; ++i) {
        const PlayAnimation& first = animations[i];
        if (!exact(first) || first.state->targets.empty()) continue;
        const ObjectId* target = shared_target(first, later);
        if (target == nullptr) continue;
        std::vector<Channel> channels;
        // Needs both channel sets to iterate in ascending order. The result keeps that order, so
        // the names in the message are stable: sets {1, 2} and {2, 3} leave {2}.
        std::set_intersection(first.state->write_channels.begin(),
                              first.state->write_channels.end(),
                              later.state->write_channels.begin(),
                              later.state->write_channels.end(), std::back_inserter(channels));
        if (channels.empty()) continue;
        reported.insert(later.site);

        std::vector<std::string_view> names;
        util::json::Array name_values;
        for (const Channel channel : channels) {
          names.push_back(channel_name(channel));
          name_values.emplace_back(channel_name(channel));
        }
        const source::SourceFile& target_file = context.sources.file(target->site.file);
        // Both offsets are clamped to the text length, so a range of 90 to 120 in a text of 100
        // bytes is cut to 90 to 100.
        const std::size_t length = target_file.text.size();
        const std::string_view allocation =
            target_file.slice(std::min<std::size_t>(target->site.start, length),
                              std::min<std::size_t>(target->site.end, length));
        util::json::Object evidence;
        evidence.insert_or_assign("channels", std::move(name_values));
        evidence.insert_or_assign("scene", scene.class_name);
        evidence.insert_or_assign("target_allocation", allocation);
        Diagnostic finding = make_diagnostic(
            kMetadata, context, context.sources.file(later.site.file), later.site.start,
            later.site.end,
            fmt::format(
                "This animation writes the same channel(s) ({}) of the same live mobject as an "
                "earlier animation in the same `play`; the later interpolation overwrites the "
                "earlier one every frame. If both effects are wanted, merge them into one "
                "`.animate` chain (note the shared rate function and path may change the "
                "motion).",
                fmt::join(names, ", ")),
            "Animations of one `Scene.play` interpolate in order on every frame; when two of "
            "them write the same channel of the definitely-same live mobject, the last write "
            "wins and the first animation's effect is discarded (DESIGN §3.2). A single "
            "`.animate` chain such as `mob.animate.shift(...).rotate(...)` applies both "
            "effects in one animation.",
            std::move(evidence));
        finding.related_locations.push_back(
            RelatedLocation::from_range(context, first.site.file, first.site.start, first.site.end,
                                        "first animation writing the shared channel(s)"));
        out.push_back(std::move(finding));
        // One conflict is enough for this later animation; going on would add a finding for every
        // other earlier writer.
        break;
      }
    }
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
