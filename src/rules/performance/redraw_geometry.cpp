/*
 * Picks out `always_redraw` calls whose lambda builds one curated leaf shape with a fixed curve
 * count. factory_analysis walks the call records, where a call's index is its SiteId, and narrows
 * them by the lambda facts, then by the calls inside the lambda, then by the cost facts.
 * geometry_call judges each inner call, and byte ranges tell whether the others merely feed its
 * arguments. A failed check drops the candidate, so the result holds just the calls that passed
 * them all.
 */
#include "rules/performance/redraw_geometry.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "frontend/names/call_records.hpp"
#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/performance/support.hpp"

namespace vesk::rules::performance::redraw_geometry {
namespace {

using frontend::names::ArgumentValue;
using frontend::names::CallArgument;
using frontend::names::CallSite;
using frontend::names::StarArgs;

using knowledge::api::kAlwaysRedraw;
using knowledge::api::kArc;

// An arc's sweep (`Arc(radius, start_angle, angle)`) bends its curves: unless it is a number
// written out, each frame may build a different shape.
bool varying_arc_angle(const CallSite& call) {
  const frontend::names::CallArgument* angle =
      call.argument_for(knowledge::api::kArcAngleParameter, 2, StarArgs::Unknown);
  // An omitted angle keeps its default in every frame, so it does not count as varying.
  if (angle == nullptr) return false;
  using Literal = frontend::names::LiteralValue::Kind;
  return !angle->literal ||
         (angle->literal->kind != Literal::Int && angle->literal->kind != Literal::Float);
}

// A constructor of a leaf shape whose arguments cannot change its topology.
std::optional<std::pair<std::string, cost::GeometryClass>> geometry_call(
    const FactsContext& context, const CallSite& call) {
  const auto target = context.queries().call_target(call);
  if (!target) return std::nullopt;
  const std::optional<cost::GeometryClass> row = cost::geometry_class(*target);
  // A row without a positive curve count describes no leaf shape to report.
  if (!row || row->curves <= 0) return std::nullopt;
  // `**kwargs` could hide a banned keyword, so it disqualifies the call only when the row bans
  // some.
  if (!row->banned_keywords.empty()) {
    if (call.has_star_kwargs) return std::nullopt;
    for (const std::string_view banned : row->banned_keywords) {
      if (call.arguments.keyword(banned) != nullptr) return std::nullopt;
    }
  }
  // `*args` hides how many positional arguments there are, so the limit below could not be
  // checked.
  if (call.has_star_args) return std::nullopt;
  if (row->max_positional && call.positional_count > *row->max_positional) return std::nullopt;
  if (*target == kArc && varying_arc_angle(call)) return std::nullopt;
  return std::pair{std::string(*target), *row};
}

// Both ends are inclusive, so a range lies within itself; the caller rules out equality
// separately.
bool within(const frontend::ByteRange& inner, const frontend::ByteRange& outer) {
  return outer.start <= inner.start && inner.end <= outer.end;
}

}  // namespace

std::vector<FactoryFinding> factory_analysis(const ReportStepContext& context) {
  std::vector<FactoryFinding> out;
  if (!context.queries().has_profile()) return out;
  const auto& calls = context.queries().calls();
  const cost::CostFacts& facts = context.cost_facts();
  for (cost::SiteId a = 0; a < calls.size(); ++a) {
    const CallSite& redraw = calls[a];
    const CallArgument* first = redraw.positional(0, StarArgs::AsWritten);
    if (first == nullptr || first->value.kind != ArgumentValue::Kind::LambdaRef) continue;
    const CallArgument& factory = *first;
    if (!support::site_targets(context, a, kAlwaysRedraw)) continue;
    // Lambda facts are keyed by file and the byte range of the lambda argument, not by the range
    // of the `always_redraw` call around it.
    const auto fact =
        context.lambda_facts().find({redraw.file, factory.range.start, factory.range.end});
    if (fact == context.lambda_facts().end() ||
        fact->second.returns_mobject != semantic::heap::TriState::Yes) {
      continue;
    }
    std::vector<cost::SiteId> inner;
    std::optional<FactoryFinding> found;
    bool single = true;
    for (const cost::SiteId c : context.queries().calls_within(
             redraw.file, factory.range.start, factory.range.end)) {
      if (c == a) continue;
      inner.push_back(c);
      auto geometry = geometry_call(context, calls[c]);
      if (!geometry) continue;
      if (found) single = false;
      // A second match overwrites the first, which does no harm: `single` is already false and the
      // factory is dropped below.
      found = FactoryFinding{std::move(geometry->first), geometry->second, a, c};
    }
    if (!found || !single) continue;
    const frontend::ByteRange& constructor = calls[found->constructor_site].range;
    // Argument expressions may call; anything around or beside the constructor voids it.
    const bool only_arguments = std::all_of(inner.begin(), inner.end(), [&](cost::SiteId c) {
      return c == found->constructor_site ||
             (within(calls[c].range, constructor) && !(calls[c].range == constructor));
    });
    if (!only_arguments) continue;
    // The constructor must also be costed as work of an `always_redraw` callback; its position
    // inside the lambda is not enough.
    const auto records = facts.site_records.find(found->constructor_site);
    if (records == facts.site_records.end() ||
        std::none_of(records->second.begin(), records->second.end(),
                     [](const cost::CostSiteRecord& r) {
                       return r.kind == cost::CallbackKind::AlwaysRedraw;
                     })) {
      continue;
    }
    const cost::ExecutionPlays plays = cost::execution_plays(facts, found->constructor_site);
    // Without a proven, possible or unresolved play there are no frames to rebuild the shape in,
    // so nothing is reported.
    if (plays.proven.empty() && plays.maybe.empty() && !plays.unresolved) continue;
    out.push_back(std::move(*found));
  }
  return out;
}

}  // namespace vesk::rules::performance::redraw_geometry
