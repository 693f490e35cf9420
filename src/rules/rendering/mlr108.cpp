/*
 * Warns when an object is changed after a remove_fixed_* call that leaves it displayed under Cairo
 * but takes it out of the scene under OpenGL. For each certain, renderer-divergent removal in a
 * scene, the check finds the matching event and lets first_mutation scan forward through the
 * ordered event list. The scan gives up as soon as the object's membership may have been settled
 * or its fate becomes unclear. What remains is reported at the mutation, with the removal's line
 * in the message, and only when a profile uses OpenGL.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <set>
#include <variant>

#include "config/config.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/support.hpp"
#include "rules/rendering/rendering.hpp"
#include "rules/scene_questions.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLR108",
    .title = "Object treated as still visible after a renderer-divergent remove_fixed_* call",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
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
using semantic::interpreter::FixedKind;
using semantic::interpreter::FixedMembershipFact;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::SceneEffect;
using semantic::interpreter::SceneEvent;
using semantic::summaries::MutationKind;

constexpr std::string_view kExplanation =
    "Unfixing a fixed object diverges between the renderers (DESIGN 3.5): Cairo only unregisters "
    "the camera fixation and keeps the object displayed, while the OpenGL branch also calls "
    "Scene.remove. Mutating the object afterwards without pinning its membership renders a "
    "visible change under Cairo and nothing under OpenGL. An explicit Scene.add / Scene.remove "
    "right after the unfix makes the intended state identical everywhere.";

// Anything short of a proven difference counts as a possible match, so an unknown alias answer
// makes the scan stop instead of report.
bool may_be(const ObjectId& a, const ObjectId& b) {
  return ObjectId::may_alias(a, b) != TriState::No;
}

bool any_may_be(const std::vector<ObjectId>& objects, const ObjectId& object) {
  for (const ObjectId& candidate : objects) {
    if (may_be(candidate, object)) return true;
  }
  return false;
}

// The first event after the unfix that settles what becomes of the object: the definite
// mutation to report, or none when its membership is pinned again, something else may change
// it, or nothing does.
const SceneEvent* first_mutation(const SceneAnalysis& scene, std::size_t unfix,
                                 const ObjectId& object) {
  // The order of events decides the result, so the scan starts just after the unfix and returns at
  // the first event that matters. Events of other kinds, or about objects that are certainly
  // different, are passed over.
  for (std::size_t i = unfix + 1; i < scene.events.size(); ++i) {
    const SceneEvent& event = scene.events[i];
    const auto& effect = event.effect.value;
    if (const auto* add = std::get_if<SceneEffect::SceneAdd>(&effect)) {
      // Even a possible add or remove of this object counts as pinning its membership, which makes
      // the later state the same under both renderers.
      if (any_may_be(add->objects, object)) return nullptr;
    } else if (const auto* remove = std::get_if<SceneEffect::SceneRemove>(&effect)) {
      if (any_may_be(remove->objects, object)) return nullptr;
    } else if (const auto* mutate = std::get_if<SceneEffect::Mutate>(&effect)) {
      // Exact identity has to be tested before may_be, which also holds for an object compared
      // with itself and would end the scan without a finding.
      if (mutate->object == object) {
        // A change of its updaters alone shows nothing under either renderer.
        const bool visible = mutate->kind != MutationKind::Updaters;
        // An object that is not a singleton may stand for several runtime objects, so the mutation
        // could hit a different one than the unfix. The scan ends here in either case: an updater
        // change followed by a shift yields no finding.
        return visible && object.cardinality == Cardinality::Singleton ? &event : nullptr;
      }
      // The mutation may or may not concern this object, so neither it nor anything after it can
      // serve as proof.
      if (may_be(mutate->object, object)) return nullptr;
    } else if (const auto* unknown = std::get_if<SceneEffect::UnknownMutation>(&effect)) {
      if (any_may_be(unknown->objects, object)) return nullptr;
    }
  }
  return nullptr;
}

}  // namespace

const RuleMetadata& Mlr108::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  const std::vector<std::string> profiles =
      profiles_with_renderer(context.config, config::Renderer::Opengl);
  // Without an OpenGL profile the divergence cannot show in this run, so the scene is not
  // examined.
  if (profiles.empty()) return out;
  // Holds the mutation sites already reported. Two unfix calls followed by a single shift both
  // lead to that shift, and only the first one produces a diagnostic.
  std::set<AllocationSite> reported;
  const SceneAnalysis& scene = context.scene();
  for (const FixedMembershipFact& fact : scene.fixed_membership) {
    if (!fact.removed || !fact.renderer_divergent || fact.certainty != Presence::Present) continue;
    // The fact gives a source location, while the scan needs a position in the event list; the
    // divergence event recorded at the same site links the two.
    const auto unfix =
        scene_questions::first_event_at<SceneEffect::RendererDivergence>(scene, fact.site);
    if (!unfix) continue;
    const SceneEvent* mutation = first_mutation(scene, *unfix, fact.object);
    // The insert comes last so that a missing or uncertain mutation does not use up its site and
    // silence a later, certain finding there.
    if (mutation == nullptr || mutation->certainty != Presence::Present ||
        !reported.insert(mutation->site).second)
      continue;
    const std::string_view method = fact.kind == FixedKind::Orientation
                                        ? knowledge::api::kRemoveFixedOrientationMethod
                                        : knowledge::api::kRemoveFixedInFrameMethod;
    // The removal and the mutation can lie in different files, so each location is looked up
    // through its own file id.
    const source::SourceFile& removal_file = context.sources.file(fact.site.file);
    const auto line = removal_file.position_at(fact.site.start).line;
    util::json::Object evidence;
    evidence.insert_or_assign("removal", std::string(method));
    evidence.insert_or_assign("removal_line", line);
    evidence.insert_or_assign("scene", scene.class_name);
    const AllocationSite& site = mutation->site;
    out.push_back(make_diagnostic_explicit(
        kMetadata, context.sources.file(site.file), site.start, site.end, Confidence::High,
        fmt::format("This mutation assumes the object is still displayed after `{}` (line {}), "
                    "but under the OpenGL renderer this run targets ({}) that call also "
                    "removed it from the scene — follow the removal with an explicit "
                    "`self.add(...)` or `self.remove(...)`",
                    method, line, fmt::join(profiles, ", ")),
        std::string(kExplanation), std::move(evidence), profiles, std::nullopt));
  }
  return out;
}

}  // namespace vesk::rules::rendering
