#include "application/commands.hpp"

namespace vesk::application {

CommandResult cost_command(const std::filesystem::path& path,
                           const std::optional<std::string>& scene) {
  (void)path;
  (void)scene;
  return make_err(AppError::message("the cost command is not implemented yet"));
}

}  // namespace vesk::application
