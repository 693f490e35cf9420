/*
 * Reports `add_line_to` and `close_path` calls made on a path that the scene interpretation proves
 * empty. The events of a scene are walked for path-changing mutations, each is traced back to its
 * call, and the method name as written decides whether the call matters. The path facts at that
 * event then decide whether the path is surely empty. A set of source spans, kept for the length
 * of the walk, holds a call site to one diagnostic however many events it yields.
 */
#include <set>
#include <tuple>

#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/literals.hpp"
#include "rules/rendering/path_state.hpp"
#include "rules/rendering/rendering.hpp"
#include "rules/scene_questions.hpp"
#include "semantic/interpreter/modelled_call.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {

// Declared ahead of its body because kMetadata takes it as a template argument.
static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLR116",
    .title = "add_line_to/close_path on a provably empty path raises at render time",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_each_scene<check_scene, SceneMerge::SpanOnce>,
};

using semantic::heap::Num;
using semantic::interpreter::SceneEffect;
using semantic::interpreter::SceneEvent;

// An absent bound becomes JSON null, so an unknown count cannot be mistaken for 0.
util::json::Value bound(std::optional<double> value) {
  return value ? util::json::Value(*value) : util::json::Value(nullptr);
}

// An exact count fills both bounds, an interval gives its own two ends, and a count of neither
// kind leaves both null. An exact 0 is written as lower 0 and upper 0. Both keys are present in
// every case.
util::json::Object point_count(const Num& points) {
  util::json::Object out;
  std::optional<double> lower;
  std::optional<double> upper;
  if (points.is_exact()) {
    lower = upper = points.scalar().to_double();
  } else if (points.is_interval()) {
    lower = points.lo();
    upper = points.hi();
  }
  out.insert_or_assign("lower", bound(lower));
  out.insert_or_assign("upper", bound(upper));
  return out;
}

}  // namespace

const RuleMetadata& Mlr116::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  const auto& calls = context.queries().calls();
  // With no calls there is nothing to tie an event to.
  if (calls.empty()) return out;
  const auto profiles = all_profiles(context.config);
  std::set<std::tuple<source::FileId, std::uint32_t, std::uint32_t>> reported;
  const auto& scene = context.scene();
  for (const auto& [i, found, mutate] : scene_questions::events_of<SceneEffect::Mutate>(scene)) {
    const SceneEvent& event = *found;
    if (mutate->kind != semantic::summaries::MutationKind::PathTopology) continue;
    const auto* call = semantic::interpreter::modelled_call(context.queries(), event.site);
    // Without a modelled call there is no callee text to read the method name from.
    if (call == nullptr) continue;
    const source::SourceFile& file = context.sources.file(call->file);
    // The name comes from the source text of the callee, so `path.close_path` is judged as
    // `close_path`.
    const std::string_view method =
        short_name(file.slice(call->callee_range.start, call->callee_range.end));
    if (method != knowledge::api::kAddLineToMethod && method != knowledge::api::kClosePathMethod) {
      continue;
    }
    const auto facts = path_state::path_facts_at(scene, i, mutate->object);
    // Emptiness has three values and only Yes passes: a path that may be empty, or has no facts,
    // is left alone.
    if (!facts || facts->emptiness != semantic::heap::TriState::Yes) continue;
    // The span is recorded only after the tests above have passed. An event that fails one of them
    // does not use up the span, so another event of the same call can still be reported.
    if (!reported.emplace(event.site.file, event.site.start, event.site.end).second) continue;
    util::json::Object evidence;
    evidence.insert_or_assign("method", std::string(method));
    evidence.insert_or_assign("point_count", point_count(facts->points));
    // Only two names get this far, so the second branch is `close_path`.
    const std::string_view reason = method == knowledge::api::kAddLineToMethod
                                        ? "reads the path's last point as the new line's start"
                                        : "reads the path's first point to close back to";
    out.push_back(make_diagnostic_explicit(
        kMetadata, file, event.site.start, event.site.end, Confidence::High,
        "`." + std::string(method) + "()` on a provably empty path: the call " +
            std::string(reason) +
            " and raises IndexError at render time; start the path with "
            "`start_new_path(point)` (or `set_points_as_corners`) first",
        "A fresh VMobject/VGroup starts with an empty points array. add_line_to extends the "
        "current curve from the last anchor and close_path connects back to the first "
        "anchor, so both index into `points` before appending anything. With no prior "
        "start_new_path / set_points call on any path to this statement, the index lookup "
        "fails the moment the scene is rendered.",
        std::move(evidence), profiles, std::nullopt));
  }
  return out;
}

}  // namespace vesk::rules::rendering
