#pragma once

// Which report format `check` writes and whether it may carry ANSI styling.

#include <optional>

#include "application/command.hpp"

namespace vesk::application {

// What the decision asks of the process. Each query runs only where the decision needs it.
struct ConsoleQueries {
  bool (*stdout_is_terminal)();
  bool (*no_color_present)();  // NO_COLOR set, whatever its value
};

// isatty on standard output; getenv("NO_COLOR").
ConsoleQueries process_console();

// The given format, else rich on a terminal and concise otherwise.
reporting::OutputFormat resolve_output_format(std::optional<reporting::OutputFormat> format,
                                              const ConsoleQueries& console = process_console());

// True when the report must not be styled: --color always styles, never does not; auto styles
// only rich output to a terminal, and not when NO_COLOR is present.
bool output_is_plain(ColorMode color, reporting::OutputFormat format,
                     const ConsoleQueries& console = process_console());

}  // namespace vesk::application
