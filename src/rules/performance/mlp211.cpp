#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP211",
    .title = "Large per-frame allocation inside a per-frame callback",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp211::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp211::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
