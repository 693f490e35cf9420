#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle", "cost-facts"};
constexpr std::string_view kSupersedes[] = {"MLP207"};
constexpr RuleMetadata kMetadata{
    .id = "MLP208",
    .title = "Transform of a large Text/MathTex family (copy + align + per-glyph interpolation)",
    .required_capabilities = kCapabilities,
    .supersedes = kSupersedes,
    .implementation_phase = 3,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp208::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp208::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
