/*
 * Reports mesh objects that only OpenGL can show when they are added to a scene while an active
 * profile uses the Cairo renderer. The work has two steps: each scene yields its own list of
 * findings, keyed by the site of the add and the canonical site of the object, and a later step
 * joins the lists. Both steps filter on that same key, the first against repeats within a scene
 * and the second against repeats between scenes.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "analysis/project_analysis.hpp"
#include "knowledge/symbol_entry.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/mesh.hpp"
#include "rules/rendering/support.hpp"
#include "rules/rendering/rendering.hpp"
#include "rules/scene_questions.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {
namespace {

using semantic::heap::AllocationSite;
using semantic::interpreter::SceneEffect;

// A finding of one scene with the add and the object it is about: scenes sharing a method see
// the same add of the same object, which is reported once.
struct MeshAdd {
  AllocationSite add;
  // The site of the object's canonical id in the final heap, which can differ from the id the add
  // itself lists.
  AllocationSite object;
  Diagnostic finding;
};
using Part = std::vector<MeshAdd>;
// Declared ahead because kMetadata takes both functions as template arguments, while scene_part in
// turn needs kMetadata for its diagnostics.
Part scene_part(const SceneContext& alone);
std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts);

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLR123",
    .title = "OpenGL-only mesh mobject is added to a scene under a Cairo-target profile",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_in_parts<Part, scene_part, report>,
};

Part scene_part(const SceneContext& alone) {
  Part out;
  if (!alone.queries().has_profile()) return out;
  // These names decide whether the rule applies and are also shown in the finding. With Cairo
  // profiles `a` and `b` and an OpenGL profile `c`, the message lists `a, b`.
  const auto profiles = profiles_with_renderer(alone.config, config::Renderer::Cairo);
  if (profiles.empty()) return out;
  std::set<std::pair<AllocationSite, AllocationSite>> reported;
  // Few kinds recur over a scene's adds; the heap owns the names while the part is taken.
  std::unordered_map<std::string_view, mesh::MeshKind> mesh_kinds;
  // Asks about a kind name once: try_emplace adds a default entry and `fresh` tells whether it is
  // new, so the query runs only then. The qualified call reaches the namespace's function, not
  // this lambda of the same name.
  const auto mesh_kind = [&](std::string_view kind) {
    const auto [at, fresh] = mesh_kinds.try_emplace(kind);
    if (fresh) at->second = mesh::mesh_kind(alone.queries(), kind);
    return at->second;
  };
  const auto& scene = alone.scene();
  const auto& heap = scene.final_heap;
  for (const auto& [i, found, add] :
       scene_questions::events_of<SceneEffect::SceneAdd>(scene, true)) {
    const auto& event = *found;
    for (const auto& object : add->objects) {
      // Two ids with one canonical id give the same key, so an object listed under both is
      // reported once for an add.
      const auto canonical = heap.canonical_id(object);
      const auto* state = heap.get(object);
      // An object with no state or no known kind proves nothing. The test for empty names is
      // needed because all_of over no names is true and would count as a mesh.
      if (state == nullptr || !state->kind.is_known() || state->kind.names().empty()) continue;
      const auto& kinds = state->kind.names();
      // Every possible kind must be a mesh. An object that may be a mesh or some other class is
      // left alone.
      const bool all_mesh = std::all_of(kinds.begin(), kinds.end(), [&](const std::string& k) {
        return mesh_kind(k) == mesh::MeshKind::Mesh;
      });
      // The key is stored only for an object that passed the mesh test, as `||` stops before the
      // emplace otherwise.
      if (!all_mesh || !reported.emplace(event.site, canonical.site).second) continue;
      util::json::Object evidence;
      evidence.insert_or_assign("kinds", util::json::Array(kinds.begin(), kinds.end()));
      evidence.insert_or_assign("unsupported_renderer", "cairo");
      // With two possible kinds there is no single symbol whose note would surely hold for the
      // object.
      if (kinds.size() == 1) {
        const auto symbol = alone.queries().profile_symbol(kinds.front());
        if (symbol && symbol->entry->renderer && symbol->entry->renderer->note) {
          evidence.insert_or_assign("note", *symbol->entry->renderer->note);
        }
      }
      // The separator closes one pair of backticks and opens the next, so kinds `A` and `B` read
      // as `A` / `B`.
      std::string message = fmt::format(
          "`{}` is an OpenGL-only mesh, but this run targets the Cairo renderer ({}): the Cairo "
          "camera cannot display it and raises TypeError at the first rendered frame — use an "
          "OpenGL profile (renderer = \"opengl\") for this scene",
          fmt::join(kinds, "` / `"), fmt::join(profiles, ", "));
      out.push_back(MeshAdd{
          event.site, canonical.site,
          make_diagnostic_explicit(
              kMetadata, alone.sources.file(event.site.file), event.site.start, event.site.end,
              Confidence::High, std::move(message),
              "Scene.add only diverts Object3D meshes into the meshes list under the OpenGL "
              "renderer, and OpenGLMobject-rooted classes are not Cairo Mobjects: the Cairo "
              "camera's display table (VMobject / PMobject / AbstractImageMobject / Mobject) "
              "matches none of them, so Camera.type_or_raise raises TypeError when the frame is "
              "captured. Render profiles that do not set a renderer target Manim's default Cairo "
              "renderer; declare an OpenGL profile (renderer = \"opengl\") for mesh scenes, or "
              "use the Cairo-capable Surface / ThreeDVMobject instead.",
              std::move(evidence), profiles, std::nullopt)});
    }
  }
  return out;
}

// Keeps the first finding for each key, in the order of the parts. If two parts both hold (s1, o1)
// and the second also holds (s1, o2), two findings come out. The parts are const, so findings are
// copied, and each pointer must be non-null.
std::vector<Diagnostic> report(const ReportStepContext&, std::span<const Part* const> parts) {
  std::vector<Diagnostic> out;
  std::set<std::pair<AllocationSite, AllocationSite>> reported;
  for (const Part* part : parts) {
    for (const MeshAdd& found : *part) {
      if (reported.emplace(found.add, found.object).second) out.push_back(found.finding);
    }
  }
  return out;
}

}  // namespace

const RuleMetadata& Mlr123::metadata() const { return kMetadata; }

}  // namespace vesk::rules::rendering
