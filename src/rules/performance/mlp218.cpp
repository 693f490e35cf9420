/*
 * Reports waits that render dynamically only because of an updater that sets the same state on
 * every frame. scene_part filters a scene's registrations by their analysed facts, then by the
 * syntax of the callback found through callback_body, and pairs each survivor with the waits it
 * alone makes dynamic. report turns each pair into a diagnostic on the wait, with the registration
 * as a related location.
 */
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "python/ast.hpp"
#include "rules/builders.hpp"
#include "rules/callback_definitions.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/static_wait.hpp"
#include "rules/performance/updater_waste.hpp"
#include "util/dotted_name.hpp"

namespace vesk::rules::performance {
namespace {

// The waits of one scene that a frame-invariant updater alone makes dynamic, registrations
// first, then waits.
struct Part {
  // Derives from the shared wait type so that report can hand it straight to static_wait::finding.
  struct Wait : static_wait::Wait {
    semantic::heap::AllocationSite updater;  // the registration
  };
  std::string scene;  // the scene's class name
  std::vector<Wait> waits;
};
// Declared ahead because kMetadata takes both functions as template arguments.
Part scene_part(const SceneContext& alone);
std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts);

constexpr std::string_view kCapabilities[] = {"lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP218",
    .title = "Provably frame-invariant updater is the only reason a wait renders dynamically",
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
    "A dt-parameter updater makes plain waits dynamic (DESIGN 3.3) even when the body ignores dt. "
    "A body that reads no frame-varying state and performs only absolute setter calls with "
    "parameter-free arguments produces the same state every frame, so the full per-frame pipeline "
    "(update, interpolate, raster) repeats an identical image for the whole wait.";

namespace py = python;
using semantic::heap::TriState;
using semantic::summaries::CallbackRef;

// Borrows from the parsed source and owns nothing, so it must not outlive the syntax tree.
struct CallbackBody {
  const py::Expr* body = nullptr;
  std::string_view parameter;
};

// The one expression a callback evaluates, and its mobject parameter: a lambda's, or a
// function's whose body is that expression alone, or returns it.
std::optional<CallbackBody> callback_body(CallbackDefinitions& definitions, source::FileId file,
                                          const CallbackRef& callback) {
  std::optional<CallbackDefinition> definition;
  // A lambda is found by its exact source range, a named function by the last part of its dotted
  // name in the registration's own file. A callback of another kind leaves the definition empty
  // and is given up.
  if (callback.kind() == CallbackRef::Kind::Lambda) {
    definition = definitions.lambda_at(file, callback.site().start, callback.site().end);
  } else if (callback.kind() == CallbackRef::Kind::Named) {
    definition = definitions.function_named(file, util::short_name(callback.name()));
  }
  if (!definition) return std::nullopt;
  const py::Expr* body = definition->lambda_body;
  if (definition->body != nullptr) {
    // A body of two statements is refused even if the second is a `return`, since the first could
    // do something the setter test would not see.
    if (definition->body->size() != 1) return std::nullopt;
    const py::Stmt* only = (*definition->body)[0];
    if (const auto* expression = py::node_as<py::ExprStmt>(only)) {
      body = expression->value;
    } else if (const auto* returned = py::node_as<py::Return>(only)) {
      body = returned->value;
    }
  }
  // A bare `return` has no value and ends here.
  if (body == nullptr) return std::nullopt;
  // The mobject is passed to the first positional parameter.
  const py::Arg* parameter = py::first_positional(*definition->parameters);
  // Without a positional parameter there is no name by which to recognise calls on the mobject.
  if (parameter == nullptr) return std::nullopt;
  return CallbackBody{body, parameter->arg};
}

Part scene_part(const SceneContext& alone) {
  Part out;
  if (!alone.queries().has_profile()) return out;
  const semantic::interpreter::SceneAnalysis& scene = alone.scene();
  if (scene.mro_incomplete) return out;
  // Taken at the first updater that needs it: most scenes have none.
  std::optional<static_wait::ClassSet> classes;
  // One instance serves all registrations of the scene.
  CallbackDefinitions definitions(alone.sources);
  for (const auto& registration : scene.updaters) {
    const auto& facts = registration.facts;
    // The callback must change its target, so a body without effect does not qualify, and it must
    // provably ignore `dt` and other frame-varying state. An undecided fact is rejected like a
    // wrong one.
    if (registration.certainty != semantic::heap::Presence::Present ||
        facts.uses_dt != TriState::No || facts.reads_frame_varying != TriState::No ||
        facts.calls_unknown != TriState::No || facts.pure_reads_only != TriState::Yes ||
        facts.mutates_target != TriState::Yes) {
      continue;
    }
    // The facts alone are not enough: a constant relative step of 1 reads nothing that varies, yet
    // moves a mobject from 0 to 1, 2, 3 over three frames. Setting the value to 1 gives 1 each
    // time, and only such absolute calls pass.
    const auto callback =
        callback_body(definitions, registration.site.file, registration.updater.callback);
    if (!callback ||
        !updater_waste::uses_only_absolute_setters(*callback->body, callback->parameter)) {
      continue;
    }
    // Filled once and reused for later registrations, since the classes depend on the queries and
    // not on the updater.
    if (!classes) classes = static_wait::intrinsic_per_frame_classes(alone.queries());
    for (const auto& wait : scene.plays) {
      // Runs first, so the call's arguments are inspected only for waits this updater would be
      // blamed for.
      if (!updater_waste::is_sole_dynamicizer(scene, wait, registration, *classes)) continue;
      // A stop condition passed by position or through a splat keeps the wait dynamic too.
      if (lifecycle::wait_arguments_unseen(alone, wait.site)) continue;
      // The inner braces fill the base with site and duration; the last value is the registration,
      // which report needs for its related location.
      out.waits.push_back(Part::Wait{{wait.site, wait.recorded_duration}, registration.site});
    }
  }
  // The name is copied only when there are waits, since report does not read it from an empty
  // part.
  if (!out.waits.empty()) out.scene = scene.class_name;
  return out;
}

// Gives one diagnostic per wait, so an updater that holds up three waits appears in three
// findings.
std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts) {
  std::vector<Diagnostic> out;
  for (const Part* part : parts) {
    for (const Part::Wait& wait : part->waits) {
      util::json::Object body;
      // Constants that restate the filter in scene_part; the part does not carry the facts, so
      // both places must change together.
      body.insert_or_assign("uses_dt", "no");
      body.insert_or_assign("reads_frame_varying", "no");
      body.insert_or_assign("calls_unknown", "no");
      body.insert_or_assign("effects", "absolute setters with parameter-free arguments");
      util::json::Object evidence;
      evidence.insert_or_assign("body", std::move(body));
      // The `{}` in the message is not filled in here: the text goes to static_wait::finding as a
      // template, along with the wait.
      Diagnostic d = static_wait::finding(
          kMetadata, context, part->scene, wait,
          "This wait renders {} frames dynamically only because of a provably frame-invariant "
          "updater: the callback never reads `dt` or frame-varying state and only applies "
          "absolute setters, so every rendered frame is identical. Apply the final state once "
          "(or drop the unused `dt` parameter) and let the wait freeze.",
          kExplanation, std::move(evidence));
      const auto& site = wait.updater;
      // Appended rather than assigned, so that locations already set by static_wait::finding are
      // kept.
      d.related_locations.push_back(RelatedLocation::from_range(
          context, site.file, site.start, site.end, "the frame-invariant updater registered here"));
      out.push_back(std::move(d));
    }
  }
  return out;
}

}  // namespace

const RuleMetadata& Mlp218::metadata() const { return kMetadata; }

}  // namespace vesk::rules::performance
