#include "rules/rendering/rendering.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR127",
    .title = "Literal by-tex key cannot occur in the MathTex literal",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlr127::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr127::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::rendering
