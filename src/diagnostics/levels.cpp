/*
 * Turns severity and confidence names given as text into their enum values; an unknown name yields
 * an error that quotes the text unchanged.
 */
#include "diagnostics/levels.hpp"

#include <fmt/core.h>

namespace vesk::rules {

Result<Severity, std::string> parse_severity(std::string_view value) {
  if (auto s = util::enum_from_name_ignoring_ascii_case<Severity>(value)) return *s;
  return make_err(fmt::format("unknown severity: {}", value));
}

Result<Confidence, std::string> parse_confidence(std::string_view value) {
  if (auto c = util::enum_from_name_ignoring_ascii_case<Confidence>(value)) return *c;
  return make_err(fmt::format("unknown confidence: {}", value));
}

}  // namespace vesk::rules
