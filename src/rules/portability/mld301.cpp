/*
 * Finds updaters that move their mobject by a constant amount each frame. Each call that certainly
 * registers a mobject updater is traced to its lambda or named function, and the body is searched
 * for step calls on the first positional parameter whose arguments are all fixed. A callback that
 * declares `dt` or rebuilds the mobject's points yields nothing. Each remaining step becomes a
 * finding at the step itself, with the registration attached as a related location.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <tuple>
#include <utility>

#include "analysis/project_analysis.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/symbol_entry.hpp"
#include "python/call_arguments.hpp"
#include "python/walkers.hpp"
#include "rules/builders.hpp"
#include "rules/callback_definitions.hpp"
#include "rules/context.hpp"
#include "rules/portability/portability.hpp"
#include "rules/portability/updater_motion.hpp"
#include "rules/rendering/support.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::portability {

// Declared ahead because `kMetadata` takes it as a template argument, and outside the unnamed
// namespace so that the definition at the end is the same function.
static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLD301",
    .title = "Updater applies a fixed per-frame step without dt scaling (FPS-dependent motion)",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

namespace py = python;
using frontend::names::ArgumentValue;
using frontend::names::CallArgument;
using frontend::names::CallSite;

using knowledge::api::kMobjectAddUpdater;
using knowledge::api::kStepMethods;

// A step call found in a callback: the method and the call expression's range.
struct Step {
  // Views the entry in `kStepMethods` rather than the parsed source.
  std::string_view method;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// The callback as written at the registration, and how a finding names it.
struct Callback {
  // Ready for the message: the word `lambda`, or the function's name in backquotes.
  std::string display;
  CallbackDefinition definition;
};

// Every candidate must pass, not just one: a call that could also reach a different `add_updater`
// is not taken as a mobject updater. The cheap test on the member name goes over all candidates
// before any symbol is resolved.
bool registers_mobject_updater(const frontend::ProjectQueries& queries, const CallSite& call) {
  if (call.callee.candidates.empty()) return false;
  // A name resolves to a member of the same name: only `….add_updater` can be the one wanted.
  for (const std::string_view target : call.callee.candidates) {
    if (!knowledge::api::is_member_named(target, knowledge::api::kAddUpdaterMethod)) return false;
  }
  for (const std::string_view target : call.callee.candidates) {
    const auto& resolved = queries.resolve_symbol(target);
    if (!resolved || resolved->name != kMobjectAddUpdater) return false;
  }
  return true;
}

const CallArgument* callback_argument(const CallSite& call) {
  return call.argument_for(knowledge::api::kUpdateFunctionParameter, 0,
                           frontend::names::StarArgs::Unknown);
}

// A lambda is located by the exact range of the argument, a function by the argument's source text
// looked up in the same file. An argument of another kind, or one whose definition is not found,
// gives none, and the registration is then skipped.
std::optional<Callback> find_callback(const source::SourceFile& file, source::FileId id,
                                      const CallArgument& argument,
                                      CallbackDefinitions& definitions) {
  if (argument.value.kind == ArgumentValue::Kind::LambdaRef) {
    const auto found = definitions.lambda_at(id, argument.range.start, argument.range.end);
    if (!found) return std::nullopt;
    return Callback{"lambda", *found};
  }
  if (argument.value.kind == ArgumentValue::Kind::NameRef) {
    const std::string_view name = file.slice(argument.range.start, argument.range.end);
    const auto found = definitions.function_named(id, name);
    if (!found) return std::nullopt;
    return Callback{fmt::format("`{}`", name), *found};
  }
  return std::nullopt;
}

// `mobject.<step>(fixed values...)` on the callback's own mobject parameter.
std::optional<Step> fixed_step(const py::Expr& expression, std::string_view mobject,
                               const frontend::names::ModuleNames& names,
                               const frontend::ProjectQueries& queries) {
  const auto* call = py::node_as<py::Call>(&expression);
  if (call == nullptr) return std::nullopt;
  const auto* callee = py::node_as<py::Attribute>(call->func);
  if (callee == nullptr) return std::nullopt;
  // The receiver has to be the bare parameter name. In `m.a(1).b(2)` the receiver of `b` is itself
  // a call, so only the inner `m.a(1)` can match.
  const auto* receiver = py::node_as<py::Name>(callee->value);
  if (receiver == nullptr || receiver->id != mobject) return std::nullopt;
  const auto method = std::find(kStepMethods.begin(), kStepMethods.end(), callee->attr);
  if (method == kStepMethods.end()) return std::nullopt;
  // Without arguments there is no written step value that could be called fixed.
  if (call->args.empty() && call->keywords.empty()) return std::nullopt;
  // A `**` argument hides which values are passed, so the step cannot be shown to be constant.
  if (py::has_double_star(*call)) return std::nullopt;
  // One value that is not fixed rules out the whole call, whether it is passed by position or by
  // keyword.
  for (const py::Expr* argument : call->args) {
    if (!updater_motion::is_fixed_step_value(*argument, names, queries)) return std::nullopt;
  }
  for (const py::Keyword* keyword : call->keywords) {
    if (!updater_motion::is_fixed_step_value(*keyword->value, names, queries)) return std::nullopt;
  }
  return Step{*method, call->start, call->end};
}

// `mobject.become(...)`, `mobject.set_points(...)` and the like: the call replaces the points,
// so what the callback does to them next starts from the same place every frame.
bool rebuilds_points(const py::Expr& expression, std::string_view mobject) {
  const auto* call = py::node_as<py::Call>(&expression);
  if (call == nullptr) return false;
  const auto* callee = py::node_as<py::Attribute>(call->func);
  if (callee == nullptr) return false;
  const auto* receiver = py::node_as<py::Name>(callee->value);
  if (receiver == nullptr || receiver->id != mobject) return false;
  return knowledge::api::rebuilds_points(callee->attr);
}

std::vector<Step> fixed_steps(const Callback& callback, std::string_view mobject,
                              const frontend::names::ModuleNames& names,
                              const frontend::ProjectQueries& queries) {
  std::vector<Step> steps;
  // A callback that rebuilds the points sets a pose rather than stepping from the last one;
  // one that rebuilds them on some paths only may or may not step: neither is reported.
  bool rebuilds = false;
  // Both tests see every visited expression. The rebuild flag only accumulates here, since a
  // rebuild may stand after a step that has already been collected; the steps are dropped once the
  // walk is over.
  auto visit = [&](const py::Expr& expression) {
    rebuilds = rebuilds || rebuilds_points(expression, mobject);
    if (auto step = fixed_step(expression, mobject, names, queries)) steps.push_back(*step);
  };
  // A definition carries either a lambda body or a statement body: when `lambda_body` is null,
  // `body` is dereferenced and must be set.
  if (callback.definition.lambda_body != nullptr) {
    util::walk_expression(*callback.definition.lambda_body, visit);
  } else {
    util::walk_statements(*callback.definition.body, [&](const py::Stmt& statement) {
      for (const py::Expr* expression : util::statement_expressions(statement)) {
        util::walk_expression(*expression, visit);
      }
    });
  }
  if (rebuilds) steps.clear();
  return steps;
}

}  // namespace

const RuleMetadata& Mld301::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const auto profiles = rendering::all_profiles(context.config);
  // Keyed by the step's range, not the registration's. If one function is registered by two calls
  // in a file, its steps have the same ranges both times, so each is reported once and points at
  // the first registration.
  std::set<std::tuple<source::FileId, std::uint32_t, std::uint32_t>> reported;
  CallbackDefinitions definitions(context.sources);
  for (const CallSite& call : context.queries().calls()) {
    if (!registers_mobject_updater(context.queries(), call)) continue;
    const CallArgument* argument = callback_argument(call);
    if (argument == nullptr) continue;
    const source::SourceFile& file = context.sources.file(call.file);
    const auto callback = find_callback(file, call.file, *argument, definitions);
    if (!callback) continue;
    // The mobject is passed to the first positional parameter.
    const py::Arg* mobject = py::first_positional(*callback->definition.parameters);
    // Without a positional parameter there is no name to look for in the body. A callback that
    // declares `dt` is given the frame time, so its steps are not judged here.
    if (mobject == nullptr || updater_motion::declares_dt(*callback->definition.parameters)) {
      continue;
    }
    const auto* names = context.queries().module_names(call.file);
    if (names == nullptr) continue;
    for (const Step& step : fixed_steps(*callback, mobject->arg, *names, context.queries())) {
      if (!reported.emplace(call.file, step.start, step.end).second) continue;
      util::json::Object evidence;
      evidence.insert_or_assign("callback", callback->display);
      // Constant, because callbacks that declare `dt` were skipped above.
      evidence.insert_or_assign("declares_dt", false);
      evidence.insert_or_assign("method", step.method);
      // The finding sits on the step, which is the code to change; the step's offsets are read
      // against the file of the registration, where the callback was looked up.
      auto diagnostic = make_diagnostic_explicit(
          kMetadata, file, step.start, step.end, Confidence::High,
          fmt::format("Updater {} applies `{}` with a fixed step every frame but declares no "
                      "`dt` parameter; the motion speed depends on the profile frame rate",
                      callback->display, step.method),
          "Manim calls an updater as (mobject, dt) only when the callback declares a parameter "
          "literally named dt; otherwise it runs once per frame with no time information. A "
          "relative mutation with a fixed step then advances per frame, so the same scene moves "
          "twice as fast at 60 FPS as at 30 FPS. Declare (mobject, dt) and scale the step by dt, "
          "or use an absolute update such as next_to.",
          std::move(evidence), profiles, std::nullopt);
      diagnostic.related_locations.push_back(RelatedLocation::from_range(
          context, call.file, call.range.start, call.range.end, "updater registered here"));
      out.push_back(std::move(diagnostic));
    }
  }
  return out;
}

}  // namespace vesk::rules::portability
