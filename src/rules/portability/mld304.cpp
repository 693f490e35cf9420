#include "rules/portability/portability.hpp"

namespace vesk::rules::portability {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLD304",
    .title = "Renderer-divergent membership effect reached without a guard in a multi-renderer run",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mld304::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mld304::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::portability
