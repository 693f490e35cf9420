#include "rules/rendering/rendering.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLR111",
    .title = "Scene updater mutates a mobject; the change may escape Cairo's moving scope",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlr111::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr111::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::rendering
