#include "rules/lifecycle/lifecycle.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC116",
    .title = "Later operations confuse post-Transform source/target identity with scene membership",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlc116::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc116::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::lifecycle
