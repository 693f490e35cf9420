/*
 * Puts the documentation of one rule on standard output, or passes the lookup's error text on as
 * an `AppError`.
 */
#include "application/commands.hpp"
#include "rules/documentation.hpp"

namespace vesk::application {

CommandResult explain_command(const std::string& rule) {
  auto answer = rules::explain_rule(rule);
  if (!answer.ok()) return make_err(AppError::message(std::move(answer).error()));
  CommandOutcome outcome;
  outcome.stdout_text = std::move(answer).value();
  return outcome;
}

}  // namespace vesk::application
