/*
 * Sends a parsed command to its handler by visiting the command variant, so overload resolution on
 * the argument type picks the function. std::visit must be able to call the visitor with each
 * alternative, so a new subcommand needs an overload here before this compiles.
 */
#include "application/dispatch.hpp"

#include <system_error>

#include "application/commands.hpp"

namespace vesk::application {

namespace {

// Success keeps the outcome's defaults: exit code 0 and no stderr text.
CommandResult document_outcome(Result<std::string, AppError> document) {
  if (!document.ok()) return make_err(std::move(document).error());
  CommandOutcome outcome;
  outcome.stdout_text = std::move(document).value();
  return outcome;
}

struct Dispatch {
  CommandResult operator()(const CheckArgs& args) const { return check_command(args); }
  CommandResult operator()(const Command::Explain& e) const { return explain_command(e.rule); }
  CommandResult operator()(const Command::Rules&) const { return rules_command(); }
  CommandResult operator()(const Command::Config&) const {
    // The error_code overload reports a failure, such as a deleted working directory, as an Io
    // error on "." instead of throwing.
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return make_err(AppError::io(".", ec));
    return print_effective_config(cwd);
  }
  CommandResult operator()(const Command::Cost& c) const { return cost_command(c.path, c.scene); }
  CommandResult operator()(const Command::Coverage& c) const {
    return coverage_command(c.paths, c.format);
  }
  CommandResult operator()(const StaticFactsArgs& args) const {
    return static_facts_command(args);
  }
  CommandResult operator()(const ChangeImpactArgs& args) const {
    return change_impact_command(args);
  }
  CommandResult operator()(const SourceBridgeArgs& args) const {
    return document_outcome(source_bridge_command(args));
  }
};

}  // namespace

Result<CommandOutcome, AppError> run(Cli cli) { return std::visit(Dispatch{}, cli.command.value); }

}  // namespace vesk::application
