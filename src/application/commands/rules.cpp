#include "application/commands.hpp"
#include "rules/documentation.hpp"

namespace vesk::application {

CommandResult rules_command() { return CommandOutcome{rules::rules_listing(), std::nullopt, 0}; }

}  // namespace vesk::application
