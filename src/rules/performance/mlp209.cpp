#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP209",
    .title =
        "Animated or updater-bearing object early in Cairo's display order re-rasterizes a large "
        "static suffix",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp209::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp209::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
