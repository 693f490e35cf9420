#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP202",
    .title = "copy/become/align of a confirmed-large mobject inside a per-frame callback",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp202::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp202::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
