#include "application/commands.hpp"

namespace vesk::application {

Result<std::string, AppError> source_bridge_command(const SourceBridgeArgs& args) {
  (void)args;
  return make_err(AppError::message("the source-bridge command is not implemented yet"));
}

}  // namespace vesk::application
