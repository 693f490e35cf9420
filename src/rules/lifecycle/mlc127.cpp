#include "rules/lifecycle/lifecycle.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLC127",
    .title = "Duplicate child passed twice in one add() / VGroup() / Group()",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::Certain,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlc127::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc127::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::lifecycle
