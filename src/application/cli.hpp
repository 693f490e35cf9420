#pragma once

// The command-line parser: turns the process arguments into one Command, or into the text that
// ends the process early (help, version, usage error).

#include <string>
#include <variant>
#include <vector>

#include "application/command.hpp"

namespace vesk::application {

// Help and version go to standard output with exit code 0; usage errors, and the help shown
// when no argument is given, go to standard error with exit code 2.
struct EarlyExit {
  std::string text;
  bool to_stdout = false;
  int exit_code = 2;
};

using ParseResult = std::variant<Cli, EarlyExit>;

// `args` are the process arguments after the program name, as the platform delivers them.
ParseResult parse_command_line(const std::vector<std::string>& args);

}  // namespace vesk::application
