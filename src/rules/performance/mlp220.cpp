#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle", "cost-facts"};
constexpr std::string_view kSupersedes[] = {"MLP204", "MLP211"};
constexpr RuleMetadata kMetadata{
    .id = "MLP220",
    .title = "TracedPath without dissipating_time accumulates over a long span",
    .required_capabilities = kCapabilities,
    .supersedes = kSupersedes,
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp220::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp220::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
