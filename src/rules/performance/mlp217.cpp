#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "cost-facts",
                                              "local-fork-overlay"};
constexpr RuleMetadata kMetadata{
    .id = "MLP217",
    .title =
        "Frame-varying key with use_svg_cache=True grows the process-global SVG cache every frame",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp217::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp217::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
