#include "rules/lifecycle/lifecycle.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLC103",
    .title = "Bound mobject method passed to Scene.play (pre-0.6 API)",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::Certain,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlc103::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc103::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::lifecycle
