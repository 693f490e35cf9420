/*
 * Warns about `remove_updater` calls that are known to remove nothing. The scene analysis supplies
 * the removals with a verdict, and `TriState::No` is needed but not enough. A lambda written
 * inside the call is reported at once, because it is a new object that cannot have been registered
 * before. Any other callback must also pass `nothing_unknown_registered`, which looks for
 * registrations or unmodelled calls that could hide a match.
 */
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "analysis/project_analysis.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "rules/lifecycle/updaters.hpp"
#include "rules/scene_questions.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC125",
    .title = "remove_updater callback identity matches no registered updater",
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
using semantic::heap::ObjectId;
using semantic::heap::TriState;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::SceneEffect;
using semantic::interpreter::UpdaterRemoval;
using semantic::summaries::CallbackRef;
using semantic::summaries::MutationKind;

// Bounds are inclusive, and the files are compared because offsets have meaning within one file.
// For a call at 100 to 140, a lambda at 120 to 139 is inside; one at 80 to 95, stored in a
// variable earlier, is not.
bool within(const AllocationSite& inner, const AllocationSite& outer) {
  return inner.file == outer.file && inner.start >= outer.start && inner.end <= outer.end;
}

// Nothing the analysis cannot see could have registered an updater the removal matches: no
// registration on the same holder names an unknown callback, and no call it does not model
// touched the object before the removal.
bool nothing_unknown_registered(const SceneAnalysis& scene, const UpdaterRemoval& removal) {
  for (const auto& registration : scene.updaters) {
    if (registration.updater.callback.kind() != CallbackRef::Kind::Unknown) continue;
    // Two absent targets mean that both the removal and the registration belong to the scene
    // itself, so the unknown callback could be the one removed. If just one has a target, the
    // holders differ and neither test applies.
    if (!removal.target && !registration.target) return false;
    if (removal.target && registration.target &&
        updaters::same_object(*removal.target, *registration.target))
      return false;
  }
  // Locates the removal in the event sequence through the updater mutation recorded at its call
  // site. Its index is the cut-off for the search below.
  const auto event = scene_questions::first_event_at<SceneEffect::Mutate>(
      scene, removal.site, [](const auto&, const SceneEffect::Mutate& mutate) {
        return mutate.kind == MutationKind::Updaters;
      });
  // Without that event there is no way to tell what came before the removal, so the cautious
  // answer is false and nothing is reported.
  if (!event) return false;
  // A scene-level removal has no object to compare with, so the scan of registrations above
  // decides alone.
  if (!removal.target) return true;
  // The range excludes the removal's own event and what follows: with an index of 7, events 0 to 6
  // are examined.
  const auto until = scene.events.begin() + static_cast<std::ptrdiff_t>(*event);
  return std::none_of(scene.events.begin(), until, [&](const auto& e) {
    const auto* unknown = std::get_if<SceneEffect::UnknownMutation>(&e.effect.value);
    return unknown != nullptr &&
           std::any_of(unknown->objects.begin(), unknown->objects.end(), [&](const ObjectId& id) {
             return updaters::same_object(id, *removal.target);
           });
  });
}

}  // namespace

const RuleMetadata& Mlc125::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  std::set<AllocationSite> reported;
  const SceneAnalysis& scene = context.scene();
  for (const UpdaterRemoval& removal : scene.updater_removals) {
    if (removal.removed != TriState::No || reported.contains(removal.site)) continue;
    // Being a lambda is not sufficient. One defined elsewhere and passed by name may be the
    // registered object, so its definition must lie within this call's span.
    const bool fresh_lambda = removal.callback.kind() == CallbackRef::Kind::Lambda &&
                              within(removal.callback.site(), removal.site);
    if (!fresh_lambda && !nothing_unknown_registered(scene, removal)) continue;
    // Recorded after the tests have passed, so a removal rejected here does not suppress a later
    // entry for the same site that qualifies.
    reported.insert(removal.site);
    const source::SourceFile& file = context.sources.file(removal.site.file);
    util::json::Object evidence;
    evidence.insert_or_assign("identity", fresh_lambda ? "fresh-lambda" : "unmatched-reference");
    evidence.insert_or_assign("scene", scene.class_name);
    out.push_back(make_diagnostic(
        kMetadata, context, file, removal.site.start, removal.site.end,
        fmt::format("`{}` passes a callback whose identity matches no updater registered on {}; "
                    "Manim removes updaters by function identity, so this call removes nothing. "
                    "Store the callback in a variable at registration time and pass the same "
                    "reference here.",
                    file.slice(removal.site.start, removal.site.end),
                    removal.target ? "this mobject" : "the scene"),
        "`remove_updater` compares the argument to the registered callbacks by object identity "
        "(mobject.py `Mobject.remove_updater`). A lambda or different function object — even "
        "with identical code — is a distinct identity and silently removes nothing (DESIGN "
        "§3.3).",
        std::move(evidence)));
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
