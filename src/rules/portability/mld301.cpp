#include "rules/portability/portability.hpp"

namespace vesk::rules::portability {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLD301",
    .title = "Updater applies a fixed per-frame step without dt scaling (FPS-dependent motion)",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mld301::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mld301::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::portability
