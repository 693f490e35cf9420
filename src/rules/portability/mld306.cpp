#include "rules/portability/portability.hpp"

namespace vesk::rules::portability {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLD306",
    .title = "Literal font is not in the profile's allowed-fonts list",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mld306::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mld306::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::portability
