#include "rules/portability/portability.hpp"

namespace vesk::rules::portability {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "cost-facts"};
constexpr RuleMetadata kMetadata{
    .id = "MLD307",
    .title = "Wall-clock, filesystem, or network call inside a frame callback",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mld307::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mld307::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::portability
