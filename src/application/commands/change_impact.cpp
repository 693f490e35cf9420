#include "application/commands.hpp"

namespace vesk::application {

CommandResult change_impact_command(const ChangeImpactArgs& args) {
  (void)args;
  return make_err(AppError::message("the change-impact command is not implemented yet"));
}

}  // namespace vesk::application
