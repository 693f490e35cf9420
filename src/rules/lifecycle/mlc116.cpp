/*
 * Reports a play that animates the target of an earlier plain `Transform` although only the source
 * is on screen. `check_scene` takes each certain play, picks the transforms accepted by
 * `is_normal_transform`, and pairs them with builder animations in later certain plays through
 * `animates_alone`. `target_left_out` then consults the state before the later play, so whatever
 * happened in between is taken into account. The finding spans the later animation and refers back
 * to the transform.
 */
#include <fmt/format.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analysis/project_analysis.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/symbol_entry.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "rules/lifecycle/updaters.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC116",
    .title = "Later operations confuse post-Transform source/target identity with scene membership",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_each_scene<check_scene, SceneMerge::SpanOnce>,
};

using semantic::heap::AllocationSite;
using semantic::heap::Cardinality;
using semantic::heap::ObjectId;
using semantic::heap::Presence;
using semantic::heap::TriState;
using semantic::interpreter::PlayAnimation;
using semantic::interpreter::PlayRecord;
using semantic::interpreter::SceneAnalysis;
using semantic::summaries::PlayKind;

using knowledge::api::kTransform;

// A plain Transform of one source into a distinct target that leaves the source on screen.
bool is_normal_transform(const frontend::ProjectQueries& queries, const PlayAnimation& animation) {
  // The base class alone does not settle this, since Manim's `ReplacementTransform` also derives
  // from `Transform`; the `replacement` and `remover` flags tell them apart. Both must be a
  // definite No, so an unknown flag rejects the animation. An empty name list is refused because
  // the loop below would accept it without checking anything.
  if (!animation.state || !animation.state->kind.is_known() ||
      animation.state->kind.names().empty() || animation.channels_exact != TriState::Yes ||
      animation.state->remover != TriState::No || animation.state->replacement != TriState::No)
    return false;
  for (const std::string& name : animation.state->kind.names()) {
    // The kind may have several possible names, and each has to derive from `Transform`; an answer
    // other than Yes for one of them rejects the animation.
    if (queries.derives_from(name, kTransform) != frontend::ClassAnswer::Yes) return false;
  }
  const auto& targets = animation.state->targets;
  // Source and target must each be one definite object, and not the same one: `Transform(a, a)`
  // leaves no second object to confuse with the first. Callers rely on this check when they
  // dereference `targets.begin()` and `replacement_target`.
  if (targets.size() != 1 || targets.begin()->cardinality != Cardinality::Singleton) return false;
  return animation.replacement_target &&
         animation.replacement_target->cardinality == Cardinality::Singleton &&
         !(*animation.replacement_target == *targets.begin());
}

// A builder that animates the transform's target alone, without introducing it.
bool animates_alone(const PlayAnimation& animation, const ObjectId& target) {
  // An introducer is left out because it is meant to bring its object into the scene, so the
  // target appearing would be no surprise. The single-target test keeps out animations that also
  // involve other objects.
  return animation.from_builder && animation.state &&
         animation.state->introducer == TriState::No && animation.state->targets.size() == 1 &&
         updaters::same_object(*animation.state->targets.begin(), target);
}

// Waits are skipped, as are plays that may not run, so both ends of a reported pair surely happen.
bool is_definite_play(const PlayRecord& play) {
  return play.kind == PlayKind::Play && play.certainty == Presence::Present;
}

// The source is shown and the target is not, on every path that reaches the later play.
bool target_left_out(const SceneAnalysis& scene, const PlayRecord& later, const ObjectId& source,
                     const ObjectId& target) {
  // The lookup uses the site of the play call, not that of the animation inside it. Without a
  // recorded state there is no finding.
  const auto before = scene.state_before(later.site.file, later.site.start);
  if (!before) return false;
  const semantic::heap::ObjectState* shown = before->get(source);
  const semantic::heap::ObjectState* absent = before->get(target);
  // An object missing from the state, or one whose membership is unknown, fails the test: the
  // source needs a definite Yes and the target a definite No.
  return shown != nullptr && absent != nullptr && shown->scene_family == TriState::Yes &&
         absent->scene_family == TriState::No;
}

}  // namespace

const RuleMetadata& Mlc116::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  std::set<AllocationSite> reported;
  const SceneAnalysis& scene = context.scene();
  if (!scene.scene_methods_known) return out;
  const auto& plays = scene.plays;
  for (std::size_t p = 0; p < plays.size(); ++p) {
    if (!is_definite_play(plays[p])) continue;
    for (const PlayAnimation& transform : plays[p].animations) {
      if (!is_normal_transform(context.queries(), transform)) continue;
      const ObjectId& source = *transform.state->targets.begin();
      const ObjectId& target = *transform.replacement_target;
      // For `play(Transform(a, b))`, `wait()`, `play(b.animate.shift(UP))`, p is 0, q = 1 is
      // skipped as a wait, and q = 2 matches if `a` is then shown and `b` is not. The search
      // continues past a match, as further plays may animate the same target.
      for (std::size_t q = p + 1; q < plays.size(); ++q) {
        if (!is_definite_play(plays[q])) continue;
        for (const PlayAnimation& later : plays[q].animations) {
          // The state lookup comes last, so it runs only for an animation that fits and has not
          // been reported.
          if (!animates_alone(later, target) || reported.contains(later.site) ||
              !target_left_out(scene, plays[q], source, target))
            continue;
          // Recorded only once a finding is certain, so a pair that fails leaves the site open to
          // another transform. When several transforms fit the same later animation, the earliest
          // in play order is the one cited.
          reported.insert(later.site);
          const source::SourceFile& file = context.sources.file(later.site.file);
          util::json::Object evidence;
          evidence.insert_or_assign("scene", scene.class_name);
          evidence.insert_or_assign("source_membership", "present");
          evidence.insert_or_assign("target_membership", "absent");
          evidence.insert_or_assign("later_effect", "non-introducer-auto-add");
          Diagnostic finding = make_diagnostic(
              kMetadata, context, file, later.site.start, later.site.end,
              fmt::format(
                  "`{}` animates the target object from an earlier normal `Transform`, but that "
                  "target is not in the Scene; the transformed source is still the displayed "
                  "object, so this play auto-adds a second object. Animate the source alias if "
                  "the intent is to continue moving the transformed object.",
                  file.slice(later.site.start, later.site.end)),
              "A normal `Transform(source, target)` mutates `source` in place to look like "
              "`target`; cleanup does not replace it with `target` (unlike "
              "`ReplacementTransform`). A later non-introducer animation of the absent target "
              "triggers `Scene.play`'s auto-add step and leaves the transformed source present "
              "as a separate object (DESIGN §3.2).",
              std::move(evidence));
          finding.related_locations.push_back(RelatedLocation::from_range(
              context, transform.site.file, transform.site.start, transform.site.end,
              "normal Transform keeps its source as the live Scene object here"));
          out.push_back(std::move(finding));
        }
      }
    }
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
