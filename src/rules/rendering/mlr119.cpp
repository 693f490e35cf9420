/*
 * Reports scene classes that name MovingCameraScene as a direct base while a profile targets the
 * OpenGL renderer. The tests go from the run to the class: the knowledge entry must flag OpenGL as
 * unsupported, some profile must use it, and the scene must have been interpreted as a
 * moving-camera scene. Only then is the class looked up and its bases compared one by one. The
 * diagnostic sits on the base in the class header and names the OpenGL profiles.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "analysis/project_analysis.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/symbol_entry.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/rendering/support.hpp"
#include "rules/rendering/renderer.hpp"
#include "rules/rendering/rendering.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr std::string_view kSupersedes[] = {"MLR107"};
constexpr RuleMetadata kMetadata{
    .id = "MLR119",
    .title = "MovingCameraScene is incompatible with the OpenGL renderer this run targets",
    .required_capabilities = kCapabilities,
    .supersedes = kSupersedes,
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_each_scene<check_scene, SceneMerge::Every>,
};

using knowledge::api::kMovingCameraScene;

}  // namespace

const RuleMetadata& Mlr119::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  const auto scene_class = context.queries().profile_symbol(kMovingCameraScene);
  // Without an entry for the class in the knowledge profile, there is no statement about its
  // renderers to rely on.
  if (!scene_class) return out;
  const auto flagged = renderer::unsupported_renderers(*scene_class->entry);
  // The knowledge entry decides whether OpenGL is a problem. If it does not flag that renderer,
  // the rule stays silent with no change here.
  if (std::find(flagged.begin(), flagged.end(), config::Renderer::Opengl) == flagged.end()) {
    return out;
  }
  // Holds only the OpenGL profiles, so in a run that mixes renderers the Cairo profiles are not
  // blamed.
  const auto profiles = profiles_with_renderer(context.config, config::Renderer::Opengl);
  if (profiles.empty()) return out;
  const auto& scene = context.scene();
  if (scene.kind != semantic::interpreter::SceneKind::MovingCamera) return out;
  // Looked up by name together with the definition site, so two project classes with the same name
  // are not mixed up.
  const frontend::index::ClassInfo* cls = context.queries().class_at(
      scene.class_name, scene.definition_site.file, scene.definition_site.start);
  if (cls == nullptr) return out;
  const auto& info = *cls;
  // Only a direct base: a class deriving through another project class is reported at that
  // class's base.
  for (std::size_t p = 0; p < info.bases.size() && p < info.base_ranges.size(); ++p) {
    // The text of an unresolved base is not proof of which class it means, so it is skipped even
    // if it reads the same.
    if (!info.bases[p].is_resolved() || info.bases[p].text != kMovingCameraScene) continue;
    util::json::Object evidence;
    evidence.insert_or_assign("scene", scene.class_name);
    evidence.insert_or_assign("base", kMovingCameraScene);
    evidence.insert_or_assign("camera_kind", "moving-camera");
    out.push_back(make_diagnostic_explicit(
        kMetadata, context.sources.file(info.file), info.base_ranges[p].start,
        info.base_ranges[p].end, Confidence::High,
        fmt::format("`{}` subclasses MovingCameraScene, but this run targets the OpenGL "
                    "renderer ({}): the animatable `self.camera.frame` contract only exists "
                    "under Cairo — use a Cairo-only profile for this scene",
                    info.name, fmt::join(profiles, ", ")),
        "Under OpenGL, Scene builds OpenGLRenderer() and ignores the camera_class "
        "MovingCameraScene configures, so self.camera is an OpenGLCamera without a `.frame` "
        "mobject. Every frame access — including MovingCameraScene.get_moving_mobjects itself "
        "— raises AttributeError. Render this scene with a Cairo profile, or drop the "
        "MovingCameraScene base for OpenGL runs.",
        std::move(evidence), profiles, std::nullopt));
  }
  return out;
}

}  // namespace vesk::rules::rendering
