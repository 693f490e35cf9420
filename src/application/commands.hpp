#pragma once

// The handlers that `application::run` dispatches to, one file each under commands/.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "application/command.hpp"
#include "application/outcome.hpp"
#include "change_impact/change_impact.hpp"
#include "util/result.hpp"

namespace vesk::application {

using CommandResult = Result<CommandOutcome, AppError>;

// `check`: refuses --unsafe-fixes without --fix before anything else, then runs the check.
CommandResult check_command(const CheckArgs& args);

// `explain`: the documentation of one rule (the argument as typed).
CommandResult explain_command(const std::string& rule);

// `rules`: every reserved rule ID with its phase, status and title.
CommandResult rules_command();

// `config`: the effective configuration of the project around `current_dir`.
CommandResult print_effective_config(const std::filesystem::path& current_dir);

// `cost`: the symbolic cost report of one file or project, optionally one scene.
CommandResult cost_command(const std::filesystem::path& path,
                           const std::optional<std::string>& scene);

// `coverage`: what the analysis could and could not resolve.
CommandResult coverage_command(const std::vector<std::filesystem::path>& paths,
                               CoverageFormat format);

// `static-facts`: the sources loaded and analyzed; the outcome's writer writes the document.
CommandResult static_facts_command(const StaticFactsArgs& args);

// `change-impact`: both sides loaded and analyzed (the base first); the outcome's writer compares
// them and writes the document.
CommandResult change_impact_command(const ChangeImpactArgs& args);

// `source-bridge`: the answer text; the dispatcher makes it the standard output.
Result<std::string, AppError> source_bridge_command(const SourceBridgeArgs& args);

}  // namespace vesk::application
