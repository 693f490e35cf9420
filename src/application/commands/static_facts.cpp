#include <memory>

#include "analysis/project_analysis.hpp"
#include "application/commands.hpp"
#include "application/snapshot.hpp"
#include "static_facts/document.hpp"

namespace vesk::application {

namespace {

// What the document is written from, kept until the writer has run.
struct AnalyzedProject {
  explicit AnalyzedProject(LoadedSources loaded)
      : project(std::move(loaded)),
        analysis(analysis::analyze_project(project.sources, project.config, project.profile)) {}

  LoadedSources project;
  analysis::ProjectAnalysis analysis;
};

}  // namespace

CommandResult static_facts_command(const StaticFactsArgs& args) {
  auto loaded = load_sources_with_raw_bytes(
      args.paths, profile_overrides(args.profile, args.renderer, args.fps, args.resolution));
  if (!loaded.ok()) return make_err(std::move(loaded).error());
  // The document of a long scene is many times the analysis: it is written as it is made.
  auto analyzed = std::make_shared<const AnalyzedProject>(std::move(loaded).value());
  CommandOutcome outcome;
  outcome.stdout_writer = [analyzed](util::TextSink sink) -> std::optional<AppError> {
    const LoadedSources& project = analyzed->project;
    bool refused = false;
    const bool written = static_facts::write_static_facts(
        static_facts::StaticFactsInput{project.sources, project.raw_sources, project.config,
                                       project.profile, analyzed->analysis},
        [&](std::string_view piece) {
          refused = !sink(piece);
          return !refused;
        });
    if (written || refused) return std::nullopt;
    return AppError::message(std::string(static_facts::kUnreadableSpill));
  };
  return outcome;
}

}  // namespace vesk::application
