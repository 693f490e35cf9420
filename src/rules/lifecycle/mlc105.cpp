/*
 * Checks whether an updater callback can accept the arguments Manim will pass to it. `check` looks
 * for method calls that resolve to one of the two `add_updater` methods, finds the callback
 * argument and works out how many positional arguments it will receive. `binds` then simulates
 * that call against the callback's parameter list. A failed binding gives one diagnostic on the
 * callback, with the simulated call in the evidence.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "frontend/index/project_index.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLC105",
    .title = "Updater callback cannot bind to Manim's positional invocation",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

using knowledge::api::kMobjectAddUpdater;
using knowledge::api::kSceneAddUpdater;

using frontend::index::ParameterInfo;
using frontend::index::ParameterKind;

// Whether Manim's positional call with `positional` arguments binds to the parameters.
bool binds(const std::vector<ParameterInfo>& parameters, std::size_t positional) {
  // Walks the parameters in order and uses up one argument for each positional parameter. With one
  // argument, `(m, x)` fails because `x` has no default and nothing is left for it, whereas `(m,
  // x=0)` binds. An empty list fails because the argument is left over.
  for (const ParameterInfo& parameter : parameters) {
    switch (parameter.kind) {
      case ParameterKind::KeywordOnly:
        // A positional call can never fill a keyword-only parameter, so a missing default is
        // fatal.
        if (!parameter.has_default) return false;
        break;
      case ParameterKind::VarKeyword: break;
      // `*args` takes whatever is left. Python allows only keyword-only parameters and `**kwargs`
      // after it, so setting the count to 0 cannot starve a later positional parameter.
      case ParameterKind::VarPositional: positional = 0; break;
      case ParameterKind::PositionalOnly:
      case ParameterKind::PositionalOrKeyword:
        if (positional > 0) {
          --positional;
        } else if (!parameter.has_default) {
          return false;
        }
        break;
    }
  }
  // Arguments left over mean that the callback takes too few.
  return positional == 0;
}

}  // namespace

const RuleMetadata& Mlc105::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  for (const auto& call : context.queries().calls()) {
    if (!is_method_call(call)) continue;
    const auto target = context.queries().call_target(call);
    if (!target || (*target != kSceneAddUpdater && *target != kMobjectAddUpdater)) continue;
    const bool scene_updater = *target == kSceneAddUpdater;
    const frontend::names::CallArgument* callback = nullptr;
    // Python puts plain positional arguments before keywords, so index 0 holds the callback if it
    // was passed by position. Otherwise it is looked up by keyword, whose name differs between the
    // scene and the mobject method.
    if (call.positional_count >= 1 && !call.arguments.empty()) {
      callback = &call.arguments[0];
    } else {
      callback = call.arguments.keyword(scene_updater ? knowledge::api::kSceneUpdaterParameter
                                                      : knowledge::api::kUpdateFunctionParameter);
    }
    // Without a known parameter list, as for a callback that could not be resolved, there is
    // nothing to simulate.
    if (callback == nullptr || !callback->parameters) continue;
    const std::vector<ParameterInfo>& parameters = *callback->parameters;
    // A leading `self` may already be filled by a bound method, in which case counting it would be
    // off by one.
    if (!parameters.empty() && parameters.front().name == "self") continue;

    bool named_dt = false;
    std::vector<std::string_view> names;
    for (const ParameterInfo& parameter : parameters) {
      // Only the name matters, not the position or kind. `lambda m, *, dt=0` is therefore called
      // with two arguments; `m` takes one, the keyword-only `dt` takes none, and the leftover
      // makes the binding fail.
      named_dt = named_dt || parameter.name == knowledge::api::kUpdaterTimeParameter;
      names.push_back(parameter.name);
    }
    std::string_view call_text = "callback(mobject)";
    // One argument is the default for both kinds of updater. Only a mobject updater with a `dt`
    // parameter gets two, and a scene updater keeps one even if it names `dt`.
    std::size_t positional = 1;
    if (scene_updater) {
      call_text = "callback(dt)";
    } else if (named_dt) {
      call_text = "callback(mobject, dt)";
      positional = 2;
    }
    if (binds(parameters, positional)) continue;

    const std::string parameter_text = fmt::format("{}", fmt::join(names, ", "));
    std::string message;
    std::string_view explanation;
    if (scene_updater) {
      message = fmt::format(
          "Adjust this Scene updater's parameters (`{}`): `Scene.add_updater` always calls it as "
          "`{}` with one positional argument, and that call cannot bind.",
          parameter_text, call_text);
      explanation =
          "Scene-level updaters have a fixed contract: every frame the callback receives exactly "
          "one positional argument, the frame time delta `dt`. A signature that cannot bind one "
          "positional argument raises `TypeError` on the first rendered frame (DESIGN §3.3).";
    } else {
      // States which of the two signatures Manim picked and why, since the presence of the name
      // `dt` alone changes the expected call.
      message = fmt::format(
          "Adjust this updater's parameters (`{}`): because {}, `Mobject.add_updater` will call it "
          "as `{}` and that call cannot bind.",
          parameter_text, named_dt ? "a parameter is named `dt`" : "no parameter is named `dt`",
          call_text);
      explanation =
          "Manim inspects the callback signature for a parameter *named* `dt`: if present the "
          "callback is invoked positionally as `callback(mobject, dt)`, otherwise as "
          "`callback(mobject)`. A signature that cannot bind that exact positional call raises "
          "`TypeError` on the first rendered frame (DESIGN §3.3).";
    }
    util::json::Array parameter_names;
    for (const std::string_view name : names) parameter_names.emplace_back(name);
    util::json::Object evidence;
    evidence.insert_or_assign("resolved", *target);
    evidence.insert_or_assign("candidates", candidate_names(call));
    evidence.insert_or_assign("simulated_call", std::string(call_text));
    evidence.insert_or_assign("callback_parameters", std::move(parameter_names));
    const source::SourceFile& file = context.sources.file(call.file);
    out.push_back(make_diagnostic(kMetadata, context, file, callback->range.start,
                                  callback->range.end, std::move(message),
                                  std::string(explanation), std::move(evidence)));
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
