#include "rules/lifecycle/lifecycle.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC114",
    .title = "Unsupported .animate method chain containing an override animation",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlc114::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc114::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::lifecycle
