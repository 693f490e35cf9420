#include "rules/rendering/rendering.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLR123",
    .title = "OpenGL-only mesh mobject is added to a scene under a Cairo-target profile",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlr123::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr123::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::rendering
