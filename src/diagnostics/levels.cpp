#include "diagnostics/levels.hpp"

#include <fmt/core.h>

#include "util/ascii.hpp"

namespace vesk::rules {

std::string_view text(Severity severity) {
  switch (severity) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Info: return "info";
  }
  util::internal_failure("invalid Severity value");
}

std::string_view text(Confidence confidence) {
  switch (confidence) {
    case Confidence::Certain: return "certain";
    case Confidence::High: return "high";
    case Confidence::Medium: return "medium";
    case Confidence::Low: return "low";
  }
  util::internal_failure("invalid Confidence value");
}

std::optional<Severity> severity_from_exact(std::string_view value) {
  for (Severity s : kAllSeverities) {
    if (text(s) == value) return s;
  }
  return std::nullopt;
}

std::optional<Confidence> confidence_from_exact(std::string_view value) {
  for (Confidence c : kAllConfidences) {
    if (text(c) == value) return c;
  }
  return std::nullopt;
}

Result<Severity, std::string> parse_severity(std::string_view value) {
  if (auto s = severity_from_exact(util::ascii_lower(value))) return *s;
  return make_err(fmt::format("unknown severity: {}", value));
}

Result<Confidence, std::string> parse_confidence(std::string_view value) {
  if (auto c = confidence_from_exact(util::ascii_lower(value))) return *c;
  return make_err(fmt::format("unknown confidence: {}", value));
}

}  // namespace vesk::rules
