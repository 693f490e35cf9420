#include "rules/rendering/rendering.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR114",
    .title = "Literal points array is not N x 3",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlr114::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr114::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::rendering
