/*
 * Reports a scene class whose own `__init__` provably never reaches the base constructor.
 * `check_scene` starts from the interpreter's record of super calls, then searches the method's
 * text and its calls for routes that record may not cover. Every doubt on the way returns an empty
 * list, so a diagnostic is built only once all the exits are passed. A scene yields at most one,
 * spanning its `__init__`.
 */
#include <fmt/format.h>

#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {

// Declared ahead because `kMetadata` takes this function as a template argument, while its body in
// turn reads `kMetadata`.
static std::vector<Diagnostic> check_scene(const SceneContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC128",
    .title = "Scene subclass __init__ never calls super().__init__()",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_each_scene<check_scene, SceneMerge::Every>,
};

// A call in the method to another method of the class may initialise the scene in its place.
bool delegates_to_project_method(const CheckContext& context, source::FileId file,
                                 frontend::ByteRange method) {
  for (const auto& call : context.queries().calls()) {
    // Byte offsets are meaningful only within one file, so the file is compared too. Containment
    // also takes in calls from functions nested inside the method.
    if (call.file != file || call.range.start < method.start || call.range.end > method.end)
      continue;
    if (call.callee.kind != frontend::names::CalleeKind::SelfMethod) continue;
    for (const std::string_view candidate : call.callee.candidates) {
      // One candidate defined in the project is enough. A self call that resolves to no project
      // function does not count as delegation.
      if (context.queries().is_project_function(candidate)) return true;
    }
  }
  return false;
}

}  // namespace

const RuleMetadata& Mlc128::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check_scene(const SceneContext& context) {
  std::vector<Diagnostic> out;
  const auto& scene = context.scene();
  if (scene.mro_incomplete) return out;
  const auto marker = scene.super_calls.find("__init__");
  // A missing entry means nothing is known about the call, and any state other than `kNo` leaves a
  // path that may make it. Only `kNo` supports the message's "on every path".
  if (marker == scene.super_calls.end() ||
      marker->second != semantic::interpreter::AbstractState::kNo)
    return out;
  // The definition site is passed along with the name, because two classes may share a name.
  const frontend::index::ClassInfo* cls = context.queries().class_at(
      scene.class_name, scene.definition_site.file, scene.definition_site.start);
  if (cls == nullptr) return out;
  const auto init = cls->methods.find("__init__");
  // A class that merely inherits `__init__` has no method of its own to report.
  if (init == cls->methods.end()) return out;
  const source::SourceFile& file = context.sources.file(cls->file);
  // Initialisation the interpreter does not follow: `super(...)`, `Base.__init__(self)`.
  const std::string_view text = file.slice(init->second.start, init->second.end);
  // This is a plain text search, so `super` inside a comment or string also keeps the rule quiet.
  if (text.find("super") != std::string_view::npos ||
      text.find(".__init__(") != std::string_view::npos)
    return out;
  if (delegates_to_project_method(context, cls->file, init->second)) return out;
  util::json::Object evidence;
  evidence.insert_or_assign("super_init", "absent-on-all-paths");
  util::json::Array order;
  for (const std::string& name : scene.mro) order.emplace_back(name);
  evidence.insert_or_assign("mro", std::move(order));
  out.push_back(make_diagnostic(
      kMetadata, context, file, init->second.start, init->second.end,
      fmt::format("`{}.__init__` never calls `super().__init__()`: the Scene base constructor "
                  "(renderer, camera, "
                  "file writer setup) is skipped on every path and rendering fails. Add "
                  "`super().__init__(**kwargs)` first.",
                  cls->name),
      "`Scene.render` relies on state prepared by `Scene.__init__` (renderer, camera, file "
      "writer; DESIGN §3.1). A "
      "subclass `__init__` that never reaches the base constructor leaves that state missing, "
      "and the scene fails as "
      "soon as it renders.",
      std::move(evidence)));
  return out;
}

}  // namespace vesk::rules::lifecycle
