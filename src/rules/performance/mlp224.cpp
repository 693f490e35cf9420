#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle", "cost-facts"};
constexpr std::string_view kSupersedes[] = {"MLP203"};
constexpr RuleMetadata kMetadata{
    .id = "MLP224",
    .title = "point_from_proportion on a confirmed-long path inside a per-frame callback",
    .required_capabilities = kCapabilities,
    .supersedes = kSupersedes,
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp224::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp224::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
