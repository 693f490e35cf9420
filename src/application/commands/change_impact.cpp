#include "application/commands.hpp"
#include "application/snapshot.hpp"
#include "change_impact/change_impact.hpp"

namespace vesk::application {

namespace {

change_impact::SnapshotParts parts_of(const ProjectSnapshot& snapshot) {
  return {snapshot.sources, snapshot.raw_sources, snapshot.dependency_graph,
          snapshot.static_facts};
}

}  // namespace

Result<change_impact::ChangeImpact, AppError> compute_change_impact(const ChangeImpactArgs& args) {
  util::json::Value document;
  {
    // The base first: when both sides fail, its error is the one reported.
    auto base =
        load_project_snapshot(args.before, args.profile, args.renderer, args.fps, args.resolution);
    if (!base.ok()) return make_err(std::move(base).error());
    auto target =
        load_project_snapshot(args.after, args.profile, args.renderer, args.fps, args.resolution);
    if (!target.ok()) return make_err(std::move(target).error());
    document =
        change_impact::change_impact_document(parts_of(base.value()), parts_of(target.value()));
  }
  // The snapshots are gone before the text is written: a document of every reason path after a
  // configuration change is hundreds of megabytes as text.
  return change_impact::written(std::move(document));
}

CommandResult change_impact_command(const ChangeImpactArgs& args) {
  auto impact = compute_change_impact(args);
  if (!impact.ok()) return make_err(std::move(impact).error());
  return CommandOutcome{std::move(impact).value().text, std::nullopt, 0};
}

}  // namespace vesk::application
