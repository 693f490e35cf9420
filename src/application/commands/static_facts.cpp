#include "application/commands.hpp"

namespace vesk::application {

Result<std::string, AppError> static_facts_command(const StaticFactsArgs& args) {
  (void)args;
  return make_err(AppError::message("the static-facts command is not implemented yet"));
}

}  // namespace vesk::application
