#pragma once

#include <string>
#include <string_view>

namespace vesk::application {

// Whether `bytes` is well-formed UTF-8 (command-line text values must be).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every maximal ill-formed subsequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace vesk::application
