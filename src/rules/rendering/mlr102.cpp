#include "rules/rendering/rendering.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLR102",
    .title = "Bare `.animate` without a method call is played; the animation changes nothing",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlr102::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr102::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::rendering
