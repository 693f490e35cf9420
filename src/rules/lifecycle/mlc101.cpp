/*
 * Reports `Scene.play` calls that pass no positional argument. `check` collects calls from two
 * sources: those confirmed directly as scene plays, then the indexes that `modelled_scene_plays`
 * returns. Both go through the same emptiness test and the same reporting lambda, and a shared set
 * of call indexes keeps a play found by both from being reported twice. Without a profile the rule
 * yields nothing.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <set>

#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

// Declared ahead because `kMetadata` takes it as a template argument, while its body uses
// `kMetadata` in turn. `static` keeps it local to this file, as sibling rules define a `check` in
// the same namespace.
static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

// "lifecycle": a play on a scene that a helper receives is known only to the scene runs.
constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC101",
    .title = "Scene.play requires at least one animation",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::Certain,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_after_scenes<check>,
};

}  // namespace

const RuleMetadata& Mlc101::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const auto& calls = context.queries().calls();
  auto report = [&](const frontend::names::CallSite& call) {
    std::string message =
        call.keyword_names.empty()
            ? std::string("Pass at least one animation to `Scene.play()`; calling it with no "
                          "arguments raises `ValueError` at render time.")
            : fmt::format("Pass at least one animation to `Scene.play()`; keyword arguments "
                          "alone ({}) provide zero animations and the call raises `ValueError` "
                          "at render time.",
                          fmt::join(keyword_placeholders(call.keyword_names), ", "));
    util::json::Object evidence = play_args::is_scene_play(call);
    util::json::Array keywords;
    for (const std::string_view name : call.keyword_names) keywords.emplace_back(name);
    // The key is written even for a bare `scene.play()`, where the array is empty.
    evidence.insert_or_assign("keyword_names", std::move(keywords));
    out.push_back(make_diagnostic(
        kMetadata, context, context.sources.file(call.file), call.range.start, call.range.end,
        std::move(message),
        "`Scene.play` compiles its positional arguments into animations before rendering; play "
        "kwargs such as `run_time` only configure animations that were passed, so an "
        "argument-less play has nothing to render.",
        std::move(evidence)));
  };
  // A splat may supply the animations at run time.
  auto empty = [](const frontend::names::CallSite& call) {
    // `play(run_time=2)` has a positional count of 0 and is reported, while `play(*anims)` is let
    // through. Starred keywords are not consulted, since they cannot supply a positional argument.
    return !call.has_star_args && call.positional_count == 0;
  };
  std::set<std::size_t> reported;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (!empty(calls[i]) || !is_confirmed_scene_play(context, calls[i])) continue;
    reported.insert(i);
    report(calls[i]);
  }
  // A play on a scene passed to a helper (`def show(scene): scene.play()`).
  for (const std::size_t index : modelled_scene_plays(context)) {
    // `insert` runs only for an empty call, and its `second` is false when this index was already
    // reported.
    if (empty(calls[index]) && reported.insert(index).second) report(calls[index]);
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
