#include "rules/lifecycle/lifecycle.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC118",
    .title = "Normal animation suspends an active updater whose resumed write overlaps its result",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlc118::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc118::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::lifecycle
