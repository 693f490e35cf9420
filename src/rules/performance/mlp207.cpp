#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP207",
    .title = "Transform whose confirmed family size or curve insertion is large at begin",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp207::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp207::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
