#include "rules/performance/performance.hpp"

namespace vesk::rules::performance {
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLP219",
    .title = "Updater's estimated lifetime spans many subsequent plays",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 3,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlp219::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlp219::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::performance
