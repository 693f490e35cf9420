#pragma once

// The shared constructors of rule findings: every finding of a rule carries the rule's ID and
// default severity, positions come from the file's own byte-offset conversion, and paths are
// display paths.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.hpp"
#include "rules/rule.hpp"
#include "semantic/heap/values.hpp"

namespace vesk::source {
struct SourceFile;
}
namespace vesk::semantic::interpreter {
struct PlayRecord;
}

namespace vesk::rules {

struct CheckContext;
struct FactsContext;

// A finding with the rule's minimum confidence and every active render profile of the run.
Diagnostic make_diagnostic(const RuleMetadata& rule, const CheckContext& context,
                           const source::SourceFile& file, std::uint32_t start, std::uint32_t end,
                           std::string message, std::optional<std::string> explanation,
                           util::json::Object evidence);

// A finding whose confidence, explanation (always present), profiles and fix the check chooses.
Diagnostic make_diagnostic_explicit(const RuleMetadata& rule, const source::SourceFile& file,
                                    std::uint32_t start, std::uint32_t end, Confidence confidence,
                                    std::string message, std::string explanation,
                                    util::json::Object evidence,
                                    std::vector<std::string> applicable_profiles,
                                    std::optional<Fix> fix);

}  // namespace vesk::rules
