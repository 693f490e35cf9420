#pragma once

#include "application/command.hpp"
#include "application/outcome.hpp"
#include "util/result.hpp"

namespace vesk::application {

// Runs the one subcommand of `cli` and returns its outcome or error.
Result<CommandOutcome, AppError> run(Cli cli);

}  // namespace vesk::application
