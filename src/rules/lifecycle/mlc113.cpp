#include "rules/lifecycle/lifecycle.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC113",
    .title = "Animation kwargs passed after a .animate method access",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::Certain,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlc113::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc113::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::lifecycle
