#include "rules/lifecycle/lifecycle.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC112",
    .title = "Default wait() freezes while a frame-varying one-argument updater is active",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlc112::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc112::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::lifecycle
