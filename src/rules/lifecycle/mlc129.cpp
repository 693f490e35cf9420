#include "rules/lifecycle/lifecycle.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLC129",
    .title = "play(..., lag_ratio=...) does not stagger multiple animations",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlc129::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc129::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::lifecycle
