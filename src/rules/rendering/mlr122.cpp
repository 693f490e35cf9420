/*
 * Reports `bring_to_front` calls that cannot bring the mobject to the front, because another scene
 * member has a higher z_index. Calls in a plain Cairo scene are narrowed down by shape and method,
 * and each one left is matched to the scene event that re-added its object. The heap snapshot in
 * force at the end of the call then supplies the z_index values and the order of the roots. A
 * value that is not certain at some step ends the work on that call without a diagnostic.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "analysis/project_analysis.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/symbol_entry.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/support.hpp"
#include "rules/rendering/rendering.hpp"
#include "rules/rendering/stacking.hpp"
#include "rules/scene_questions.hpp"
#include "semantic/interpreter/state.hpp"
#include "source/source_file.hpp"
#include "util/number_text.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLR122",
    .title = "bring_to_front is defeated by a lower z_index",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_each_scene<check_scene, SceneMerge::Every>,
};

using knowledge::api::kSceneBringToFront;

using frontend::names::CallSite;
using semantic::heap::Cardinality;
using semantic::heap::ObjectId;
using semantic::heap::Presence;
using semantic::heap::TriState;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::SceneEffect;
using semantic::interpreter::SceneEvent;

// The one object the call re-added, on every path.
std::optional<ObjectId> readded_object(const SceneAnalysis& scene, const CallSite& call) {
  // The event must lie on the exact range of the call, reorder an existing member, add a single
  // object and be certain to happen. An add that happens only on some paths fails the last test.
  // The size test also ensures that front() below has an element to return.
  const auto event = scene_questions::first_event_at<SceneEffect::SceneAdd>(
      scene, {call.file, call.range.start, call.range.end},
      [](const SceneEvent& event, const SceneEffect::SceneAdd& add) {
        return add.reorders_existing && add.objects.size() == 1 &&
               event.certainty == Presence::Present;
      });
  if (!event) return std::nullopt;
  const ObjectId& object =
      std::get<SceneEffect::SceneAdd>(scene.events[*event].effect.value).objects.front();
  // An id that is not a singleton may stand for more than one object, so one z_index could not
  // speak for it.
  if (object.cardinality != Cardinality::Singleton) return std::nullopt;
  return object;
}

// Gives a diagnostic only when the target and the obstructing root are both known. With the target
// at z_index 0 and another root at 1, the re-add makes the target last among the roots, yet Cairo
// sorts 0 before 1 and draws the other on top.
std::optional<Diagnostic> defeated_readd(const CheckContext& context, const SceneAnalysis& scene,
                                         const CallSite& call,
                                         const std::vector<std::string>& profiles) {
  const auto target = readded_object(scene, call);
  if (!target) return std::nullopt;
  // Taken at the end of the call, so it shows the scene with the re-add already done. The root
  // indices in the evidence are positions in this later order.
  const auto* snapshot = scene.snapshot_in_force(call.file, call.range.end);
  if (snapshot == nullptr) return std::nullopt;
  const auto& heap = snapshot->heap;
  const auto* members = heap.scene(scene.scene_object);
  // The evidence gives positions within the root list, so the order of the members has to be
  // certain.
  if (members == nullptr || members->members_order != TriState::Yes) return std::nullopt;
  // One object can be known to the heap under more than one id. Facts are read through the
  // canonical id, and the roots are compared with same_object instead of plain equality.
  const ObjectId canonical = heap.canonical_id(*target);
  const auto* facts = heap.get(canonical);
  // An interval or unknown z_index cannot be compared for certain. The target must also be a
  // non-empty leaf, so that its own z_index is what decides where it is drawn.
  if (facts == nullptr || !facts->z_index.is_exact() || !stacking::is_non_empty_leaf(*facts)) {
    return std::nullopt;
  }
  const double target_z = facts->z_index.scalar().to_double();
  const auto roots = members->members.to_vector();
  const auto at = std::find_if(roots.begin(), roots.end(),
                               [&](const ObjectId& root) { return heap.same_object(root, *target); });
  // If the target is not among the roots, the event and the snapshot do not agree on the scene,
  // and there is no index to report.
  if (at == roots.end()) return std::nullopt;
  const auto higher = stacking::find_higher_root(heap, roots, canonical, target_z);
  if (!higher) return std::nullopt;
  util::json::Object evidence;
  evidence.insert_or_assign("target_z_index", target_z);
  evidence.insert_or_assign("higher_z_index", higher->z_index);
  // Counted from 0: in a root list of `a, b, target` the value is 2.
  evidence.insert_or_assign("target_root_index_after_readd",
                            static_cast<std::uint64_t>(at - roots.begin()));
  evidence.insert_or_assign("higher_root_index_after_readd",
                            static_cast<std::uint64_t>(higher->root_index));
  evidence.insert_or_assign("renderer", "cairo");
  auto diagnostic = make_diagnostic_explicit(
      kMetadata, context.sources.file(call.file), call.range.start, call.range.end,
      Confidence::High,
      fmt::format("`bring_to_front(...)` re-adds this mobject last, but its z_index ({}) is "
                  "below another mobject ({}); Cairo still orders it behind — raise its z_index "
                  "instead",
                  util::display_float(target_z), util::display_float(higher->z_index)),
      "Cairo stable-sorts the flattened scene family by z_index before drawing. Re-adding an "
      "existing root only changes the tie order, so it cannot move a lower-z object in front of "
      "an object with a strictly higher z_index. Set a suitable z_index on the target (or lower "
      "the obstructing object's z_index).",
      std::move(evidence), profiles, std::nullopt);
  // The second location points to the obstructing mobject, so that the reader can choose which of
  // the two z_index values to change. It is added after the diagnostic is built and shows the same
  // number as the message.
  const auto& site = higher->object.site;
  diagnostic.related_locations.push_back(RelatedLocation::from_range(
      context, site.file, site.start, site.end,
      fmt::format("this mobject keeps the higher z_index ({})",
                  util::display_float(higher->z_index))));
  return diagnostic;
}

}  // namespace

const RuleMetadata& Mlr122::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  // The stable sort by z_index described in the message belongs to Cairo, so only Cairo profiles
  // are listed, and a run without them ends here.
  const auto profiles = profiles_with_renderer(context.config, config::Renderer::Cairo);
  if (profiles.empty()) return out;
  const auto& scene = context.scene();
  // Only the plain camera orders by z_index alone.
  if (scene.mro_incomplete || scene.kind != semantic::interpreter::SceneKind::Scene) return out;
  for (const CallSite* call : context.queries().calls_in_class(scene.class_name)) {
    // One plain positional argument matches the single object that readded_object asks for. Star
    // arguments could hide more of them.
    if (call->has_star_args || call->has_star_kwargs || call->positional_count != 1 ||
        !call->keyword_names.empty()) {
      continue;
    }
    // A method resolves to a member of its own name: only `….bring_to_front` can be the one.
    const auto& candidates = call->callee.candidates;
    // A cheap test by name that spares most calls the lookup below. An empty candidate list
    // contains no mismatch, so such a call goes on and is decided by method_target.
    if (std::any_of(candidates.begin(), candidates.end(), [](std::string_view candidate) {
          return !knowledge::api::is_member_named(candidate, knowledge::api::kBringToFrontMethod);
        })) {
      continue;
    }
    const auto method = context.queries().method_target(*call);
    // The name test above also lets through a `bring_to_front` of another class; comparing the
    // full name leaves only the one from the scene.
    if (!method || method->name != kSceneBringToFront) continue;
    if (auto found = defeated_readd(context, scene, *call, profiles)) {
      out.push_back(std::move(*found));
    }
  }
  return out;
}

}  // namespace vesk::rules::rendering
