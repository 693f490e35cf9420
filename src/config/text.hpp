#pragma once

#include <string>
#include <string_view>

namespace vesk::config {

// Removes Unicode white space (the White_Space property) from both ends.
std::string_view trim_white_space(std::string_view text);

// A copy with the ASCII letters A to Z in lower case; every other byte unchanged.
std::string ascii_lower(std::string_view text);

}  // namespace vesk::config

namespace vesk::config {

// A float in messages: shortest round-trip digits, no exponent, no trailing ".0"; "NaN",
// "inf", "-inf".
std::string display_float(double value);

}  // namespace vesk::config
