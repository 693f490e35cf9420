#include "rules/lifecycle/lifecycle.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLC121",
    .title = "Scene.play / wait / pause called from a per-frame callback",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlc121::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc121::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::lifecycle
