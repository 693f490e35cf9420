#include "application/check_setup.hpp"
#include "application/commands.hpp"

namespace vesk::application {

CommandResult check_command(const CheckArgs& args) {
  if (args.unsafe_fixes && !args.fix) {
    return make_err(AppError::message("--unsafe-fixes requires --fix"));
  }
  auto setup = prepare_check(args);
  if (!setup.ok()) return make_err(std::move(setup).error());
  return make_err(AppError::message("the check command is not implemented yet"));
}

}  // namespace vesk::application
