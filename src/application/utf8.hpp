#pragma once

#include <string>
#include <string_view>

namespace vesk::application {

// `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD, for showing arguments and
// paths in messages.
std::string lossy_utf8(std::string_view bytes);

}  // namespace vesk::application
