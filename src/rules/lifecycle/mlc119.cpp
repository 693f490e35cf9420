#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>

#include "knowledge/api_facts.hpp"
#include "rules/builders.hpp"
#include "rules/context.hpp"
#include "rules/lifecycle/calls.hpp"
#include "rules/lifecycle/lifecycle.hpp"
#include "rules/lifecycle/membership.hpp"
#include "semantic/interpreter/modelled_call.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::lifecycle {
namespace {

// What one scene tells of the `self.replace` calls: what its run saw at the calls it modelled,
// and, at the calls its class statement holds, whether the old mobject is outside the scene
// family.
struct ModelledAt {
  std::size_t call = 0;
  bool known = false;
  bool absent = false;
};
struct AbsentAt {
  std::size_t call = 0;
  bool absent = false;
};
struct Part {
  std::vector<ModelledAt> modelled;
  std::vector<AbsentAt> absent;
};
Part scene_part(const SceneContext& alone);
std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts);

constexpr std::string_view kCapabilities[] = {"qualified-calls", "lifecycle"};
constexpr RuleMetadata kMetadata{
    .id = "MLC119",
    .title = "Scene.replace(old, new) with old definitely not in the scene",
    .required_capabilities = kCapabilities,
    .supersedes = {},
    .implementation_phase = 2,
    .minimum_confidence = Confidence::High,
    .default_severity = Severity::Error,
    .default_enabled = true,
    .status = RuleStatus::Implemented,
    .checks = check_in_parts<Part, scene_part, report>,
};

using knowledge::api::kSceneLifecycleMethods;
using knowledge::api::kSceneReplace;

using frontend::names::ArgumentValue;
using frontend::names::CalleeKind;
using frontend::names::CallSite;
using semantic::heap::TriState;

// `old` is a constructor call of a mobject class.
bool fresh_construction(const FactsContext& context, const CallSite& made) {
  if (made.callee.candidates.empty()) return false;
  std::optional<std::string_view> owner;
  switch (made.callee.kind) {
    case CalleeKind::SelfMethod:
      if (made.enclosing_class) owner = *made.enclosing_class;
      break;
    case CalleeKind::InstanceMethod: owner = made.callee.receiver_class.view(); break;
    case CalleeKind::ModuleAttribute:
    case CalleeKind::Direct: break;
    case CalleeKind::Unresolved: return false;
  }
  if (owner) {
    const frontend::index::ClassInfo* cls = context.queries().project_class(*owner);
    if (cls != nullptr && !cls->ancestors_complete) return false;
  }
  for (const std::string_view candidate : made.callee.candidates) {
    if (context.queries().is_a(candidate, knowledge::ClassCategory::Mobject) !=
        frontend::ClassAnswer::Yes)
      return false;
  }
  return true;
}

// Every object that `old` may be is outside the scene family in the state in force at the
// call in `scene`, the scene whose class statement holds the call, over every path that reaches
// it, and there is at least one such object.
bool all_candidates_absent(const CheckContext& context,
                           const semantic::interpreter::SceneAnalysis& scene, const CallSite& call,
                           const frontend::names::CallArgument& old) {
  const auto classes = old.instance_classes();
  if (classes.empty() || scene.mro_incomplete) return false;
  const std::string_view function = *call.function;
  const frontend::index::ClassInfo* cls = context.queries().class_at(
      scene.class_name, scene.definition_site.file, scene.definition_site.start);
  if (cls == nullptr) return false;
  const auto method = cls->methods.find(function);
  if (method == cls->methods.end()) return false;
  if (call.range.start < method->second.start || call.range.start >= method->second.end)
    return false;
  const auto heap = scene.state_before(call.file, call.range.start);
  if (!heap) return false;
  std::size_t candidates = 0;
  for (auto it = heap->objects.begin(); it != heap->objects.end(); ++it) {
    const auto& object = *it.value();
    bool candidate = !object.kind.is_known();
    if (!candidate) {
      for (const std::string& name : object.kind.names()) {
        if (std::find(classes.begin(), classes.end(), name) != classes.end()) {
          candidate = true;
          ++candidates;
          break;
        }
      }
    }
    if (candidate && object.scene_family != TriState::No) return false;
  }
  return candidates > 0;
}

// A `self.replace` in a lifecycle method of the scene class that holds it.
bool in_lifecycle_method(const CallSite& call) {
  return call.enclosing_class && call.function &&
         std::find(kSceneLifecycleMethods.begin(), kSceneLifecycleMethods.end(), *call.function) !=
             kSceneLifecycleMethods.end();
}

// A call with a first positional argument that is not unpacked.
bool takes_old(const CallSite& call) {
  return !call.has_star_args && call.positional_count != 0 && !call.arguments.empty();
}

bool resolves_to_replace(const CheckContext& context, const CallSite& call) {
  return call.callee.kind == CalleeKind::SelfMethod && context.queries().call_target(call) == kSceneReplace;
}

// What the scene runs saw at the `Scene.replace` calls they modelled, by call index: a call in
// a helper that takes the scene, or in a helper method, names no class its record knows.
struct ModelledReplace {
  bool known = true;   // every run's `replace` is `Scene.replace`
  bool absent = true;  // every run proved the old mobject outside the scene family
};

Part scene_part(const SceneContext& alone) {
  Part out;
  if (!alone.queries().has_profile()) return out;
  const frontend::ProjectQueries& queries = alone.queries();
  const auto& scene = alone.scene();
  for (const auto& replace : scene.scene_replaces) {
    const CallSite* found = semantic::interpreter::modelled_call(queries, replace.site);
    if (found == nullptr) continue;
    out.modelled.push_back(
        {queries.id_of(*found), scene.scene_methods_known, replace.old_in_family == TriState::No});
  }
  const auto& site = scene.definition_site;
  for (const std::uint32_t i : queries.calls_within(site.file, site.start, site.end)) {
    const CallSite& call = queries.calls()[i];
    if (!takes_old(call) || !in_lifecycle_method(call) ||
        *call.enclosing_class != scene.class_name ||
        call.arguments[0].value.kind != ArgumentValue::Kind::NameRef ||
        !resolves_to_replace(alone, call)) {
      continue;
    }
    out.absent.push_back({i, all_candidates_absent(alone, scene, call, call.arguments[0])});
  }
  return out;
}

std::vector<Diagnostic> report(const ReportStepContext& context,
                               std::span<const Part* const> parts) {
  std::vector<Diagnostic> out;
  if (!context.queries().has_profile()) return out;
  const auto& calls = context.queries().calls();
  std::map<std::size_t, ModelledReplace> modelled;
  // One class name may have several scenes: the first whose class statement holds the call
  // answers for it.
  std::map<std::size_t, bool> absent;
  for (const Part* part : parts) {
    for (const ModelledAt& at : part->modelled) {
      ModelledReplace& seen = modelled[at.call];
      seen.known = seen.known && at.known;
      seen.absent = seen.absent && at.absent;
    }
    for (const AbsentAt& at : part->absent) absent.try_emplace(at.call, at.absent);
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const CallSite& call = calls[i];
    if (!takes_old(call)) continue;
    const bool resolved = resolves_to_replace(context, call);
    // Outside the lifecycle methods the scene runs tell what the call is and what it sees.
    const ModelledReplace* run = nullptr;
    if (!resolved || !in_lifecycle_method(call)) {
      const auto found = modelled.find(i);
      if (found != modelled.end() && found->second.known) run = &found->second;
    }
    if (!resolved && run == nullptr) continue;
    const frontend::names::CallArgument& old = call.arguments[0];
    std::string_view proof;
    if (old.value.kind == ArgumentValue::Kind::CallResult) {
      if (old.value.call_site < calls.size() &&
          fresh_construction(context, calls[old.value.call_site])) {
        proof = "fresh-construction";
      }
    } else if (old.value.kind == ArgumentValue::Kind::NameRef) {
      const auto proven = absent.find(i);
      if (resolved && proven != absent.end() && proven->second) {
        proof = "all-candidates-absent";
      } else if (run != nullptr && run->absent) {
        proof = "all-candidates-absent";
      }
    }
    if (proof.empty()) continue;
    const source::SourceFile& file = context.sources.file(call.file);
    util::json::Object evidence;
    // The record keeps its candidates in byte order.
    evidence.insert_or_assign("candidates", candidate_names(call));
    evidence.insert_or_assign("proof", std::string(proof));
    evidence.insert_or_assign("resolved", std::string(kSceneReplace));
    out.push_back(make_diagnostic(
        kMetadata, context, file, old.range.start, old.range.end,
        fmt::format("`{}` is definitely not in the scene family at this point; "
                    "`Scene.replace(old, new)` requires `old` to be present (directly or inside "
                    "a parent) and raises `ValueError` otherwise.",
                    file.slice(old.range.start, old.range.end)),
        "`Scene.replace` swaps `old` for `new` in place, preserving draw order; it validates that "
        "`old` is currently part of the scene family (scene.py `Scene.replace`). Add the mobject "
        "first, or use `Scene.add` if the old object was never shown.",
        std::move(evidence)));
  }
  return out;
}

}  // namespace

const RuleMetadata& Mlc119::metadata() const { return kMetadata; }

}  // namespace vesk::rules::lifecycle
