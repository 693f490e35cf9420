/*
 * Reports a `.animate` builder that is played with no method chained to it, and offers to delete
 * the argument where the call's shape allows it. The check goes through a scene's builder sites,
 * keeps those whose interpreted facts are all a definite Yes, and uses consuming_play to find the
 * play that took the builder. That play gives the point at which the heap is read for the target,
 * and its call site gives delete_argument the argument list to edit. A missing play, snapshot or
 * target drops the report, while a missing fix only leaves it without an edit.
 */
#include <fmt/format.h>

#include <set>

#include "frontend/names/call_records.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/support.hpp"
#include "rules/rendering/rendering.hpp"
#include "semantic/interpreter/modelled_call.hpp"
#include "semantic/interpreter/state.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLR102",
    .title = "Bare `.animate` without a method call is played; the animation changes nothing",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_each_scene<check_scene, SceneMerge::SpanOnce>,
};

using frontend::names::CallArgument;
using frontend::names::CallSite;
using semantic::heap::AllocationSite;
using semantic::heap::TriState;
using semantic::interpreter::BuilderRecord;
using semantic::interpreter::PlayAnimation;
using semantic::interpreter::PlayRecord;
using semantic::interpreter::SceneAnalysis;

constexpr std::string_view kExplanation =
    "Accessing `.animate` runs `generate_target()` immediately; chained methods mutate that "
    "target copy and the play interpolates the live mobject toward it. With no chained method "
    "the target equals the live state, so the play only holds the picture for its run_time. "
    "Deleting the argument is unsafe because the play's duration (an implicit pause) would "
    "disappear with it.";

// The first play that consumes the builder made at `site`.
const PlayRecord* consuming_play(const SceneAnalysis& scene, const AllocationSite& site) {
  for (const PlayRecord& play : scene.plays) {
    for (const PlayAnimation& animation : play.animations) {
      // The builder is matched by its allocation site, and from_builder keeps out animations of
      // another origin that carry the same site.
      if (animation.from_builder && animation.site == site) return &play;
    }
  }
  return nullptr;
}

// Deleting the builder argument with its separating comma, when the play keeps another
// positional animation and the argument's neighbour is positional too.
std::optional<Fix> delete_argument(const CheckContext& context, const source::SourceFile& file,
                                   const PlayRecord& play, const AllocationSite& site) {
  const CallSite* call = semantic::interpreter::modelled_call(context.queries(), play.site);
  // With fewer than two positional arguments the deletion would leave the play without an
  // animation, and with star arguments the written count does not tell how many it has.
  if (call == nullptr || call->positional_count < 2 || call->has_star_args) return std::nullopt;
  const auto& arguments = call->arguments;
  // The argument count serves as the "not found" value, since no valid index can equal it.
  std::size_t at = arguments.size();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const CallArgument& argument = arguments[i];
    // The builder's site and the argument must cover exactly the same source range, so a builder
    // nested inside a larger argument, such as one wrapped in another call, gets no fix.
    if (!argument.keyword && argument.range.start == site.start &&
        argument.range.end == site.end) {
      at = i;
      break;
    }
  }
  if (at == arguments.size()) return std::nullopt;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  // The edit runs up to the start of the next argument and so takes the comma and the space along:
  // `play(a.animate, b)` becomes `play(b)`.
  if (at + 1 < arguments.size()) {
    if (arguments[at + 1].keyword) return std::nullopt;
    start = arguments[at].range.start;
    end = arguments[at + 1].range.start;
  } else {
    // The last argument has no following comma, so the edit starts at the end of the previous one:
    // `play(b, a.animate)` becomes `play(b)`.
    if (at == 0 || arguments[at - 1].keyword) return std::nullopt;
    start = arguments[at - 1].range.end;
    end = arguments[at].range.end;
  }
  return Fix{Applicability::Unsafe,
             "Delete the bare `.animate` argument. Unsafe: the play's run_time currently acts as "
             "a pause, and deleting the argument changes that timing.",
             {TextEdit{file.display_path, {file.position_at(start), file.position_at(end)}, ""}}};
}

}  // namespace

const RuleMetadata& Mlr102::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  const std::vector<std::string> profiles = all_profiles(context.config);
  std::set<AllocationSite> reported;
  const SceneAnalysis& scene = context.scene();
  for (const auto& [site, builder] : scene.builder_sites) {
    // The tri-state facts must be a definite Yes; an undecided one counts against the report. A
    // builder with a chained method has a changed target, and one without a known receiver has
    // nothing to look up in the heap.
    if (!builder.methods.empty() || builder.played != TriState::Yes || !builder.receiver ||
        builder.unchanged_until_played() != TriState::Yes)
      continue;
    // A splat may hold another animation of the same mobject, which the bare builder fights.
    const PlayRecord* play = consuming_play(scene, site);
    if (play == nullptr || play->star_args) continue;
    // The target is judged by the state in force where the play starts, not where the builder was
    // made, because the scene may change in between.
    const auto* snapshot = scene.snapshot_in_force(site.file, play->site.start);
    if (snapshot == nullptr) continue;
    const auto* target = snapshot->heap.get(*builder.receiver);
    // Only a target proven to be in the scene family is reported, which is what the "present"
    // evidence below relies on.
    if (target == nullptr || target->scene_family != TriState::Yes) continue;
    // The site is recorded only after the other tests pass, so a skipped record does not use up
    // its one report.
    if (!reported.insert(site).second) continue;

    const source::SourceFile& file = context.sources.file(site.file);
    const std::string_view text = file.slice(site.start, site.end);
    constexpr std::string_view kSuffix = ".animate";
    // For `square.animate` the 8 characters of the suffix come off the 14 and leave `square`; text
    // with another ending is shown whole.
    const std::string_view receiver =
        text.ends_with(kSuffix) ? text.substr(0, text.size() - kSuffix.size()) : text;
    util::json::Object evidence;
    evidence.insert_or_assign("builder", std::string(text));
    evidence.insert_or_assign("chained_methods", 0);
    evidence.insert_or_assign("target_membership", "present");
    evidence.insert_or_assign("target_unchanged", true);
    out.push_back(make_diagnostic_explicit(
        kMetadata, file, site.start, site.end, Confidence::High,
        fmt::format("`{}` is played without chaining any method: the animation interpolates "
                    "`{}` to its own unchanged state, so every frame is identical",
                    text, receiver),
        std::string(kExplanation), std::move(evidence), profiles,
        delete_argument(context, file, *play, site)));
  }
  return out;
}

}  // namespace vesk::rules::rendering
