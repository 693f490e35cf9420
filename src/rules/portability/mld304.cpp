/*
 * Reports places where a scene behaves differently under the renderers of one run. It does nothing
 * unless the active profiles name at least two different renderers. For each scene, `Check` first
 * turns recorded divergence events about unfixing objects into findings, then looks in the scene's
 * `construct` for the first access to the moving camera's frame or auto zoom. Both kinds of
 * finding go through one set of reported sites, so a site is reported once per scene check.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "analysis/project_analysis.hpp"
#include "frontend/names/name_walkers.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/symbol_entry.hpp"
#include "python/walkers.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/portability/portability.hpp"
#include "rules/rendering/support.hpp"
#include "rules/scene_questions.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::portability {

static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLD304",
    .title = "Renderer-divergent membership effect reached without a guard in a multi-renderer run",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::Medium,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_each_scene<check_scene, SceneMerge::SpanOnce>,
};

using semantic::heap::AllocationSite;
using semantic::heap::Presence;
using semantic::interpreter::FixedKind;
using semantic::interpreter::FixedMembershipFact;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::SceneEffect;
using semantic::interpreter::SceneEvent;
using semantic::interpreter::SceneKind;

// The one divergence code this rule reports. It has to equal the code the interpreter records for
// unfixing; events with other codes are passed over.
constexpr std::uint8_t kFixedRemovalDivergence = 2;
using knowledge::api::kMovingCameraScene;

constexpr std::string_view kRemovalExplanation =
    "Unfixing a fixed object only unregisters the camera fix under Cairo, but the OpenGL branch "
    "additionally removes the object from the Scene (DESIGN 3.5). Rendering the same scene with "
    "both renderers therefore produces different membership after this call. Follow it with an "
    "explicit Scene.add / Scene.remove to pin the intended state, or guard the call by renderer.";
constexpr std::string_view kCameraExplanation =
    "Under Cairo, `self.camera` on a MovingCameraScene is a MovingCamera whose `frame` is an "
    "animatable mobject (and `auto_zoom` exists); the OpenGL renderer ignores `camera_class` and "
    "installs an OpenGLCamera without that contract (scene.py Scene.__init__, "
    "moving_camera_scene.py). Rendering this scene with both renderers therefore diverges at "
    "this access. Restrict the scene to a Cairo-only profile, or guard the camera-frame path by "
    "renderer.";

std::string_view registry_text(FixedKind kind) {
  return kind == FixedKind::Orientation ? "fixed_orientation" : "fixed_in_frame";
}

// Accepts vectors and sets of strings or views, and copies each text so that the JSON does not
// depend on the source. A set comes out sorted, which keeps the evidence stable.
util::json::Array text_array(const auto& texts) {
  util::json::Array out;
  for (const auto& text : texts) out.emplace_back(std::string(text));
  return out;
}

// Every name a statement binds that could rebind `self`.
bool binds_self(const python::Stmt& statement) {
  std::vector<std::string_view> names;
  const auto collect = [&](const python::Expr* target) {
    // The null test is for `with` items that bind nothing, as in `with open(p):`.
    if (target != nullptr) frontend::names::collect_target_names(*target, names);
  };
  if (const auto* assign = python::node_as<python::Assign>(&statement)) {
    for (const python::Expr* target : assign->targets) collect(target);
  } else if (const auto* aug = python::node_as<python::AugAssign>(&statement)) {
    collect(aug->target);
  } else if (const auto* ann = python::node_as<python::AnnAssign>(&statement)) {
    collect(ann->target);
  } else if (const auto* loop = python::node_as<python::For>(&statement)) {
    collect(loop->target);
  } else if (const auto* with = python::node_as<python::With>(&statement)) {
    for (const python::WithItem* item : with->items) collect(item->optional_vars);
  }
  return std::find(names.begin(), names.end(), "self") != names.end();
}

// The expressions of a statement on the straight-line prefix of a body, in evaluation order;
// none when the statement ends the prefix.
std::optional<std::vector<const python::Expr*>> prefix_expressions(const python::Stmt& statement) {
  std::vector<const python::Expr*> out;
  if (const auto* assign = python::node_as<python::Assign>(&statement)) {
    // Python evaluates the right-hand side before it binds the targets, so an access there comes
    // first.
    out.push_back(assign->value);
    for (const python::Expr* target : assign->targets) out.push_back(target);
  } else if (const auto* aug = python::node_as<python::AugAssign>(&statement)) {
    out = {aug->value, aug->target};
  } else if (const auto* ann = python::node_as<python::AnnAssign>(&statement)) {
    // A bare annotation such as `x: int` adds no expression but does not end the prefix either.
    if (ann->value != nullptr) out = {ann->value, ann->target};
  } else if (const auto* expression = python::node_as<python::ExprStmt>(&statement)) {
    out.push_back(expression->value);
  } else if (statement.kind != python::NodeKind::Import &&
             statement.kind != python::NodeKind::ImportFrom &&
             statement.kind != python::NodeKind::Pass) {
    // Branches, loops, `with` blocks, returns and the like end the prefix. What follows them may
    // run under a renderer check or not at all, so it could not be reported as reached without a
    // guard. None is different from an empty list, which lets the search go on.
    return std::nullopt;
  }
  return out;
}

struct CameraAccess {
  std::string text;
  AllocationSite site;
};

// The first access to the camera frame on the straight-line prefix of the scene's `construct`.
std::optional<CameraAccess> camera_frame_access(const CheckContext& context,
                                                const SceneAnalysis& scene) {
  const auto& classes = context.queries().project_classes();
  if (scene.mro.empty() || classes.empty()) return std::nullopt;
  const frontend::index::ClassInfo* owner = nullptr;
  frontend::ByteRange method;
  // The method resolution order is followed from the front, so the first project class that
  // defines `construct` is the one Python would call. Classes outside the project are not in the
  // map and are stepped over.
  for (const std::string& name : scene.mro) {
    const auto cls = classes.find(name);
    if (cls == classes.end()) continue;
    const auto found = cls->second.methods.find(knowledge::api::kConstructMethod);
    if (found == cls->second.methods.end()) continue;
    owner = &cls->second;
    method = found->second;
    break;
  }
  if (owner == nullptr) return std::nullopt;
  const source::SourceFile& file = context.sources.file(owner->file);
  // A file without a parsed module has no body to search.
  if (!file.module || file.module->module() == nullptr) return std::nullopt;
  const python::FunctionDef* construct = nullptr;
  // The class index holds just the byte range of the method, so its definition is found again by
  // an exact match of both ends. The name is checked afterwards to make sure that the range really
  // belongs to a `construct`.
  util::walk_statements(file.module->module()->body, [&](const python::Stmt& statement) {
    const auto* def = python::node_as<python::FunctionDef>(&statement);
    if (construct == nullptr && def != nullptr && def->start == method.start &&
        def->end == method.end)
      construct = def;
  });
  if (construct == nullptr || construct->name != knowledge::api::kConstructMethod)
    return std::nullopt;
  // If `self` is bound again, `self.camera` may no longer be the scene's camera. One rebinding
  // drops the scene, even if it stands after the access.
  bool rebinds_self = false;
  util::walk_statements(construct->body, [&](const python::Stmt& statement) {
    rebinds_self = rebinds_self || binds_self(statement);
  });
  if (rebinds_self) return std::nullopt;

  for (const python::Stmt* statement : construct->body) {
    const auto expressions = prefix_expressions(*statement);
    // The first statement that ends the prefix ends the search too. With `x = 1`, then an `if`,
    // then `self.camera.frame`, the access is never looked at.
    if (!expressions) return std::nullopt;
    for (const python::Expr* expression : *expressions) {
      std::optional<CameraAccess> match;
      util::walk_expression_same_scope(*expression, [&](const python::Expr& inner) {
        if (match) return;
        const auto parts = frontend::names::dotted_name_parts(inner);
        // Exactly two attributes after `self` are required. In `self.camera.frame.animate` the
        // whole chain has three and fails; the inner `self.camera.frame` matches, and its range
        // becomes the reported site.
        if (!parts || parts->root != "self" || parts->attributes.size() != 2 ||
            parts->attributes[0] != knowledge::api::kSceneCameraAttribute ||
            (parts->attributes[1] != knowledge::api::kCameraFrameAttribute &&
             parts->attributes[1] != knowledge::api::kCameraAutoZoomAttribute))
          return;
        match = CameraAccess{fmt::format("self.camera.{}", parts->attributes[1]),
                             AllocationSite{owner->file, inner.start, inner.end}};
      });
      if (match) return match;
    }
  }
  return std::nullopt;
}

// Cairo gives a MovingCameraScene its moving camera and OpenGL does not, as the profile says.
bool camera_contract_diverges(const frontend::ProjectQueries& queries) {
  // A missing symbol or missing renderer facts answer false, so the camera finding needs the
  // profile to state the difference.
  const auto scene = queries.profile_symbol(kMovingCameraScene);
  return scene && scene->entry->renderer && scene->entry->renderer->cairo == true &&
         scene->entry->renderer->opengl == false;
}

// Collects the findings of one scene: construct it, call `scene`, then call `take` last, since
// that moves the findings out.
class Check {
 public:
  // `renderer_text_` is joined from the member `renderers_`, because the parameter has already
  // been moved from. This works only while `renderers_` is declared before `renderer_text_`, as
  // members are initialised in declaration order.
  Check(const CheckContext& context, std::vector<std::string> renderers)
      : context_(context),
        renderers_(std::move(renderers)),
        renderer_text_(fmt::format("{}", fmt::join(renderers_, ", "))),
        profiles_(rendering::all_profiles(context.config)) {}

  void scene(const SceneAnalysis& scene) {
    const std::vector<std::string>& profiles = profiles_;
    for (const auto& [i, event, divergence] :
         scene_questions::events_of<SceneEffect::RendererDivergence>(scene, true)) {
      // The code is tested before the insertion. In the other order, an event with a code this
      // rule ignores would mark its site as reported and hide a later unfixing event there.
      if (divergence->code != kFixedRemovalDivergence || !reported_.insert(event->site).second)
        continue;
      fixed_removal(scene, *event, *divergence, profiles);
    }
    // The camera test runs whether or not an event was found above, but only for scenes of the
    // moving-camera kind.
    if (scene.kind != SceneKind::MovingCamera ||
        !camera_contract_diverges(context_.queries()))
      return;
    const auto access = camera_frame_access(context_, scene);
    if (!access || !reported_.insert(access->site).second) return;
    util::json::Object evidence;
    evidence.insert_or_assign("attribute", access->text);
    evidence.insert_or_assign("camera", "moving_camera");
    evidence.insert_or_assign("renderers", text_array(renderers_));
    evidence.insert_or_assign("scene", scene.class_name);
    out_.push_back(make_diagnostic_explicit(
        kMetadata, context_.sources.file(access->site.file), access->site.start,
        access->site.end, Confidence::Medium,
        fmt::format("This MovingCameraScene's camera-frame semantics diverge between the "
                    "renderers this run targets ({}); `{}` is reached without a renderer guard",
                    renderer_text_, access->text),
        std::string(kCameraExplanation), std::move(evidence), profiles, std::nullopt));
  }

  std::vector<Diagnostic> take() { return std::move(out_); }

 private:
  // Builds the finding for one unfixing call. The fixed-membership facts at the event's site tell
  // which registries are affected, and earlier facts about the same objects tell where these were
  // fixed.
  void fixed_removal(const SceneAnalysis& scene, const SceneEvent& event,
                     const SceneEffect::RendererDivergence& divergence,
                     const std::vector<std::string>& profiles) {
    // Sets, because one call may unfix several objects: each registry is named once and each
    // registration is cited once.
    std::set<std::string_view> registries;
    std::set<AllocationSite> registrations;
    const auto& facts = scene.fixed_membership;
    for (std::size_t r = 0; r < facts.size(); ++r) {
      const FixedMembershipFact& removal = facts[r];
      if (removal.site != event.site || !removal.removed || !removal.renderer_divergent) continue;
      registries.insert(registry_text(removal.kind));
      // Registrations recorded before the removal: offsets of two files do not compare.
      for (std::size_t g = 0; g < r; ++g) {
        const FixedMembershipFact& added = facts[g];
        // Registrations that are not certain to have happened are left out of the related
        // locations.
        if (!added.removed && added.certainty == Presence::Present &&
            added.object == removal.object)
          registrations.insert(added.site);
      }
    }
    util::json::Object evidence;
    evidence.insert_or_assign("note", divergence.message);
    // When no fact matches the event, the key is left out and the finding is still made.
    if (!registries.empty()) evidence.insert_or_assign("registry", text_array(registries));
    evidence.insert_or_assign("renderers", text_array(renderers_));
    evidence.insert_or_assign("scene", scene.class_name);
    Diagnostic finding = make_diagnostic_explicit(
        kMetadata, context_.sources.file(event.site.file), event.site.start, event.site.end,
        Confidence::Medium,
        fmt::format("This call's scene-membership effect diverges between the renderers this "
                    "run targets ({}) and is reached without a renderer guard",
                    renderer_text_),
        std::string(kRemovalExplanation), std::move(evidence), profiles, std::nullopt);
    for (const AllocationSite& site : registrations) {
      finding.related_locations.push_back(RelatedLocation::from_range(
          context_, site.file, site.start, site.end, "the object was fixed (and auto-added) here"));
    }
    out_.push_back(std::move(finding));
  }

  // Held by reference, so the context has to outlive the `Check`.
  const CheckContext& context_;
  std::vector<std::string> renderers_;
  std::string renderer_text_;
  std::vector<std::string> profiles_;  // every active profile
  // Shared by unfixing calls and camera accesses.
  std::set<AllocationSite> reported_;
  std::vector<Diagnostic> out_;
};

}  // namespace

const RuleMetadata& Mld304::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::set<std::string> renderers;
  for (const auto& profile : context.config.active_profiles)
    renderers.insert(std::string(util::enum_name(profile.renderer)));
  // Counts distinct renderers, not profiles: two Cairo profiles at different frame rates give one
  // name and end here. The set also sorts the names, so the message does not depend on the order
  // of the profiles.
  if (renderers.size() < 2) return {};
  Check check(context, std::vector<std::string>(renderers.begin(), renderers.end()));
  check.scene(context.scene());
  return check.take();
}

}  // namespace vesk::rules::portability
