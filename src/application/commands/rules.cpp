#include "application/commands.hpp"

namespace vesk::application {

CommandResult rules_command() {
  return make_err(AppError::message("the rules command is not implemented yet"));
}

}  // namespace vesk::application
