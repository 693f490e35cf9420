#include "application/commands.hpp"

namespace vesk::application {

CommandResult print_effective_config(const std::filesystem::path& current_dir) {
  (void)current_dir;
  return make_err(AppError::message("the config command is not implemented yet"));
}

}  // namespace vesk::application
