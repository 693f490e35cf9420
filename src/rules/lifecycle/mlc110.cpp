#include <fmt/format.h>

#include <map>
#include <set>

#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {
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
    .scene_by_scene = SceneByScene::MessageOnce,
};

using semantic::heap::AllocationSite;
using semantic::heap::Cardinality;
using semantic::heap::ObjectId;
using semantic::heap::Presence;
using semantic::interpreter::SceneEffect;
using Graph = std::map<ObjectId, std::set<ObjectId>>;

enum class Kind { SelfAdd, ParentCycle };

// Whether `target` is reachable from `from` through the graph's child edges.
bool reaches(const Graph& graph, const ObjectId& from, const ObjectId& target) {
  std::set<ObjectId> visited;
  std::vector<ObjectId> stack{from};
  while (!stack.empty()) {
    const ObjectId id = std::move(stack.back());
    stack.pop_back();
    if (id == target) return true;
    if (!visited.insert(id).second) continue;
    if (const auto it = graph.find(id); it != graph.end()) {
      for (auto child = it->second.rbegin(); child != it->second.rend(); ++child)
        stack.push_back(*child);
    }
  }
  return false;
}

void drop(Graph& graph, const ObjectId& id) {
  graph.erase(id);
  for (auto& [parent, children] : graph) children.erase(id);
}

Diagnostic finding(const RuleContext& context, const AllocationSite& site, Kind kind,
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

std::vector<Diagnostic> Mlc110::check(const RuleContext& context) const {
  std::vector<Diagnostic> out;
  // Each kind keeps its own reported sites, so a cycle reported at a call does not hide a
  // self-add that another scene makes there.
  std::set<AllocationSite> reported[2];
  const auto report = [&](const AllocationSite& site, Kind kind, const std::string& scene) {
    if (reported[static_cast<int>(kind)].insert(site).second)
      out.push_back(finding(context, site, kind, scene));
  };
  for (const auto& scene : context.scenes()) {
    Graph graph;
    for (const auto& event : scene.events) {
      if (const auto* add = std::get_if<SceneEffect::AddChild>(&event.effect.value)) {
        if (add->parent == add->child) {
          report(event.site, Kind::SelfAdd, scene.class_name);
          continue;
        }
        if (event.certainty != Presence::Present ||
            add->parent.cardinality != Cardinality::Singleton ||
            add->child.cardinality != Cardinality::Singleton) {
          continue;
        }
        if (reaches(graph, add->child, add->parent)) {
          report(event.site, Kind::ParentCycle, scene.class_name);
        } else {
          graph[add->parent].insert(add->child);
        }
      } else if (const auto* mutate = std::get_if<SceneEffect::Mutate>(&event.effect.value)) {
        if (mutate->kind == semantic::summaries::MutationKind::Membership)
          drop(graph, mutate->object);
      } else if (const auto* unknown =
                     std::get_if<SceneEffect::UnknownMutation>(&event.effect.value)) {
        for (const ObjectId& id : unknown->objects) drop(graph, id);
      }
    }
  }
  return out;
}

}  // namespace vesk::rules::lifecycle
