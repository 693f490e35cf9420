/*
 * Warns when a scene-level updater changes a mobject in a run that targets the Cairo renderer. For
 * each scene it goes through the updater registrations, turns the callback into a source range,
 * and searches the recorded calls for a visual mutator inside that range. The finding is placed on
 * the registration, while its message quotes the mutating call. A callback that can't be traced to
 * a lambda or a known definition is passed over.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "config/config.hpp"
#include "frontend/names/call_records.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/support.hpp"
#include "rules/rendering/rendering.hpp"
#include "semantic/dependency/definitions.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLR111",
    .title = "Scene updater mutates a mobject; the change may escape Cairo's moving scope",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_each_scene<check_scene, SceneMerge::SpanOnce>,
};

using frontend::names::CalleeKind;
using frontend::names::CallSite;
using semantic::heap::AllocationSite;
using semantic::heap::Presence;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::UpdaterRegistration;
using semantic::summaries::CallbackRef;

constexpr std::string_view kExplanation =
    "Scene updaters run last every frame but Scene.get_moving_mobjects only inspects animation "
    "targets, foreground mobjects, and mobject-level updaters. A mobject modified only by a "
    "scene updater can be classified static, so the Cairo renderer keeps its cached "
    "rasterization instead of redrawing the mutation (scene.py Scene.add_updater warns about "
    "exactly this). Mobject updaters mark their host as moving and are redrawn reliably.";

// The visual mutators, whose effect Cairo's moving-object detection can miss.
using knowledge::api::kVisualMutators;

// The call pointer borrows from the query's call list, so it must not outlive the context. The
// method name is owned here.
struct Mutation {
  const CallSite* call = nullptr;
  std::string method;
};

// The first call in the callback's range of a curated mobject mutator on a receiver.
std::optional<Mutation> first_mutation(const CheckContext& context, const AllocationSite& range) {
  for (const CallSite& call : context.queries().calls()) {
    // The call must lie wholly inside the callback, with equal ends allowed. For a callback
    // spanning 100 to 200, a call at 150 to 170 counts and one at 190 to 210 does not. Calls in
    // functions nested within the range count as well.
    if (call.file != range.file || call.range.start < range.start || call.range.end > range.end ||
        call.callee.kind != CalleeKind::InstanceMethod)
      continue;
    auto method = context.queries().method_target(call);
    // Both name tests are needed: the prefix ties the method to Manim's mobject modules, so a
    // project method that merely shares a mutator's short name is not taken for one.
    if (!method || !method->name.starts_with(knowledge::api::kMobjectModulePrefix) ||
        std::find(kVisualMutators.begin(), kVisualMutators.end(), short_name(method->name)) ==
            kVisualMutators.end())
      continue;
    return Mutation{&call, std::move(method->name)};
  }
  return std::nullopt;
}

}  // namespace

const RuleMetadata& Mlr111::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  // The problem exists only under Cairo, so the diagnostic carries just those profiles, and a run
  // without one reports nothing.
  const std::vector<std::string> profiles =
      profiles_with_renderer(context.config, config::Renderer::Cairo);
  if (profiles.empty()) return out;
  // Fetched on the first named callback, so a scene whose updaters are all lambdas doesn't ask for
  // the definitions.
  const semantic::dependency::CallableDefinitions* definitions = nullptr;
  std::set<AllocationSite> reported;
  const SceneAnalysis& scene = context.scene();
  for (const UpdaterRegistration& registration : scene.updaters) {
    // A registration with a target belongs to a mobject, which is the form the message recommends.
    // One that is not certainly present can't support a high-confidence finding.
    if (registration.target || registration.certainty != Presence::Present) continue;
    const CallbackRef& callback = registration.updater.callback;
    AllocationSite range;
    // A lambda carries its own source range, but a named callback has to be looked up to find
    // where its body stands.
    if (callback.kind() == CallbackRef::Kind::Lambda) {
      range = callback.site();
    } else if (callback.kind() == CallbackRef::Kind::Named) {
      if (definitions == nullptr) definitions = &context.callable_definitions();
      const auto found = definitions->find(callback.name());
      if (found == definitions->end()) continue;
      range = found->second.site;
    } else {
      continue;
    }
    const auto mutation = first_mutation(context, range);
    // The order matters: a site is marked as reported only once a mutation is found. If one site
    // registers two callbacks and just the second mutates, it is still reported, and a site met
    // again afterwards gives no duplicate.
    if (!mutation || !reported.insert(registration.site).second) continue;
    // The callback may live in another file than the registration, so the quoted text is cut from
    // the file of the mutating call.
    const source::SourceFile& callback_file = context.sources.file(mutation->call->file);
    const std::string text(
        callback_file.slice(mutation->call->range.start, mutation->call->range.end));
    util::json::Object evidence;
    evidence.insert_or_assign("mutation", text);
    evidence.insert_or_assign("method", mutation->method);
    evidence.insert_or_assign("scene", scene.class_name);
    const AllocationSite& site = registration.site;
    out.push_back(make_diagnostic_explicit(
        kMetadata, context.sources.file(site.file), site.start, site.end, Confidence::High,
        fmt::format("This scene updater mutates a mobject (`{}`), which Cairo's moving-object "
                    "detection does not see — the change may not be redrawn; register the "
                    "callback as a Mobject updater (`mob.add_updater(...)`) instead",
                    text),
        std::string(kExplanation), std::move(evidence), profiles, std::nullopt));
  }
  return out;
}

}  // namespace vesk::rules::rendering
