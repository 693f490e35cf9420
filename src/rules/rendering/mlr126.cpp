#include "rules/rendering/rendering.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR126",
    .title = "Literal opacity outside [0, 1] or negative stroke width",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlr126::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr126::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::rendering
