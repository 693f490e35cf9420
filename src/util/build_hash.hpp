#pragma once

#include <string_view>

namespace vesk::util {

// 64 lower-case hex digits; changes whenever analysis code or embedded data changes.
std::string_view semantic_build_hash();

}  // namespace vesk::util
