#include "rules/rendering/rendering.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR112",
    .title = "Raw .points access assumes one renderer's fixed points-per-curve layout",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlr112::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr112::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::rendering
