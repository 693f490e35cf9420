#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "analysis/project_analysis.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "rules/lifecycle/updaters.hpp"
#include "rules/scene_questions.hpp"
#include "semantic/interpreter/modelled_call.hpp"
#include "semantic/interpreter/state.hpp"
#include "source/source_file.hpp"
#include "util/unicode.hpp"

namespace vesk::rules::lifecycle {

static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC112",
    .title = "Default wait() freezes while a frame-varying one-argument updater is active",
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
using semantic::heap::Presence;
using semantic::heap::TriState;
using semantic::interpreter::PlayRecord;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::UpdaterRegistration;

// A wait whose call could pass a stop condition or `frozen_frame` the wait's record does not
// see, or that passes a `frozen_frame` keyword.
bool opaque_wait(const CheckContext& context, const AllocationSite& site) {
  if (wait_arguments_unseen(context, site)) return true;
  const auto& calls = context.queries().calls();
  for (const std::uint32_t record : context.queries().calls_at(site.file, site.start, site.end)) {
    if (calls[record].arguments.keyword(knowledge::api::kFrozenFrameParameter) != nullptr)
      return true;
  }
  return false;
}

bool frame_varying_one_argument(const UpdaterRegistration& registration) {
  return registration.target && registration.certainty == Presence::Present &&
         registration.facts.reads_frame_varying == TriState::Yes &&
         registration.facts.uses_dt == TriState::No;
}

// The updater changes its object whenever what it reads changes: it writes the object on every
// path, or it is an `always_redraw` rebuild.
bool writes_its_object(const CheckContext& context, const UpdaterRegistration& registration) {
  if (registration.facts.mutates_target == TriState::Yes &&
      registration.facts.calls_unknown == TriState::No)
    return true;
  const auto* call = semantic::interpreter::modelled_call(context.queries(), registration.site);
  if (call == nullptr) return false;
  const auto& candidates = call->callee.candidates;
  return candidates.size() == 1 && candidates.front() == knowledge::api::kAlwaysRedraw;
}

// Every play ends by running all updaters once (`update_mobjects(0)` in `Scene.play_internal`),
// and a frozen wait runs none. So the frozen frame is stale only where what the updater reads
// changed since updaters last ran: a clock, random or iterator read always may; a tracker read
// is stale when the tracker was set after the last play and after the registration, with
// nothing in between that could have run the updater.
bool stale_at(const CheckContext& context, const SceneAnalysis& scene, const PlayRecord& wait,
              const UpdaterRegistration& registration) {
  if (!writes_its_object(context, registration)) return false;
  if (registration.facts.reads_unsynced == TriState::Yes) return true;
  if (registration.facts.tracker_names.empty() ||
      registration.updater.callback.kind() != semantic::summaries::CallbackRef::Kind::Lambda ||
      wait.certainty != Presence::Present || wait.repetitions != semantic::heap::Num::exact_int(1))
    return false;
  const auto* snapshot = scene.snapshot_in_force(wait.site.file, wait.site.start);
  if (snapshot == nullptr) return false;
  // A closure reads the binding in force when it runs: the wait's body must hold the lambda.
  const AllocationSite& lambda = registration.updater.callback.site();
  const AllocationSite& body = snapshot->function_site;
  if (lambda.file != body.file || lambda.start < body.start || lambda.end > body.end) return false;

  std::uint64_t from = 0;
  for (const PlayRecord& play : scene.plays) {
    if (&play == &wait) break;
    if (play.kind == semantic::summaries::PlayKind::Play) from = std::max(from, play.events_before);
  }
  const std::uint64_t until = std::min<std::uint64_t>(wait.events_before, scene.events.size());
  bool registered = false;
  for (const std::uint64_t i : scene_questions::registrations_before(scene, wait)) {
    if (scene.events[i].site == registration.site) {
      from = std::max(from, i + 1);
      registered = true;
    }
  }
  if (!registered) return false;
  bool changed = false;
  for (std::uint64_t i = from; i < until; ++i) {
    const auto& event = scene.events[i];
    if (std::holds_alternative<semantic::interpreter::SceneEffect::UnknownMutation>(
            event.effect.value)) {
      changed = false;  // an unseen call may run the updater or bring the value back
      continue;
    }
    const auto* mutation = std::get_if<semantic::interpreter::SceneEffect::Mutate>(&event.effect.value);
    if (mutation == nullptr || event.certainty != Presence::Present) continue;
    for (const std::string& name : registration.facts.tracker_names) {
      const semantic::heap::ObjectId* tracker = snapshot->bound_objects.find(name);
      if (tracker != nullptr && updaters::same_object(*tracker, mutation->object)) changed = true;
    }
  }
  return changed;
}

// The registrations of frame-varying updaters never possibly removed, in registration order:
// what every wait of the scene asks about, found once, so a scene of many waits and updaters
// does not look at each updater at each wait.
std::vector<const UpdaterRegistration*> lasting_varying(const SceneAnalysis& scene) {
  std::vector<const UpdaterRegistration*> out;
  for (const UpdaterRegistration& registration : scene.updaters) {
    if (frame_varying_one_argument(registration) &&
        !updaters::possibly_removed(scene, registration))
      out.push_back(&registration);
  }
  return out;
}

// The first of `candidates` (`lasting_varying`) whose updater is live, and not suspended, on a
// displayed object before the wait, and whose object the frozen frame shows out of date.
const UpdaterRegistration* live_registration(
    const CheckContext& context, const SceneAnalysis& scene, const PlayRecord& wait,
    const std::vector<const UpdaterRegistration*>& candidates) {
  std::optional<semantic::heap::Heap> before;
  for (const UpdaterRegistration* candidate : candidates) {
    const UpdaterRegistration& registration = *candidate;
    if (!stale_at(context, scene, wait, registration)) continue;
    if (!before) {
      before = scene.heap_before(wait);
      if (!before) return nullptr;
    }
    const semantic::heap::ObjectState* object = before->get(*registration.target);
    if (object != nullptr && object->scene_family == TriState::Yes &&
        object->updaters_suspended == TriState::No &&
        updaters::carries(*object, registration.updater.callback))
      return &registration;
  }
  return nullptr;
}

bool is_default_wait(const PlayRecord& play) {
  return play.kind == semantic::summaries::PlayKind::Wait && play.dynamic == TriState::No &&
         !play.frozen_frame;
}

// `frozen_frame=False` inserted before the call's closing parenthesis.
std::optional<Fix> dynamic_wait_fix(const source::SourceFile& file, const AllocationSite& site) {
  const std::string_view text = file.slice(site.start, site.end);
  if (text.empty() || text.back() != ')') return std::nullopt;
  const std::uint32_t close = site.end - 1;
  // After `(` or a trailing comma the keyword needs no separator of its own.
  const std::string_view ahead = util::trim_white_space_end(file.slice(site.start, close));
  const char last = ahead.empty() ? '\0' : ahead.back();
  const std::string insert =
      last == '(' || last == ',' ? "frozen_frame=False" : ", frozen_frame=False";
  const source::SourcePosition at = file.position_at(close);
  return Fix{Applicability::Unsafe,
             "Pass `frozen_frame=False` so the wait renders dynamically",
             {TextEdit{file.display_path, {at, at}, insert}}};
}

}  // namespace

const RuleMetadata& Mlc112::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  std::set<AllocationSite> reported;
  const SceneAnalysis& scene = context.scene();
  if (!scene.scene_methods_known) return out;
  std::optional<std::vector<const UpdaterRegistration*>> candidates;
  for (const PlayRecord& wait : scene.plays) {
    if (!is_default_wait(wait) || reported.contains(wait.site) || opaque_wait(context, wait.site))
      continue;
    if (!candidates) candidates = lasting_varying(scene);
    const UpdaterRegistration* registration =
        live_registration(context, scene, wait, *candidates);
    if (registration == nullptr) continue;
    reported.insert(wait.site);
    const source::SourceFile& file = context.sources.file(wait.site.file);
    const source::SourceFile& registered = context.sources.file(registration->site.file);
    const std::size_t line = registered.position_at(registration->site.start).line;
    util::json::Object evidence;
    evidence.insert_or_assign("scene", scene.class_name);
    evidence.insert_or_assign("dynamic_wait", "no");
    evidence.insert_or_assign("frozen_frame", "default");
    evidence.insert_or_assign("reads_frame_varying", "yes");
    evidence.insert_or_assign("uses_dt", "no");
    evidence.insert_or_assign("registration", fmt::format("{}:{}", registered.display_path, line));
    Diagnostic finding = make_diagnostic(
        kMetadata, context, file, wait.site.start, wait.site.end,
        fmt::format("This `wait()` renders a single frozen frame: nothing makes it dynamic, and "
                    "the updater registered at line {} reads frame-varying state without a "
                    "`dt` parameter, so its visual change never renders during the wait. Pass "
                    "`frozen_frame=False`, or declare a `dt` parameter on the updater.",
                    line),
        "A default `Scene.wait()` re-renders every frame only when a scene updater, "
        "`stop_condition`, `always_update_mobjects`, or a *time-based* family updater (one "
        "whose signature names a `dt` parameter) exists. A one-argument updater never makes a "
        "wait dynamic — even one that reads a `ValueTracker`, random source, or clock every "
        "frame — so the wait freezes and the updater's changes are invisible (DESIGN §3.3).",
        std::move(evidence));
    finding.related_locations.push_back(RelatedLocation::from_range(
        context, registration->site.file, registration->site.start, registration->site.end,
        "frame-varying one-argument updater registered here"));
    finding.fix = dynamic_wait_fix(file, wait.site);
    out.push_back(std::move(finding));
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
