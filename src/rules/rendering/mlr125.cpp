/*
 * Reports scene adds whose objects include a plain Mobject with no children and no updaters, which
 * draws nothing. For one scene it first builds two lookups, the ids that act as parents or updater
 * targets and the source spans of the plays, and then walks the add events. An add inside a play's
 * call is skipped; any other is reported when one of its objects passes the leaf test, at most
 * once per site.
 */
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/support.hpp"
#include "rules/rendering/rendering.hpp"
#include "rules/scene_questions.hpp"
#include "semantic/interpreter/state.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLR125",
    .title = "Bare Mobject() leaf added to the scene displays nothing",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Info,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_each_scene<check_scene, SceneMerge::SpanOnce>,
};

using semantic::heap::AllocationSite;
using semantic::heap::ObjectId;
using semantic::interpreter::PlayRecord;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::SceneEffect;
using semantic::interpreter::SceneEvent;

using knowledge::api::kMobject;

// Whether a site lies within a play's call, by file: the plays' spans sorted by start, each with
// the furthest end of those starting no later, so a scene of many plays is not read per add.
class PlaySpans {
 public:
  explicit PlaySpans(const SceneAnalysis& scene) {
    for (const PlayRecord& play : scene.plays)
      spans_[play.site.file].push_back({play.site.start, play.site.end});
    for (auto& [file, spans] : spans_) {
      // Pairs sort by start and then by end. The pass below needs this order, since it carries
      // ends forward from earlier starts.
      std::sort(spans.begin(), spans.end());
      // Spans (10, 100) and (20, 30) become (10, 100) and (20, 100). A site from 40 to 50, whose
      // nearest earlier start is 20, is thus still found to lie in the first play.
      for (std::size_t i = 1; i < spans.size(); ++i)
        spans[i].second = std::max(spans[i].second, spans[i - 1].second);
    }
  }

  // Finds the first span that starts after the site and looks at the one before it. That span's
  // end is the furthest of all plays starting no later than the site, so if it reaches the site's
  // end, some play holds the whole site. Equal bounds count as inside, and a file without plays
  // gives false.
  bool contain(const AllocationSite& site) const {
    const auto file = spans_.find(site.file);
    if (file == spans_.end()) return false;
    const auto& spans = file->second;
    const auto after = std::upper_bound(
        spans.begin(), spans.end(), site.start,
        [](std::uint32_t start, const auto& span) { return start < span.first; });
    return after != spans.begin() && std::prev(after)->second >= site.end;
  }

 private:
  // Holds (start, furthest end) pairs for each file. After construction the second number need not
  // be the end of the play that has that start.
  std::map<source::FileId, std::vector<std::pair<std::uint32_t, std::uint32_t>>> spans_;
};

// The final heap's parents and updater hosts: a bare mobject that is either is a container or
// an anchor, not a display object.
struct Hosts {
  std::set<ObjectId> parents;
  std::set<ObjectId> updated;
};

// Ids are made canonical here and again in bare_leaf before the lookup; if either side skipped
// this, two ids of one object would not match. The sets come from the events of the whole scene,
// so a child added after the object went on screen still counts.
Hosts hosts_of(const SceneAnalysis& scene) {
  Hosts hosts;
  for (const auto& child : scene_questions::events_of<SceneEffect::AddChild>(scene))
    hosts.parents.insert(scene.final_heap.canonical_id(child.effect->parent));
  for (const auto& updater : scene_questions::events_of<SceneEffect::RegisterUpdater>(scene))
    hosts.updated.insert(scene.final_heap.canonical_id(updater.effect->target));
  return hosts;
}

// True only when the object's single possible kind is the base class and neither its own state nor
// the scene's events tie it to a child or an updater. An object with no state, or one that may
// also be another class, is no leaf.
bool bare_leaf(const SceneAnalysis& scene, const Hosts& hosts, const ObjectId& object) {
  const auto* state = scene.final_heap.get(object);
  if (state == nullptr || !state->kind.is_known() || state->kind.names().size() != 1 ||
      state->kind.names().front() != kMobject || !state->children.empty() ||
      !state->updaters.empty())
    return false;
  const ObjectId canonical = scene.final_heap.canonical_id(object);
  return !hosts.parents.contains(canonical) && !hosts.updated.contains(canonical);
}

}  // namespace

const RuleMetadata& Mlr125::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  const std::vector<std::string> profiles = all_profiles(context.config);
  std::set<AllocationSite> reported;
  const SceneAnalysis& scene = context.scene();
  const Hosts hosts = hosts_of(scene);
  const PlaySpans plays(scene);
  for (const auto& [i, found, add] :
       scene_questions::events_of<SceneEffect::SceneAdd>(scene, true)) {
    const SceneEvent& event = *found;
    if (plays.contain(event.site)) continue;
    bool qualifies = false;
    // One leaf is enough: an add of a circle and a leaf is reported, with the finding on the whole
    // call.
    for (const ObjectId& object : add->objects) {
      if (bare_leaf(scene, hosts, object)) {
        qualifies = true;
        break;
      }
    }
    // The site is marked only by an event that qualifies. If the same site occurs twice and only
    // the second run adds a leaf, the second is still reported.
    if (!qualifies || !reported.insert(event.site).second) continue;
    util::json::Object evidence;
    evidence.insert_or_assign("kind", std::string(kMobject));
    // Both counts are constants because bare_leaf has already required the two lists to be empty.
    evidence.insert_or_assign("children", 0);
    evidence.insert_or_assign("updaters", 0);
    out.push_back(make_diagnostic_explicit(
        kMetadata, context.sources.file(event.site.file), event.site.start, event.site.end,
        Confidence::High,
        "A bare `Mobject()` has no drawable points: adding it to the scene as a display "
        "object shows nothing. If it is a deliberate container or positional anchor, suppress "
        "with `# vesk: ignore[MLR125]`",
        "The base Mobject class carries no geometry the renderers can draw; only subclasses "
        "with points (VMobjects, images) produce pixels. Adding an empty leaf keeps the scene "
        "visually unchanged. Legitimate uses — grouping children or hosting updaters — never "
        "fire this rule.",
        std::move(evidence), profiles, std::nullopt));
  }
  return out;
}

}  // namespace vesk::rules::rendering
