#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP216",
    .title = "always_redraw rebuilds identical curated topology every frame",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp216::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp216::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
