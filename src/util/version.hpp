#pragma once

#include <string_view>

namespace vesk::util {

// The program's version, "MAJOR.MINOR.PATCH": the version of the CMake project.
std::string_view tool_version();

}  // namespace vesk::util
