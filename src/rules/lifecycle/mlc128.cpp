#include "rules/lifecycle/lifecycle.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC128",
    .title = "Scene subclass __init__ never calls super().__init__()",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlc128::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc128::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::lifecycle
