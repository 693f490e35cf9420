#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP215",
    .title = "Provably no-op updater widens dynamic waits or the play moving scope",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp215::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp215::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
