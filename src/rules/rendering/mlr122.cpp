#include "rules/rendering/rendering.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLR122",
    .title = "bring_to_front is defeated by a lower z_index",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlr122::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr122::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::rendering
