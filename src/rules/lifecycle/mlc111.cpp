#include "rules/lifecycle/lifecycle.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC111",
    .title = "Updater-bearing object is in neither the scene family nor an animation",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlc111::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc111::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::lifecycle
