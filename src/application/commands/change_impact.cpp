#include <memory>

#include "application/commands.hpp"
#include "application/snapshot.hpp"
#include "change_impact/change_impact.hpp"

namespace vesk::application {

namespace {

change_impact::SnapshotParts parts_of(const ProjectSnapshot& snapshot) {
  return {snapshot.sources, snapshot.raw_sources, snapshot.dependency_graph,
          snapshot.static_facts};
}

struct BothSides {
  ProjectSnapshot base;
  ProjectSnapshot target;
};

}  // namespace

CommandResult change_impact_command(const ChangeImpactArgs& args) {
  // The comparison reads no more of each side's facts than the IDs and anchors it quotes.
  constexpr auto kDetail = static_facts::FactsDetail::Summary;
  // The base first: when both sides fail, its error is the one reported.
  auto base = load_project_snapshot(args.before, args.profile, args.renderer, args.fps,
                                    args.resolution, kDetail);
  if (!base.ok()) return make_err(std::move(base).error());
  auto target = load_project_snapshot(args.after, args.profile, args.renderer, args.fps,
                                      args.resolution, kDetail);
  if (!target.ok()) return make_err(std::move(target).error());
  auto sides =
      std::make_shared<const BothSides>(std::move(base).value(), std::move(target).value());
  CommandOutcome outcome;
  outcome.stdout_writer = [sides](util::TextSink sink) -> std::optional<AppError> {
    // It fails only when the sink refuses a piece, which the sink's owner reports.
    (void)change_impact::write_change_impact(parts_of(sides->base), parts_of(sides->target), sink);
    return std::nullopt;
  };
  return outcome;
}

}  // namespace vesk::application
