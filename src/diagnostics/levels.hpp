#pragma once

// Severity and confidence of a diagnostic: their order, text forms and parsing.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vesk::rules {

// Declaration order is strength order: the first value is the strongest.
enum class Severity : std::uint8_t { Error, Warning, Info };
enum class Confidence : std::uint8_t { Certain, High, Medium, Low };

inline constexpr std::array<Severity, 3> kAllSeverities{Severity::Error, Severity::Warning,
                                                        Severity::Info};
inline constexpr std::array<Confidence, 4> kAllConfidences{Confidence::Certain, Confidence::High,
                                                           Confidence::Medium, Confidence::Low};

// "error", "warning", "info" / "certain", "high", "medium", "low".
std::string_view text(Severity severity);
std::string_view text(Confidence confidence);

// True when `value` is as strong as `threshold` or stronger (error reaches a warning threshold;
// certain passes a medium minimum).
constexpr bool at_least(Severity value, Severity threshold) { return value <= threshold; }
constexpr bool at_least(Confidence value, Confidence threshold) { return value <= threshold; }

// Command-line text: ASCII letters folded to lower case, nothing trimmed. The error is
// "unknown severity: {}" / "unknown confidence: {}" with the text as given.
Result<Severity, std::string> parse_severity(std::string_view text);
Result<Confidence, std::string> parse_confidence(std::string_view text);

// Configuration-file text: the exact text form only.
std::optional<Severity> severity_from_exact(std::string_view text);
std::optional<Confidence> confidence_from_exact(std::string_view text);

}  // namespace vesk::rules
