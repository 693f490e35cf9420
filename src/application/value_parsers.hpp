#pragma once

// Value parsers of the command line. Each takes the text of one value and returns the value or
// the message that the usage error carries.

#include <string>
#include <string_view>

#include "application/command.hpp"
#include "util/result.hpp"

namespace vesk::application {

// ASCII letters folded to lower case, then an exact match; messages show the text as typed.
Result<reporting::OutputFormat, std::string> parse_output_format(std::string_view text);
Result<ColorMode, std::string> parse_color_mode(std::string_view text);
Result<CoverageFormat, std::string> parse_coverage_format(std::string_view text);

// WIDTHxHEIGHT split at the first "x" or "X", each side trimmed of Unicode white space and read
// as an unsigned 32-bit decimal with an optional "+".
Result<Resolution, std::string> parse_resolution(std::string_view text);

// A decimal floating-point number with nothing around it (sign, digits with an optional point,
// exponent; or inf, infinity, nan in any case), rounded to the nearest double. No range check.
Result<double, std::string> parse_fps(std::string_view text);

}  // namespace vesk::application
