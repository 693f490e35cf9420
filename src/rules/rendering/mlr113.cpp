/*
 * Reports played transforms whose source and target are provably one object, so the animation
 * shows no change. It reads the recorded plays of each scene, keeps plain transforms with a single
 * certain source, and compares that source with the replacement target. The call behind the
 * animation is then fetched to rule out a custom path and to place the report. Several animations
 * recorded for one site lead to one diagnostic.
 */
#include <fmt/format.h>

#include <set>

#include "frontend/names/call_records.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/support.hpp"
#include "rules/rendering/rendering.hpp"
#include "semantic/interpreter/modelled_call.hpp"
#include "semantic/interpreter/state.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLR113",
    .title = "Transform source and target are the same object",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_each_scene<check_scene, SceneMerge::SpanOnce>,
};

using semantic::heap::AllocationSite;
using semantic::heap::Cardinality;
using semantic::interpreter::PlayAnimation;
using semantic::interpreter::PlayRecord;
using semantic::interpreter::SceneAnalysis;

constexpr std::string_view kExplanation =
    "Transform aligns the source with a copy of the target and interpolates between them; when "
    "both are the same live object every interpolation step reproduces the current state. "
    "ReplacementTransform additionally swaps the source for the target in the scene, which is "
    "also a no-op here. Pass a distinct target (e.g. a moved `.copy()`), or use `.animate` to "
    "express the intended change.";

// Only the two plain transforms: a subclass may move along a path of its own.
bool plain_transform(const PlayAnimation& animation) {
  // An animation without a state or with an unknown kind can't be judged. Passing this test also
  // guarantees the state that same_object dereferences.
  if (!animation.state || !animation.state->kind.is_known()) return false;
  const auto& names = animation.state->kind.names();
  // Without this test an empty set of names would run through the loop below and count as a plain
  // transform.
  if (names.empty()) return false;
  for (const std::string& name : names) {
    if (name != knowledge::api::kTransform && name != knowledge::api::kReplacementTransform)
      return false;
  }
  return true;
}

// Requires a non-null state, so plain_transform must be called first. Identity is accepted only
// when there is exactly one certain target and no merely possible one.
bool same_object(const PlayAnimation& animation) {
  const auto& targets = animation.state->targets;
  if (targets.size() != 1 || !animation.replacement_target ||
      !animation.state->possible_targets.empty())
    return false;
  const auto& source = *targets.begin();
  // Equal references are not enough: one allocation site can stand for several objects, for
  // example when it lies in a loop. Only a singleton proves that both sides are the same object.
  return source == *animation.replacement_target && source.cardinality == Cardinality::Singleton;
}

}  // namespace

const RuleMetadata& Mlr113::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  const std::vector<std::string> profiles = all_profiles(context.config);
  std::set<AllocationSite> reported;
  const SceneAnalysis& scene = context.scene();
  for (const PlayRecord& play : scene.plays) {
    for (const PlayAnimation& animation : play.animations) {
      if (!plain_transform(animation) || !same_object(animation)) continue;
      const auto* call = semantic::interpreter::modelled_call(context.queries(), animation.site);
      // Star arguments might carry a path keyword that is not visible in the call, so such calls
      // are left out.
      if (call == nullptr || call->has_star_args || call->has_star_kwargs) continue;
      // With a path keyword the motion between the equal end states is no longer known to be
      // invisible, so its presence alone drops the finding, whatever its value.
      bool custom_path = false;
      for (const std::string_view keyword : call->keyword_names)
        custom_path = custom_path || keyword == knowledge::api::kPathArcParameter ||
                      keyword == knowledge::api::kPathFuncParameter;
      // The site is recorded last, after all other tests, so an animation that was rejected does
      // not suppress a later one from the same site.
      if (custom_path || !reported.insert(animation.site).second) continue;

      const auto& names = animation.state->kind.names();
      std::string shown;
      util::json::Array kinds;
      for (const std::string& name : names) {
        // The joint closes and reopens the backticks that the message puts around the whole text,
        // so two possible kinds read as `Transform` / `ReplacementTransform`.
        if (!shown.empty()) shown += "` / `";
        shown += short_name(name);
        kinds.emplace_back(name);
      }
      util::json::Object evidence;
      evidence.insert_or_assign("animation", std::move(kinds));
      evidence.insert_or_assign("identity", "definitely-same");
      const source::SourceFile& file = context.sources.file(call->file);
      out.push_back(make_diagnostic_explicit(
          kMetadata, file, call->range.start, call->range.end, Confidence::High,
          fmt::format("`{}` source and target are the same object: the animation morphs the "
                      "mobject into its current state and shows no change",
                      shown),
          std::string(kExplanation), std::move(evidence), profiles, std::nullopt));
    }
  }
  return out;
}

}  // namespace vesk::rules::rendering
