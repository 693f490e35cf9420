#include "application/commands.hpp"

namespace vesk::application {

CommandResult check_command(const CheckArgs& args) {
  if (args.unsafe_fixes && !args.fix) {
    return make_err(AppError::message("--unsafe-fixes requires --fix"));
  }
  return make_err(AppError::message("the check command is not implemented yet"));
}

}  // namespace vesk::application
