#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP221",
    .title = "Literal t_range/x_range step proves an excessive sample count",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp221::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp221::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
