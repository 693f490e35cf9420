#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP223",
    .title = "Fully transparent positive-width stroke processed on every Cairo frame",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp223::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp223::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
