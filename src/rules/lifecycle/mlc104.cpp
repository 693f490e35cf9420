#include "rules/lifecycle/lifecycle.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC104",
    .title = "Literal non-positive run_time or wait duration",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::Certain,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlc104::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc104::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::lifecycle
