#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vesk::rules {

// True exactly for the reserved rule IDs, compared byte for byte: the IDs of the rule registry,
// which lives above configuration and so cannot be asked here (a test keeps the two equal).
bool is_reserved_rule_id(std::string_view id);

// A new list of the reserved IDs in byte order (MLC…, MLD…, MLP…, MLR…).
std::vector<std::string> reserved_rule_ids();

// The phase in which a reserved ID is planned; none for any other text. A fixed table of its
// own, independent of the rule metadata (seven rendering IDs differ from their metadata).
std::optional<std::uint8_t> planned_phase(std::string_view id);

// A selector is a whole rule ID or one of the family prefixes "MLC", "MLR", "MLP", "MLD".
// Case-sensitive; "MLC" also matches MLC000 and MLC001.
bool selector_matches(std::string_view selector, std::string_view rule_id);

// Success when every selector is a family prefix or a reserved ID; otherwise the message for
// the first refused one: "unknown rule selector in {key}: {selector}".
Result<Unit, std::string> validate_selectors(std::span<const std::string> selectors,
                                             std::string_view key);

}  // namespace vesk::rules
