#include "application/commands.hpp"

namespace vesk::application {

CommandResult explain_command(const std::string& rule) {
  (void)rule;
  return make_err(AppError::message("the explain command is not implemented yet"));
}

}  // namespace vesk::application
