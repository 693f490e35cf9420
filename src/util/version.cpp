/*
 * Hands out the version text fixed by the build's VESK_VERSION macro.
 */
#include "util/version.hpp"

#ifndef VESK_VERSION
#error "VESK_VERSION is defined by the build"
#endif

namespace vesk::util {

std::string_view tool_version() { return VESK_VERSION; }

}  // namespace vesk::util
