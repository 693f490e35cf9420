#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cost/durations.hpp"
#include "cost/estimator.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/performance/performance.hpp"
#include "rules/performance/renderer_cost.hpp"
#include "rules/performance/support.hpp"
#include "rules/scene_questions.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::performance {
namespace {

using semantic::heap::AllocationSite;
using semantic::heap::ObjectId;
using semantic::interpreter::PlayRecord;
using semantic::interpreter::SceneAnalysis;

// A TracedPath built in a scene and kept updating there over a long span.
struct LongTrace {
  cost::SiteId site = 0;
  cost::Num alive_span;
  cost::Num estimated_points;
};
struct Part {
  std::string scene;
  std::vector<LongTrace> traces;  // in site order
};
Part scene_part(const SceneContext& alone);
std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts);

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle", "cost-facts"};
constexpr std::string_view kSupersedes[] = {"MLP204", "MLP211"};
constexpr RuleMetadata kMetadata{
    .id = "MLP220",
    .title = "TracedPath without dissipating_time accumulates over a long span",
    .required_capabilities = kCapabilities,
    .supersedes = kSupersedes,
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_in_parts<Part, scene_part, report>,
};

using knowledge::api::kTracedPath;
// The least proven lower bound of the span, in seconds, that the path stays alive and updating.
constexpr double kLongSpanSeconds = 5.0;

// Whether the updater the path attached to itself as it was built (`update_path`) is surely
// still attached and not suspended in `heap`: a `clear_updaters`, a `remove_updater` of it or a
// `suspend_updating` surely made stops the trace from there on, and one that may have been made
// leaves it unknown.
bool traces_in(const semantic::heap::Heap& heap, const ObjectId& path) {
  const semantic::heap::ObjectState* state = heap.get(path);
  return state != nullptr && state->own_updater_removed == semantic::heap::TriState::No &&
         state->updaters_suspended == semantic::heap::TriState::No;
}

// The plays during which the path is certainly in the scene family and keeps updating, as the
// play's own heap before it gives the path. A play that leaves the path unknown only adds
// nothing to the span's lower end; MLP219, which lists every play of a finding, asks the same
// of the snapshot in force at each play and drops an updater such a play leaves unknown.
std::vector<const PlayRecord*> counted_plays(const SceneAnalysis& scene, const ObjectId& path) {
  std::vector<const PlayRecord*> out;
  for (const PlayRecord& play : scene.plays) {
    if (!scene_questions::renders_frames(play)) continue;
    const auto heap = scene.heap_before(play);
    if (heap && traces_in(*heap, path) &&
        scene_questions::updates_through(play, *heap, scene.final_heap, path).value_or(false))
      out.push_back(&play);
  }
  return out;
}

// The first object of the scene's final heap allocated at exactly the call's site.
std::optional<ObjectId> path_object(const SceneAnalysis& scene, const AllocationSite& site) {
  for (const auto& [id, state] : scene.final_heap.objects) {
    if (id.site == site) return id;
  }
  return std::nullopt;
}

// How the call leaves out `dissipating_time` ("absent" or "None"); none for a call that is not a
// TracedPath of a class, or that may pass one: by keyword, as its fourth positional argument, or
// through a splat.
std::optional<std::string_view> undissipated_path(const CheckContext& context, cost::SiteId site) {
  const auto& call = context.queries().calls()[site];
  if (!call.enclosing_class) return std::nullopt;
  if (!support::site_targets(context, site, kTracedPath) || call.has_star_kwargs ||
      call.has_star_args ||
      call.positional(knowledge::api::kDissipatingTimePosition,
                      frontend::names::StarArgs::AsWritten) != nullptr) {
    return std::nullopt;
  }
  if (const auto* argument = call.arguments.keyword(knowledge::api::kDissipatingTimeParameter)) {
    if (!argument->literal ||
        argument->literal->kind != frontend::names::LiteralValue::Kind::None) {
      return std::nullopt;
    }
    return "None";
  }
  return "absent";
}

Part scene_part(const SceneContext& alone) {
  const SceneAnalysis& scene = alone.scene();
  Part out{scene.class_name, {}};
  if (!alone.queries().has_profile()) return out;
  const auto& calls = alone.queries().calls();
  // A path is an object of the scene allocated at the call: only the calls at the sites of the
  // scene's objects are looked at, in call order.
  std::vector<cost::SiteId> sites;
  for (const auto& [id, state] : scene.final_heap.objects) {
    for (const std::uint32_t record :
         alone.queries().calls_at(id.site.file, id.site.start, id.site.end)) {
      sites.push_back(record);
    }
  }
  std::sort(sites.begin(), sites.end());
  sites.erase(std::unique(sites.begin(), sites.end()), sites.end());
  for (const cost::SiteId site : sites) {
    const auto& call = calls[site];
    if (!call.enclosing_class || *call.enclosing_class != scene.class_name) continue;
    if (!undissipated_path(alone, site)) continue;
    const AllocationSite call_site{call.file, call.range.start, call.range.end};
    const auto path = path_object(scene, call_site);
    if (!path || path->cardinality != semantic::heap::Cardinality::Singleton) continue;
    const std::vector<const PlayRecord*> plays = counted_plays(scene, *path);
    if (plays.empty()) continue;

    std::vector<cost::Num> durations;
    std::vector<cost::Num> frames;
    for (const PlayRecord* play : plays) {
      durations.push_back(
          cost::lasting_seconds(*play, cost::literal_duration(*play, alone.queries())));
      frames.push_back(cost::frames_over_profiles(durations.back(), alone.config.active_profiles));
    }
    cost::Num alive_span = renderer_cost::summed_bounds(durations);
    const auto lower = alive_span.lo();
    if (!lower || !(*lower >= kLongSpanSeconds)) continue;
    out.traces.push_back(
        LongTrace{site, std::move(alive_span), renderer_cost::summed_bounds(frames)});
  }
  return out;
}

std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  // A class's path is read in the first scene of its name.
  std::map<std::string_view, const Part*> first_of_name;
  for (const Part* part : parts) first_of_name.emplace(part->scene, part);
  const auto& calls = context.queries().calls();
  for (cost::SiteId site = 0; site < calls.size(); ++site) {
    const auto dissipation = undissipated_path(context, site);
    if (!dissipation) continue;
    const auto scene = first_of_name.find(*calls[site].enclosing_class);
    if (scene == first_of_name.end()) continue;
    const auto& traces = scene->second->traces;
    const auto trace = std::find_if(traces.begin(), traces.end(),
                                    [&](const LongTrace& each) { return each.site == site; });
    if (trace == traces.end()) continue;

    util::json::Object growth;
    growth.insert_or_assign("points", "O(F)");
    growth.insert_or_assign("raster", "O(F^2)");
    util::json::Object evidence;
    evidence.insert_or_assign("resolved", kTracedPath);
    evidence.insert_or_assign("dissipating_time", *dissipation);
    evidence.insert_or_assign("alive_span_seconds", cost::bound_json(trace->alive_span));
    evidence.insert_or_assign("estimated_points", cost::bound_json(trace->estimated_points));
    evidence.insert_or_assign("growth", std::move(growth));
    std::string message = fmt::format(
        "This `TracedPath` has no `dissipating_time`, and it stays in the scene for {} of "
        "subsequent plays: the path keeps every point it ever traced (about one traced point per "
        "frame: {} points at the analyzed frame rates), so its geometry grows `O(F)` and "
        "rasterizing the accumulated path across the run approaches `O(F²)`.",
        cost::seconds_text(trace->alive_span), cost::frames_text(trace->estimated_points));
    out.push_back(support::site_diagnostic(
        kMetadata, context, site, std::move(message),
        "TracedPath appends the traced point every frame and, without `dissipating_time`, never "
        "discards history. An unbounded trace is a legitimate effect — if the full history is "
        "intended, keep it as written. If only a recent window matters, pass "
        "`dissipating_time=<seconds>` so the path length stays bounded.",
        std::move(evidence)));
  }
  return out;
}

}  // namespace

const RuleMetadata& Mlp220::metadata() const { return kMetadata; }

}  // namespace vesk::rules::performance
