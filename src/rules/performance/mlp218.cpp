#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP218",
    .title = "Provably frame-invariant updater is the only reason a wait renders dynamically",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp218::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp218::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
