/*
 * Follows the child additions of a scene in event order and reports an object added to itself or
 * an addition that closes a cycle. check_scene feeds proven additions into a Graph and asks it,
 * before storing a new edge, whether the child already reaches the parent. Events that may change
 * an object's membership remove its edges again, so a cycle is claimed only from edges still known
 * to hold. The event order therefore matters: a query sees just what came before it.
 */
#include <fmt/format.h>

#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC110",
    .title = "Mobject.add(self) or a proven parent cycle",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::Certain,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_each_scene<check_scene, SceneMerge::MessageOnce>,
};

using semantic::heap::AllocationSite;
using semantic::heap::Cardinality;
using semantic::heap::ObjectId;
using semantic::heap::Presence;
using semantic::interpreter::SceneEffect;

// The values index the array of reported sites in check_scene, so a new kind needs a larger array
// there.
enum class Kind { SelfAdd, ParentCycle };

// The proven child edges, kept both ways: a cycle check searches from both of its ends at
// once, so a chain of groups, each built around the one before it, is checked at its fresh
// end rather than walked down to the first.
class Graph {
 public:
  using Ids = std::unordered_set<ObjectId, semantic::heap::ObjectIdHash>;

  // Both maps must change together, since drop and reaches rely on one being the mirror of the
  // other.
  void add(const ObjectId& parent, const ObjectId& child) {
    children_[parent].insert(child);
    parents_[child].insert(parent);
  }

  // Forgets every edge of the object, as parent and as child. Each loop walks a set in one map
  // while erasing from the other, so the set being walked is not modified.
  void drop(const ObjectId& id) {
    if (const auto out = children_.find(id); out != children_.end()) {
      for (const ObjectId& child : out->second) parents_[child].erase(id);
      children_.erase(out);
    }
    if (const auto in = parents_.find(id); in != parents_.end()) {
      for (const ObjectId& parent : in->second) children_[parent].erase(id);
      parents_.erase(in);
    }
  }

  // Whether `target` is reachable from `from` through child edges: one object at a time from
  // each end in turn, until the two searches meet or either runs out.
  bool reaches(const ObjectId& from, const ObjectId& target) const {
    // step looks only at neighbours, so equal ends have to be caught before the search.
    if (from == target) return true;
    Side down{&children_, {from}, {from}};
    Side up{&parents_, {target}, {target}};
    // With edges A to B and B to C, adding A under C asks whether A reaches C. The step down from
    // A puts B in its seen set, then the step up from C finds B there and the answer is true. If
    // either side runs out first, everything on that side has been visited without a meeting, so
    // no path exists.
    while (!down.stack.empty() && !up.stack.empty()) {
      if (down.step(up.seen) || up.step(down.seen)) return true;
    }
    return false;
  }

 private:
  using Edges = std::unordered_map<ObjectId, Ids, semantic::heap::ObjectIdHash>;
  struct Side {
    const Edges* edges;
    std::vector<ObjectId> stack;
    // Holds the start and everything ever pushed, not just what is still on the stack. It keeps an
    // object from being pushed twice, which bounds the search, and it is what the opposite side
    // tests against.
    Ids seen;
    // Takes one object off the stack; true when one of its neighbours is in `other`.
    bool step(const Ids& other) {
      // Taken out before the loop below, which may push onto the stack and reallocate it.
      const ObjectId id = std::move(stack.back());
      stack.pop_back();
      const auto found = edges->find(id);
      if (found == edges->end()) return false;
      for (const ObjectId& next : found->second) {
        if (other.contains(next)) return true;
        if (seen.insert(next).second) stack.push_back(next);
      }
      return false;
    }
  };

  Edges children_;
  Edges parents_;
};

// Both kinds quote the source text of the reported call and record the same evidence keys; they
// differ in message and explanation.
Diagnostic finding(const CheckContext& context, const AllocationSite& site, Kind kind,
                   const std::string& scene) {
  const source::SourceFile& file = context.sources.file(site.file);
  const std::string text(file.slice(site.start, site.end));
  util::json::Object evidence;
  evidence.insert_or_assign("kind", kind == Kind::SelfAdd ? "self-add" : "parent-cycle");
  evidence.insert_or_assign("scene", scene);
  if (kind == Kind::SelfAdd) {
    return make_diagnostic(
        kMetadata, context, file, site.start, site.end,
        fmt::format("`{}` adds a mobject to itself; `Mobject.add` rejects direct self-addition "
                    "with `ValueError` at run time.",
                    text),
        "`Mobject.add` validates its children and raises `ValueError` when a mobject is added as "
        "its own submobject (mobject.py `Mobject.add`, DESIGN §3.4).",
        std::move(evidence));
  }
  return make_diagnostic(
      kMetadata, context, file, site.start, site.end,
      fmt::format("`{}` closes a parent cycle: the child already contains this parent through "
                  "its submobjects, so family traversal recurses forever at render time.",
                  text),
      "Manim expands the mobject family recursively through `submobjects` (mobject.py "
      "`get_family`); a cycle in the parent/child graph makes that traversal (and rendering) "
      "recurse without end (DESIGN §3.4).",
      std::move(evidence));
}

}  // namespace

const RuleMetadata& Mlc110::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  // Each kind keeps its own reported sites, so a cycle reported at a call does not hide a
  // self-add made there.
  std::set<AllocationSite> reported[2];
  const auto report = [&](const AllocationSite& site, Kind kind, const std::string& scene) {
    // The insert fails for a site already reported with this kind, so a call recorded several
    // times in the scene gives one finding.
    if (reported[static_cast<int>(kind)].insert(site).second)
      out.push_back(finding(context, site, kind, scene));
  };
  const auto& scene = context.scene();
  Graph graph;
  for (const auto& event : scene.events) {
    if (const auto* add = std::get_if<SceneEffect::AddChild>(&event.effect.value)) {
      if (add->parent == add->child) {
        report(event.site, Kind::SelfAdd, scene.class_name);
        // Leaves before the graph is touched, so no object ever becomes its own child there.
        continue;
      }
      // An edge is usable as proof only when the addition surely happens and both ids stand for a
      // single object. Other additions are neither checked nor stored.
      if (event.certainty != Presence::Present ||
          add->parent.cardinality != Cardinality::Singleton ||
          add->child.cardinality != Cardinality::Singleton) {
        continue;
      }
      // The question runs from child to parent: the new edge goes from parent to child, so an
      // existing path back is what completes the cycle.
      if (graph.reaches(add->child, add->parent)) {
        report(event.site, Kind::ParentCycle, scene.class_name);
      } else {
        // Reached only when no path leads back, so the stored graph stays free of cycles. The edge
        // that closes one is reported but not kept.
        graph.add(add->parent, add->child);
      }
    } else if (const auto* mutate = std::get_if<SceneEffect::Mutate>(&event.effect.value)) {
      // After a membership change the stored edges of the object may no longer hold. If A
      // contained B and A's membership then changes, adding A to B later must not be reported on
      // the strength of the old edge.
      if (mutate->kind == semantic::summaries::MutationKind::Membership) graph.drop(mutate->object);
    } else if (const auto* unknown =
                   std::get_if<SceneEffect::UnknownMutation>(&event.effect.value)) {
      // An unknown mutation could have altered the children of any object it lists, so all of them
      // lose their edges.
      for (const ObjectId& id : unknown->objects) graph.drop(id);
    }
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
