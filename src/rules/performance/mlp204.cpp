#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP204",
    .title = "Scene graph grows with a fresh mobject every frame inside an updater",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp204::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp204::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
