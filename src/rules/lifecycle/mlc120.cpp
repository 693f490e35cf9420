/*
 * Supplies the metadata, message and explanation for MLC120 and leaves the analysis to the shared
 * `preparation::findings`, which is asked about the `SaveState` kind. A change to how findings are
 * located therefore belongs in that helper, while wording and severity are set here.
 */
#include "rules/lifecycle/lifecycle.hpp"
#include "rules/lifecycle/preparation.hpp"

namespace vesk::rules::lifecycle {

// Declared before `kMetadata` because that constant names `check` as a template argument. The
// definition below has to stay in this namespace, outside the unnamed one, to match.
static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC120",
    .title = "Restore without save_state() on any path",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_after_scenes<check>,
};

// The `{}` is not filled here; the text goes to `preparation::findings` as it stands.
constexpr std::string_view kMessage =
    "Call `save_state()` on the mobject before `{}`: no execution path saves a state, "
    "so restoring raises at render time.";
constexpr std::string_view kExplanation =
    "`Restore` (and `Mobject.restore`) replays the copy stored by "
    "`mobject.save_state()`. Without a prior `save_state()` on every path there is "
    "nothing to restore and Manim raises at render time (transform.py `Restore`, "
    "mobject.py `Mobject.restore`).";

}  // namespace

const RuleMetadata& Mlc120::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  return preparation::findings(kMetadata, context,
                               semantic::interpreter::PreparationKind::SaveState, kMessage,
                               kExplanation);
}

}  // namespace vesk::rules::lifecycle
