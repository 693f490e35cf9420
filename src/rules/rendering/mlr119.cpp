#include "rules/rendering/rendering.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr std::string_view kSupersedes[] = {"MLR107"};
constexpr RuleMetadata kMetadata{
    .id = "MLR119",
    .title = "MovingCameraScene is incompatible with the OpenGL renderer this run targets",
    .required_capabilities = kCapabilities,
    .supersedes = kSupersedes,
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlr119::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr119::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::rendering
