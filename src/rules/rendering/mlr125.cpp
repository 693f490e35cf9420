#include "rules/rendering/rendering.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLR125",
    .title = "Bare Mobject() leaf added to the scene displays nothing",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlr125::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr125::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::rendering
