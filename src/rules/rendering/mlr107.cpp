#include "rules/rendering/rendering.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR107",
    .title = "API/mobject is unsupported under a renderer this run targets",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlr107::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr107::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::rendering
