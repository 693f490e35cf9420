#include "rules/lifecycle/lifecycle.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC110",
    .title = "Mobject.add(self) or a proven parent cycle",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::Certain,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlc110::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc110::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::lifecycle
