#include "rules/rendering/rendering.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR110",
    .title = "Literal TeX has a definite brace/environment imbalance",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlr110::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr110::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::rendering
