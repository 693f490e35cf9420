#include "rules/lifecycle/lifecycle.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC119",
    .title = "Scene.replace(old, new) with old definitely not in the scene",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlc119::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc119::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::lifecycle
