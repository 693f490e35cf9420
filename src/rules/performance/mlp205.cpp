#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLP205",
    .title = "wait(frozen_frame=False) re-renders provably identical frames",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp205::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp205::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
