#include "rules/lifecycle/lifecycle.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC108",
    .title = "Two animations in one play write the same channel of the same mobject",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlc108::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc108::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::lifecycle
