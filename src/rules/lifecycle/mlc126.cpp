#include "rules/lifecycle/lifecycle.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLC126",
    .title = "Family child is not a Mobject, or not a VMobject in a VGroup",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlc126::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc126::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::lifecycle
