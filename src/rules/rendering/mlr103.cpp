#include "rules/rendering/rendering.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR103",
    .title = "Python escape in a non-raw Tex/MathTex literal corrupts a TeX command",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlr103::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr103::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::rendering
