#include "rules/rendering/rendering.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLR105",
    .title = "MarkupText literal contains provably invalid Pango markup",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlr105::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr105::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::rendering
