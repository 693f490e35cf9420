#include "rules/rendering/rendering.hpp"

namespace vesk::rules::rendering {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLR116",
    .title = "add_line_to/close_path on a provably empty path raises at render time",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlr116::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr116::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::rendering
