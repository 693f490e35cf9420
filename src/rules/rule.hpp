#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.hpp"
#include "diagnostics/levels.hpp"
#include "rules/check_steps.hpp"
#include "util/enum_names.hpp"

namespace vesk::rules {

struct RuleContext;

// Whether a rule's check is built. A reserved rule's check reports nothing yet: `rules` lists it
// as reserved, `explain` says it is not implemented, and its fixture, if it has one yet, states
// no finding. An implemented rule has its document (docs/rules/<ID>.md) and its fixture
// (tests/rules/fixtures/), which the rule kit's tests require.
enum class RuleStatus : std::uint8_t { Reserved, Implemented };
VESK_ENUM_NAMES(RuleStatus, "reserved", "implemented")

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
  // The one place that says whether the check is built; `rules`, `explain` and the rule kit's
  // tests read it.
  RuleStatus status = RuleStatus::Reserved;
  // When the check runs and its steps there (`check_once`, `check_each_scene` …); the rule's
  // `check` is `checks.check`. No default: every record says it.
  CheckSteps checks;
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

// Declares the rule class `Name` (Mlc101 …), whose metadata, with the steps of its check, its
// own file defines. The family lists (for example VESK_LIFECYCLE_RULES) expand it once per rule.
#define VESK_DECLARE_RULE(Name)                                     \
  class Name final : public ::vesk::rules::Rule {                   \
   public:                                                          \
    const ::vesk::rules::RuleMetadata& metadata() const override;   \
    std::vector<::vesk::rules::Diagnostic> check(                   \
        const ::vesk::rules::RuleContext& context) const override { \
      return metadata().checks.check(context);                      \
    }                                                               \
  };
