#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP203",
    .title = "Family-walk query of a confirmed-large mobject inside a per-frame callback",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp203::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp203::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
