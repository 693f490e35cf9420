/*
 * Reports an animation that suspends an updater of its target when both write the same channel,
 * because the updater's pass at the end of the play then writes over the animation's result.
 * check_scene first groups the registrations with definite writes by target, then walks the
 * definite plays and looks up each animation target in that index. The heap as it stood before the
 * play decides whether the updater was attached and running. Each pair of animation site and
 * registration site is reported at most once per scene.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "analysis/project_analysis.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/symbol_entry.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "rules/lifecycle/updaters.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

// Needed before kMetadata, which names the function as a template argument, and kept out of the
// unnamed namespace to match the definition further down.
static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC118",
    .title = "Normal animation suspends an active updater whose resumed write overlaps its result",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_each_scene<check_scene, SceneMerge::RelatedOnce>,
};

using semantic::heap::AllocationSite;
using semantic::heap::Presence;
using semantic::heap::TriState;
using semantic::interpreter::PlayAnimation;
using semantic::interpreter::UpdaterRegistration;
using semantic::summaries::Channel;
using semantic::summaries::SuspendBehavior;

// A remover takes its target out of the scene at clean-up, before the play's last updater pass.
bool suspends_with_known_writes(const PlayAnimation& animation) {
  // The test of animation.state comes first, which also lets check_scene dereference it after a
  // true result. Inexact channels are refused, since an overlap computed from them would prove
  // nothing.
  return animation.state && animation.channels_exact == TriState::Yes &&
         animation.state->suspend == SuspendBehavior::SuspendsLiveTargets &&
         animation.state->remover == TriState::No && !animation.state->write_channels.empty();
}

// `Create`, `Write` and their kin end on the copy of the target they take when they begin. The
// copy carries the target's updaters and the animation updates it every frame, so the result
// already holds what an updater that places the target writes.
bool ends_on_updated_copy(const frontend::ProjectQueries& queries,
                          const semantic::summaries::AnimationState& animation) {
  // An empty name list must be refused here, or the loop below would fall through to true without
  // having checked a class. False selects the stricter reading, in which the updater's write is
  // not assumed to be in the result.
  if (!queries.has_profile() || !animation.kind.is_known() || animation.kind.names().empty())
    return false;
  // Every class the animation may be has to qualify: with two possible names, one answer other
  // than Yes makes the whole result false.
  for (const std::string& name : animation.kind.names()) {
    if (queries.derives_from(name, knowledge::api::ends_on_target_copy) !=
        frontend::ClassAnswer::Yes)
      return false;
  }
  return true;
}

// An updater that surely writes the channels it is known to write, on every path.
bool writes_definitely(const UpdaterRegistration& registration) {
  // The target is tested first, so check_scene can dereference registration.target once this
  // returns true.
  return registration.target && registration.certainty == Presence::Present &&
         registration.facts.mutates_target == TriState::Yes &&
         registration.facts.calls_unknown == TriState::No;
}

}  // namespace

const RuleMetadata& Mlc118::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  // Keyed by both sites, so an animation in a loop is reported once per updater, while two
  // updaters on one target still give two findings.
  std::set<std::pair<AllocationSite, AllocationSite>> reported;
  const auto& scene = context.scene();
  if (!scene.scene_methods_known) return out;
  // The registrations that may report, by their single target, in record order: a scene of
  // many hosts is not read registration by animation target.
  std::map<semantic::heap::ObjectId, std::vector<const UpdaterRegistration*>> writers;
  for (const UpdaterRegistration& registration : scene.updaters) {
    // An updater that stays still at dt = 0 cannot disturb the result: one that shifts by `dt *
    // speed` moves by 0 in the final pass. Targets standing for several objects are dropped too,
    // as the write could land on another one.
    if (!writes_definitely(registration) ||
        registration.facts.still_at_zero_dt == TriState::Yes ||
        registration.target->cardinality != semantic::heap::Cardinality::Singleton)
      continue;
    // The stored pointers refer to elements of scene.updaters, which is not modified while this
    // function runs.
    writers[*registration.target].push_back(&registration);
  }
  if (writers.empty()) return out;
  for (const auto& play : scene.plays) {
    if (play.certainty != Presence::Present) continue;
    // The heap is fetched at most once per play, and only when one of its animations passes the
    // cheaper test below.
    std::optional<semantic::heap::Heap> before;
    for (const PlayAnimation& animation : play.animations) {
      if (!suspends_with_known_writes(animation)) continue;
      if (!before) {
        before = scene.heap_before(play);
        // The missing state is the same for the whole play, so its other animations are given up
        // as well.
        if (!before) break;
      }
      const auto& written = animation.state->write_channels;
      const bool on_copy = ends_on_updated_copy(context.queries(), *animation.state);
      for (const auto& target : animation.state->targets) {
        const semantic::heap::ObjectState* object = before->get(target);
        // An updater already suspended before the play, or possibly so, is not one that this
        // animation is proven to suspend.
        if (object == nullptr || object->updaters_suspended != TriState::No) continue;
        if (target.cardinality != semantic::heap::Cardinality::Singleton ||
            animation.state->running_targets.contains(target))
          continue;
        const auto candidates = writers.find(target);
        if (candidates == writers.end()) continue;
        for (const UpdaterRegistration* candidate : candidates->second) {
          const UpdaterRegistration& registration = *candidate;
          // For an animation ending on an updated copy, a write that merely places the target is
          // already in the result. One that steps on each call is not: an updater shifting by 0.1
          // regardless of dt leaves the target 0.1 further after the final pass.
          if (on_copy && registration.facts.steps_at_zero_dt != TriState::Yes) continue;
          // Collects the shared channels in the registration's order. If the animation writes A
          // and B and the updater B and C, the overlap is B alone; an empty overlap ends this
          // candidate below.
          std::vector<Channel> overlap;
          for (const Channel channel : registration.facts.write_channels) {
            if (written.contains(channel)) overlap.push_back(channel);
          }
          // A registration record alone does not show that the updater is still attached, so the
          // object must carry the callback and no possible removal may be known. The emplace stays
          // last because it records the pair: placed earlier, a candidate that fails another test
          // for one target would block a valid finding for the next.
          if (overlap.empty() || !updaters::same_object(*registration.target, target) ||
              !updaters::carries(*object, registration.updater.callback) ||
              updaters::possibly_removed(scene, registration) ||
              !reported.emplace(animation.site, registration.site).second)
            continue;
          std::vector<std::string_view> names;
          util::json::Array name_values;
          for (const Channel channel : overlap) {
            names.push_back(channel_name(channel));
            name_values.emplace_back(channel_name(channel));
          }
          util::json::Object evidence;
          evidence.insert_or_assign("scene", scene.class_name);
          // name_values is moved from here on, which is why the message below joins the separate
          // names list.
          evidence.insert_or_assign("overlapping_channels", std::move(name_values));
          evidence.insert_or_assign("suspend_behavior", "suspends-live-targets");
          evidence.insert_or_assign("final_updater_pass", true);
          const source::SourceFile& file = context.sources.file(animation.site.file);
          Diagnostic finding = make_diagnostic(
              kMetadata, context, file, animation.site.start, animation.site.end,
              fmt::format("This animation suspends an active updater that also writes {}; "
                          "`finish()` resumes it and the same play immediately runs the updater "
                          "once with `dt=0`, so the animation's final state is immediately "
                          "followed by an overlapping write. Animate the updater's driver "
                          "(often a `ValueTracker`), or make the suspension choice explicit.",
                          fmt::join(names, ", ")),
              "Normal Animation.begin() suspends the live target's updaters, finish() "
              "interpolates alpha=1 and resumes them, and Scene.play then calls "
              "update_mobjects(0) before returning. An active updater with a proven overlapping "
              "write therefore observes neither intermediate animation frames nor a stable "
              "post-animation interval (animation.py Animation.begin/finish; scene.py "
              "play_internal; DESIGN §3.2).",
              std::move(evidence));
          // The primary span is the animation; this adds the registration, so both halves of the
          // conflict can be found from one finding.
          finding.related_locations.push_back(RelatedLocation::from_range(
              context, registration.site.file, registration.site.start, registration.site.end,
              "active overlapping updater registered here"));
          out.push_back(std::move(finding));
        }
      }
    }
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
