#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP206",
    .title = "Literal play duration shorter than one frame is clamped",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::Certain,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp206::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp206::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
