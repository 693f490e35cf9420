#include "application/commands.hpp"
#include "rules/documentation.hpp"

namespace vesk::application {

CommandResult explain_command(const std::string& rule) {
  auto answer = rules::explain_rule(rule);
  if (!answer.ok()) return make_err(AppError::message(std::move(answer).error()));
  return CommandOutcome{std::move(answer).value(), std::nullopt, 0};
}

}  // namespace vesk::application
