#include "rules/rendering/rendering.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLR108",
    .title = "Object treated as still visible after a renderer-divergent remove_fixed_* call",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlr108::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr108::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::rendering
