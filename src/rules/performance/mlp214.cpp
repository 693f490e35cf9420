#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle", "local-fork-overlay"};
constexpr RuleMetadata kMetadata{
    .id = "MLP214",
    .title =
        "Serial construction of distinct TeX compile keys the local fork could precompile in "
        "parallel",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp214::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp214::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
