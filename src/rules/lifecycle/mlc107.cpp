/*
 * Reports `MoveToTarget` constructions for which no execution path has generated a target. The
 * search itself is left to `preparation::findings`; this rule supplies its metadata, the kind of
 * preparation to look for and the two texts.
 */
#include "rules/lifecycle/lifecycle.hpp"
#include "rules/lifecycle/preparation.hpp"

namespace vesk::rules::lifecycle {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC107",
    .title = "MoveToTarget without generate_target() on any path",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_after_scenes<check>,
};

// The `{}` is a placeholder and is passed on unfilled, so keep it when rewording the sentence.
constexpr std::string_view kMessage =
    "Call `generate_target()` on the mobject before `{}`: no execution path generates "
    "a target, so this construction raises `ValueError` at render time.";
constexpr std::string_view kExplanation =
    "`MoveToTarget` animates a mobject toward the copy stored by "
    "`mobject.generate_target()`. Constructing it validates that the target exists; "
    "without a prior `generate_target()` (or an `.animate` builder, which generates "
    "one) the constructor raises `ValueError` (DESIGN §3.2).";

}  // namespace

const RuleMetadata& Mlc107::metadata() const { return kMetadata; }

// `GenerateTarget` selects the preparation that must come first. It has to match the texts, which
// name `generate_target()` explicitly.
static std::vector<Diagnostic> check(const RuleContext& context) {
  return preparation::findings(kMetadata, context,
                               semantic::interpreter::PreparationKind::GenerateTarget, kMessage,
                               kExplanation);
}

}  // namespace vesk::rules::lifecycle
