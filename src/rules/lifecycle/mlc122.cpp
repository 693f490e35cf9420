#include "rules/lifecycle/lifecycle.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLC122",
    .title = "ApplyMethod receives a method call result, not the bound method",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlc122::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc122::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::lifecycle
