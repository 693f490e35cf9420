#include "rules/rendering/rendering.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLR109",
    .title = "Updater ordering makes a one-frame dependency lag definite",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlr109::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr109::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::rendering
