#include "rules/lifecycle/lifecycle.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLC102",
    .title = "Scene.play argument cannot be converted to an Animation",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlc102::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc102::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::lifecycle
