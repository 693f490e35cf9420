#include "rules/portability/portability.hpp"

namespace vesk::rules::portability {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLD303",
    .title = "Literal asset path syntax does not match the profile platform",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mld303::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mld303::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::portability
