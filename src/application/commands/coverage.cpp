#include "application/commands.hpp"

namespace vesk::application {

CommandResult coverage_command(const std::vector<std::filesystem::path>& paths,
                               CoverageFormat format) {
  (void)paths;
  (void)format;
  return make_err(AppError::message("the coverage command is not implemented yet"));
}

}  // namespace vesk::application
