#include "rules/rendering/rendering.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR124",
    .title = "Text() literal contains Pango markup that plain Text renders verbatim",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlr124::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr124::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::rendering
