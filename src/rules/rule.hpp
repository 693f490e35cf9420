#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.hpp"
#include "diagnostics/levels.hpp"

namespace vesk::rules {

struct RuleContext;

// The static record of one reserved rule ID. All texts and lists are constants that live for
// the whole process.
struct RuleMetadata {
  std::string_view id;
  std::string_view title;
  // Among "source", "qualified-calls", "lifecycle", "cost-facts", "cost-report",
  // "local-fork-overlay"; the check driver computes the stages these ask for.
  std::span<const std::string_view> required_capabilities;
  // IDs whose diagnostics this rule displaces at the same path and span.
  std::span<const std::string_view> supersedes;
  std::uint8_t implementation_phase = 0;
  Confidence minimum_confidence = Confidence::Certain;
  Severity default_severity = Severity::Error;
  bool default_enabled = true;
};

// One rule: a stateless object whose check reads the shared context and returns new findings.
// Checks run on several threads at once and keep nothing between calls.
class Rule {
 public:
  virtual ~Rule() = default;
  virtual const RuleMetadata& metadata() const = 0;
  virtual std::vector<Diagnostic> check(const RuleContext& context) const = 0;
};

}  // namespace vesk::rules
