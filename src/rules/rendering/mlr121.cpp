#include "rules/rendering/rendering.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLR121",
    .title = "shift(OUT)/set_z has no effect in a 2D Cairo scene; use set_z_index",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlr121::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr121::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::rendering
