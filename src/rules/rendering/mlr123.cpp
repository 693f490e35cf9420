#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>
#include <set>
#include <utility>

#include "analysis/project_analysis.hpp"
#include "knowledge/profile.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/mesh.hpp"
#include "rules/rendering/queries.hpp"
#include "rules/rendering/rendering.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {
namespace {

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
};

using semantic::heap::AllocationSite;
using semantic::interpreter::SceneEffect;

}  // namespace

const RuleMetadata& Mlr123::metadata() const { return kMetadata; }

std::vector<Diagnostic> Mlr123::check(const RuleContext& context) const {
  std::vector<Diagnostic> out;
  if (context.knowledge_profile == nullptr) return out;
  const auto& profile = *context.knowledge_profile;
  const auto profiles = profiles_with_renderer(context.config, config::Renderer::Cairo);
  if (profiles.empty()) return out;
  // Scenes sharing a method see the same add of the same object: one finding.
  std::set<std::pair<AllocationSite, AllocationSite>> reported;
  std::optional<mesh::ClassMeshKinds> mesh_kinds;  // built at the first kind asked about
  for (const auto& scene : context.analysis.semantics.scenes) {
    const auto& heap = scene.final_heap;
    for (const auto& event : scene.events) {
      const auto* add = std::get_if<SceneEffect::SceneAdd>(&event.effect.value);
      if (add == nullptr || event.certainty != semantic::heap::Presence::Present) continue;
      for (const auto& object : add->objects) {
        const auto canonical = heap.canonical_id(object);
        const auto* state = heap.get(object);
        if (state == nullptr || !state->kind.is_known() || state->kind.names().empty()) continue;
        const auto& kinds = state->kind.names();
        if (!mesh_kinds) mesh_kinds.emplace(profile, context.analysis.index);
        const bool all_mesh = std::all_of(kinds.begin(), kinds.end(), [&](const std::string& k) {
          return (*mesh_kinds)(k) == mesh::MeshKind::Mesh;
        });
        if (!all_mesh || !reported.emplace(event.site, canonical.site).second) continue;
        util::json::Object evidence;
        evidence.insert_or_assign("kinds", util::json::Array(kinds.begin(), kinds.end()));
        evidence.insert_or_assign("unsupported_renderer", "cairo");
        if (kinds.size() == 1) {
          const auto* entry = profile.symbol(kinds.front());
          if (entry != nullptr && entry->renderer && entry->renderer->note) {
            evidence.insert_or_assign("note", *entry->renderer->note);
          }
        }
        std::string message = fmt::format(
            "`{}` is an OpenGL-only mesh, but this run targets the Cairo renderer ({}): the Cairo "
            "camera cannot display it and raises TypeError at the first rendered frame — use an "
            "OpenGL profile (renderer = \"opengl\") for this scene",
            fmt::join(kinds, "` / `"), fmt::join(profiles, ", "));
        out.push_back(make_diagnostic_explicit(
            kMetadata, context.sources.file(event.site.file), event.site.start, event.site.end,
            Confidence::High, std::move(message),
            "Scene.add only diverts Object3D meshes into the meshes list under the OpenGL "
            "renderer, and OpenGLMobject-rooted classes are not Cairo Mobjects: the Cairo "
            "camera's display table (VMobject / PMobject / AbstractImageMobject / Mobject) "
            "matches none of them, so Camera.type_or_raise raises TypeError when the frame is "
            "captured. Render profiles that do not set a renderer target Manim's default Cairo "
            "renderer; declare an OpenGL profile (renderer = \"opengl\") for mesh scenes, or use "
            "the Cairo-capable Surface / ThreeDVMobject instead.",
            std::move(evidence), profiles, std::nullopt));
      }
    }
  }
  return out;
}

}  // namespace vesk::rules::rendering
