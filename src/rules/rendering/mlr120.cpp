#include "rules/rendering/rendering.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR120",
    .title = "focal_distance camera setter has no effect under the OpenGL renderer",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlr120::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr120::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::rendering
