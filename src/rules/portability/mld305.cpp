#include "rules/portability/portability.hpp"

namespace vesk::rules::portability {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr std::string_view kSupersedes[] = {"MLR104"};
constexpr RuleMetadata kMetadata{
    .id = "MLD305",
    .title =
        "Asset path matches an existing file only case-insensitively on a case-sensitive target "
        "platform",
    .required_capabilities = kCapabilities,
    .supersedes = kSupersedes,
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mld305::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mld305::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::portability
