/*
 * Settles how a report is written in two independent steps: which format to use, and whether
 * styling is left out. The second step takes a format as an argument instead of resolving one
 * itself. Both reach the process through a pair of function pointers, so a caller can supply fixed
 * answers.
 */
#include "application/output_mode.hpp"

#include <unistd.h>

#include <cstdlib>

namespace vesk::application {

ConsoleQueries process_console() {
  return ConsoleQueries{
      [] { return ::isatty(STDOUT_FILENO) == 1; },
      [] { return std::getenv("NO_COLOR") != nullptr; },
  };
}

reporting::OutputFormat resolve_output_format(std::optional<reporting::OutputFormat> format,
                                              const ConsoleQueries& console) {
  if (format) return *format;
  return console.stdout_is_terminal() ? reporting::OutputFormat::Rich
                                      : reporting::OutputFormat::Concise;
}

bool output_is_plain(ColorMode color, reporting::OutputFormat format,
                     const ConsoleQueries& console) {
  switch (color) {
    case ColorMode::Always: return false;
    case ColorMode::Never: return true;
    case ColorMode::Auto: break;
  }
  // Tested before either query, so under Auto a concise report is plain even on a terminal and the
  // process is asked nothing.
  if (format != reporting::OutputFormat::Rich) return true;
  if (console.no_color_present()) return true;
  return !console.stdout_is_terminal();
}

}  // namespace vesk::application
