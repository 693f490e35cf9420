#include "rules/lifecycle/lifecycle.hpp"

namespace vesk::rules::lifecycle {
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls"};
constexpr RuleMetadata kMetadata{
    .id = "MLC105",
    .title = "Updater callback cannot bind to Manim's positional invocation",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 1,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Reserved,
};

}  // namespace

const RuleMetadata& Mlc105::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlc105::check(const RuleContext&) const { return {}; }

}  // namespace vesk::rules::lifecycle
