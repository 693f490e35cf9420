/*
 * Puts the rule listing on standard output; it has no failure path.
 */
#include "application/commands.hpp"
#include "rules/documentation.hpp"

namespace vesk::application {

CommandResult rules_command() {
  CommandOutcome outcome;
  outcome.stdout_text = rules::rules_listing();
  return outcome;
}

}  // namespace vesk::application
