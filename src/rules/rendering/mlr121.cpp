/*
 * Reports `shift(OUT)` and `set_z(number)` calls inside flat Cairo scenes, where depth changes
 * neither the picture nor the stacking. It runs after the scenes, because the set of flat scene
 * classes comes from their digest. Each call then passes a row of filters, cheapest first: its
 * shape, its enclosing class, its method, the class of its receiver and last its argument. The
 * receiver lookup is built on first need and shared by the calls that follow.
 */
#include <fmt/format.h>

#include <optional>
#include <set>

#include "analysis/project_analysis.hpp"
#include "knowledge/api_facts.hpp"
#include "knowledge/symbol_entry.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/scene_digest.hpp"
#include "rules/rendering/support.hpp"
#include "rules/rendering/rendering.hpp"
#include "rules/rendering/stacking.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::rendering {

static std::vector<Diagnostic> check(const RuleContext& context);
namespace {

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLR121",
    .title = "shift(OUT)/set_z has no effect in a 2D Cairo scene; use set_z_index",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 4,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Warning,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_after_scenes<check>,
};

using frontend::names::ArgumentValue;
using frontend::names::CalleeKind;
using frontend::names::CallSite;
using frontend::names::LiteralValue;

// "shift" or "set_z" for a Manim mobject method of that name, else none.
std::optional<std::string_view> depth_method(const frontend::ProjectQueries& queries,
                                             const CallSite& call) {
  // A resolved target settles the question alone: it is either the mobject `shift` or no depth
  // method at all. The candidates below are consulted only when there is no target.
  if (const auto target = queries.method_target(call)) {
    // Both tests are needed: the prefix keeps out a `shift` from elsewhere, and the short name
    // keeps out other mobject methods.
    if (target->name.starts_with(knowledge::api::kMobjectModulePrefix) &&
        short_name(target->name) == knowledge::api::kShiftMethod) {
      return knowledge::api::kShiftMethod;
    }
    return std::nullopt;
  }
  // set_z is not curated: every candidate must be Manim's own.
  const auto& candidates = call.callee.candidates;
  // An empty list would pass the loop below without a single test and be taken for `set_z`.
  if (candidates.empty()) return std::nullopt;
  // One foreign candidate is enough to refuse. If the receiver may be a Manim class or a project
  // class with its own `set_z`, the result is none.
  for (const std::string_view candidate : candidates) {
    if (!knowledge::api::in_package(candidate) ||
        !knowledge::api::is_member_named(candidate, knowledge::api::kSetZMethod))
      return std::nullopt;
  }
  return knowledge::api::kSetZMethod;
}

// Accepts the direction itself, as a plain name such as `OUT` or as an attribute such as
// `manim.OUT`. Other expressions, `2 * OUT` among them, give false.
bool moves_along_out(const frontend::names::CallArgument& argument,
                     const frontend::names::ModuleNames& names, std::string_view text) {
  if (argument.value.kind == ArgumentValue::Kind::NameRef) {
    return stacking::is_manim_out(names, text);
  }
  if (argument.value.kind == ArgumentValue::Kind::AttributeRef) {
    const auto& targets = argument.value.attribute->resolution.candidates;
    // The attribute must have a single possible target, otherwise it could stand for another
    // value.
    return targets.size() == 1 && targets.front() == knowledge::api::kOut;
  }
  return false;
}

}  // namespace

const RuleMetadata& Mlr121::metadata() const { return kMetadata; }

static std::vector<Diagnostic> check(const RuleContext& context) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const auto profiles = profiles_with_renderer(context.config, config::Renderer::Cairo);
  // Without a Cairo profile the message would not apply, so nothing is examined.
  if (profiles.empty()) return out;
  const auto& flat_scenes = scene_digest(context).flat_scenes;
  if (flat_scenes.empty()) return out;
  std::optional<ClassVectorizations> vectorization;  // built at the first receiver asked about
  for (const CallSite& call : context.queries().calls()) {
    // The shape of the call first: it turns most calls away without a lookup.
    if (call.callee.kind != CalleeKind::InstanceMethod || call.has_star_args ||
        call.has_star_kwargs || call.positional_count != 1 || !call.keyword_names.empty() ||
        call.arguments.empty()) {
      continue;
    }
    // Only calls written inside a class from the flat set count; a call in a free function has no
    // enclosing class and is skipped.
    if (!call.enclosing_class || !flat_scenes.contains(*call.enclosing_class)) continue;
    const auto* names = context.queries().module_names(call.file);
    // The names of the module are needed later to tell whether a plain `OUT` is the one from
    // Manim.
    if (names == nullptr) continue;
    const auto method = depth_method(context.queries(), call);
    if (!method) continue;
    // Built only once a depth call has been found, so a project without one does not pay for it.
    if (!vectorization) vectorization.emplace(context.queries().classes());
    // A receiver whose class cannot be judged is left alone, since the claim about drawing order
    // needs to know what is drawn.
    if ((*vectorization)(call.callee.receiver_class) == Vectorization::Unknown) continue;
    // The shape test above allows one positional argument, no keywords and no empty list, so index
    // 0 exists and is that argument.
    const auto& argument = call.arguments[0];
    const source::SourceFile& file = context.sources.file(call.file);
    // Used twice: to recognise `OUT` by name, and to quote the argument in the message.
    const std::string_view text = file.slice(argument.range.start, argument.range.end);
    // Each method has its own rule for the argument. `shift(OUT)` and `set_z(2)` go on to be
    // reported, while `shift(UP)` and `set_z(depth)` do not, because the first is no depth move
    // and the second has no literal number.
    if (*method == knowledge::api::kShiftMethod) {
      if (!moves_along_out(argument, *names, text)) continue;
    } else if (!argument.literal || (argument.literal->kind != LiteralValue::Kind::Int &&
                                     argument.literal->kind != LiteralValue::Kind::Float)) {
      continue;
    }
    util::json::Object evidence;
    evidence.insert_or_assign("call", *method);
    evidence.insert_or_assign("scene", *call.enclosing_class);
    evidence.insert_or_assign("camera_kind", "standard");
    out.push_back(make_diagnostic_explicit(
        kMetadata, file, call.range.start, call.range.end, Confidence::High,
        fmt::format("`.{}({})` has no visual effect in this 2D Cairo scene: the camera drops the "
                    "z coordinate and the display order sorts by `z_index` — use "
                    "`set_z_index(...)` for stacking order",
                    *method, text),
        "The plain 2D Camera projects points with only their x/y components, and Cairo draws the "
        "family list stable-sorted by z_index. Moving a mobject along OUT (or setting its z "
        "coordinate) changes neither its position on screen nor its stacking, so the intended "
        "overlap fix never happens. set_z_index participates in the display-order sort on "
        "every renderer.",
        std::move(evidence), profiles, std::nullopt));
  }
  return out;
}

}  // namespace vesk::rules::rendering
