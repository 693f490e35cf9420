#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"cost-report", "local-fork-overlay"};
constexpr RuleMetadata kMetadata{
    .id = "MLP225",
    .title = "Cost-report-only explanation of features that block local-fork fast paths",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Info,
    .default_enabled = false,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp225::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp225::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
