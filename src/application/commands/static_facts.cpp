#include "analysis/project_analysis.hpp"
#include "application/commands.hpp"
#include "application/snapshot.hpp"
#include "static_facts/document.hpp"

namespace vesk::application {

Result<std::string, AppError> static_facts_command(const StaticFactsArgs& args) {
  auto loaded = load_sources_with_raw_bytes(
      args.paths, profile_overrides(args.profile, args.renderer, args.fps, args.resolution));
  if (!loaded.ok()) return make_err(std::move(loaded).error());
  const LoadedSources& project = loaded.value();
  const ProjectAnalysis analysis =
      analyze_project(project.sources, project.config, project.profile, /*with_cost_facts=*/false);
  return static_facts::build_static_facts(
             static_facts::StaticFactsInput{project.sources, project.raw_sources, project.config,
                                            project.profile, analysis})
      .json;
}

}  // namespace vesk::application
