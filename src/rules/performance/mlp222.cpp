#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP222",
    .title = "ImageMobject re-rasterized every frame inside Cairo's moving suffix",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp222::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp222::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
