/*
 * Reports the old calling style `play(mob.shift, RIGHT)`, where a mobject method is passed without
 * being called. `check` goes through the confirmed scene plays and asks `bound_mobject_method`
 * about each positional argument. A name comes back only when all candidates for the attribute
 * resolve to one and the same mobject method; that name goes into the evidence, and the argument's
 * own range is marked.
 */
#include <fmt/format.h>

#include "knowledge/api_facts.hpp"
#include "knowledge/symbol_entry.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "rules/lifecycle/membership.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

// No `lifecycle` here, unlike MLC101 and MLC102: `check` does not use `modelled_scene_plays`.
constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLC103",
    .title = "Bound mobject method passed to Scene.play (pre-0.6 API)",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::Certain,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_once<check>,
};

// The mobject method an attribute argument names, when every candidate names the same one.
std::optional<std::string> bound_mobject_method(const RuleContext& context,
                                                const frontend::names::CallArgument& argument) {
  // The kind is tested together with the optional `attribute`, which is dereferenced just below.
  if (argument.value.kind != frontend::names::ArgumentValue::Kind::AttributeRef ||
      !argument.value.attribute) {
    return std::nullopt;
  }
  const frontend::names::CalleeResolution& resolution = argument.value.attribute->resolution;
  // `self.method` is a scene's own method, not a mobject's.
  if (resolution.candidates.empty() ||
      resolution.kind != frontend::names::CalleeKind::InstanceMethod ||
      is_open_project_class(context.queries(), resolution.receiver_class.view())) {
    return std::nullopt;
  }
  std::optional<std::string> common;
  for (const std::string_view name : resolution.candidates) {
    // One candidate that is unknown, is not a method or does not belong to a mobject rejects the
    // whole argument, so a partly understood receiver is never reported.
    const auto& found = context.queries().resolve_symbol(name);
    if (!found || found->entry->kind != knowledge::SymbolKind::Method ||
        !play_args::is_mobject_method(context.queries(), *found)) {
      return std::nullopt;
    }
    const std::string_view resolved = found->name;
    // Compares resolved names, not candidate names. Two candidates with different names still
    // agree when they lead to the same symbol; two different symbols make the result ambiguous and
    // end the search.
    if (common && *common != resolved) return std::nullopt;
    if (!common) common.emplace(resolved);
  }
  // Always set at this point, because the candidate list was checked to be non-empty and each pass
  // either returns or leaves a name in `common`.
  return common;
}

}  // namespace

const RuleMetadata& Mlc103::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  for (const auto& call : context.queries().calls()) {
    if (!is_confirmed_scene_play(context, call)) continue;
    const source::SourceFile& file = context.sources.file(call.file);
    // Each argument is tested separately. In `play(mob.shift, RIGHT)` the plain name `RIGHT` is no
    // attribute reference, so only `mob.shift` is marked.
    for (const auto& argument : positional_arguments(call)) {
      auto method = bound_mobject_method(context, argument);
      if (!method) continue;
      util::json::Object evidence;
      evidence.insert_or_assign("resolved", knowledge::api::kScenePlay);
      evidence.insert_or_assign("resolved_argument", std::move(*method));
      out.push_back(make_diagnostic(
          kMetadata, context, file, argument.range.start, argument.range.end,
          fmt::format("Replace the bound-method argument `{}` with a `.animate` call: the "
                      "pre-0.6 `play(mob.method, args)` API was removed and raises `TypeError` "
                      "in Manim 0.20.",
                      file.slice(argument.range.start, argument.range.end)),
          "Passing a bound mobject method (plus its arguments) to `Scene.play` was the "
          "pre-community-0.6 animation API. Manim 0.20 only accepts Animation instances and "
          "`.animate` builders; a bare method object cannot be compiled into an animation "
          "(DESIGN §3.2).",
          std::move(evidence)));
    }
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
