/*
 * Reports a `Scene.remove(child)` whose effect is undone when a parent that still holds the child
 * is added to the scene again. `check_scene` goes through the removals of the scene and, for each
 * removed object and each parent that surely holds it, has `re_add` scan the events that follow.
 * The scan relies on `scene.events` being in order, because the first event that decides the
 * matter ends it. A finding spans the removal and points to the event that brought the parent
 * back.
 */
#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>

#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "rules/scene_questions.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC115",
    .title = "Scene.remove(child) is undone by re-adding the surviving parent",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_each_scene<check_scene, SceneMerge::RelatedOnce>,
};

using semantic::heap::AllocationSite;
using semantic::heap::Cardinality;
using semantic::heap::ObjectId;
using semantic::heap::Presence;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::SceneEffect;
using semantic::interpreter::SceneEvent;
using semantic::interpreter::SceneRemovalRecord;

bool holds(const std::vector<ObjectId>& list, const ObjectId& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The event after `from` that brings the surviving parent back (and so the child with it), or
// none when something else decides first.
const SceneEvent* re_add(const std::vector<SceneEvent>& events, std::size_t from,
                         const ObjectId& child, const ObjectId& parent) {
  // Events that match no branch, such as another removal or a mutation that is not about
  // membership, are passed over. Reaching the end means the parent never came back.
  for (std::size_t i = from; i < events.size(); ++i) {
    const auto& effect = events[i].effect.value;
    if (const auto* add = std::get_if<SceneEffect::SceneAdd>(&effect)) {
      // The child is tested before the parent, so `add(child, parent)` yields nothing: there the
      // child returns by being named itself, not through its parent.
      if (holds(add->objects, child)) return nullptr;
      // A parent add that is not certain to happen still ends the scan, so a later, certain add is
      // not used in its place.
      if (holds(add->objects, parent))
        return events[i].certainty == Presence::Present ? &events[i] : nullptr;
    } else if (const auto* mutate = std::get_if<SceneEffect::Mutate>(&effect)) {
      // Once the membership of either object is edited, the parent may no longer hold the child,
      // so a later add of the parent proves nothing.
      if (mutate->kind == semantic::summaries::MutationKind::Membership &&
          (mutate->object == parent || mutate->object == child)) {
        return nullptr;
      }
    } else if (const auto* unknown = std::get_if<SceneEffect::UnknownMutation>(&effect)) {
      // An unknown change to the parent may have dropped the child. One that lists only the child
      // does not stop the scan.
      if (holds(unknown->objects, parent)) return nullptr;
    }
  }
  return nullptr;
}

}  // namespace

const RuleMetadata& Mlc115::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  std::set<std::pair<AllocationSite, AllocationSite>> reported;
  const SceneAnalysis& scene = context.scene();
  if (!scene.scene_methods_known) return out;
  // A removal run twice (a helper called twice) is judged against what follows each run.
  for (const auto& [i, found] : scene_questions::removals(scene)) {
    // `i` indexes the removal's own event, and `std::get` throws `std::bad_variant_access` if that
    // event holds another effect.
    const auto& removal = std::get<SceneEffect::SceneRemove>(scene.events[i].effect.value);
    const SceneRemovalRecord& record = *found;
    if (record.definite != Presence::Present) continue;
    // The event and the record each list the removed objects, and `n` stays within the shorter of
    // the two lists.
    for (std::size_t n = 0; n < removal.objects.size() && n < record.objects.size(); ++n) {
      const ObjectId& object = record.objects[n];
      // An id that may stand for several objects cannot show that the child removed here is the
      // one that comes back later.
      if (object.cardinality != Cardinality::Singleton) continue;
      for (const ObjectId& parent : record.parents[n]) {
        // A parent that only may hold the child (`Group(f(child))`) may bring nothing back.
        if (parent.cardinality != Cardinality::Singleton || n >= record.holding.size() ||
            !record.holding[n].contains(parent))
          continue;
        // The scan starts one past the removal, so for a removal at event 4 the first event looked
        // at is 5.
        const SceneEvent* back = re_add(scene.events, i + 1, object, parent);
        // The key pairs both sites: two parents returning in one `add` give one finding, while one
        // removal site followed by re-adds at two different places gives two.
        if (back == nullptr || !reported.emplace(record.site, back->site).second) continue;
        const source::SourceFile& file = context.sources.file(record.site.file);
        util::json::Object evidence;
        evidence.insert_or_assign("scene", scene.class_name);
        // Counts all parents listed for this object, including those the checks above pass over.
        evidence.insert_or_assign("surviving_parents",
                                  static_cast<std::uint64_t>(record.parents[n].size()));
        Diagnostic finding = make_diagnostic(
            kMetadata, context, file, record.site.start, record.site.end,
            fmt::format(
                "`{}` removes the child from the scene root list only; its parent still holds "
                "it in `submobjects` and is re-added (or animated) later, so the child "
                "reappears. Remove it from the parent too (`parent.remove(child)`) if the "
                "removal should be permanent.",
                file.slice(record.site.start, record.site.end)),
            "`Scene.remove(child)` restructures the scene's root list: a parent group "
            "containing the child dissolves into its other children, but the parent's own "
            "`submobjects` list is not edited (scene.py `restructure_mobjects`, DESIGN §3.4). "
            "Re-adding or animating the parent later shows the whole family again — including "
            "the removed child.",
            std::move(evidence));
        finding.related_locations.push_back(RelatedLocation::from_range(
            context, back->site.file, back->site.start, back->site.end,
            "the surviving parent returns to the scene here, and the removed child with it"));
        out.push_back(std::move(finding));
      }
    }
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
