#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "cost-facts"};
constexpr std::string_view kSupersedes[] = {"MLP201"};
constexpr RuleMetadata kMetadata{
    .id = "MLP226",
    .title = "Frame-varying Text/TeX cache key inside a per-frame callback",
    .required_capabilities = kCapabilities,
    .supersedes = kSupersedes,
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp226::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp226::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
