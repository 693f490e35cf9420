#pragma once

// Severity and confidence of a diagnostic: their order, text forms and parsing.

#include <cstdint>
#include <string>
#include <string_view>

#include "util/enum_names.hpp"
#include "util/result.hpp"

namespace vesk::rules {

// Declaration order is strength order: the first value is the strongest.
enum class Severity : std::uint8_t { Error, Warning, Info };
VESK_ENUM_NAMES(Severity, "error", "warning", "info")

enum class Confidence : std::uint8_t { Certain, High, Medium, Low };
VESK_ENUM_NAMES(Confidence, "certain", "high", "medium", "low")

// True when `value` is as strong as `threshold` or stronger (error reaches a warning threshold;
// certain passes a medium minimum).
constexpr bool at_least(Severity value, Severity threshold) { return value <= threshold; }
constexpr bool at_least(Confidence value, Confidence threshold) { return value <= threshold; }

// Command-line text: ASCII letters folded to lower case, nothing trimmed. The error is
// "unknown severity: {}" / "unknown confidence: {}" with the text as given.
Result<Severity, std::string> parse_severity(std::string_view text);
Result<Confidence, std::string> parse_confidence(std::string_view text);

}  // namespace vesk::rules
