#include "rules/lifecycle/lifecycle.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC115",
    .title = "Scene.remove(child) is undone by re-adding the surviving parent",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlc115::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc115::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::lifecycle
