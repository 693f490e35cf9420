/*
 * Decides whether one updater registration is the sole reason that a wait renders frame by frame,
 * and whether an expression leaves a parameter alone apart from absolute setter calls. For the
 * first, wait_dynamicizer examines the heap at the wait and gives up at any doubt,
 * is_sole_dynamicizer compares its result with a registration, and dynamicized_waits repeats this
 * over a scene's plays. For the second, uses_only_absolute_setters walks the syntax tree in mutual
 * recursion with call_clean and all_clean. The two halves share no state.
 */
#include "rules/performance/updater_waste.hpp"

#include <algorithm>

#include "knowledge/api_facts.hpp"
#include "python/ast.hpp"
#include "python/walkers.hpp"
#include "rules/context.hpp"
#include "rules/performance/renderer_cost.hpp"
#include "source/source_file.hpp"

namespace vesk::rules::performance::updater_waste {

namespace {

namespace py = python;
using semantic::heap::ObjectId;
using semantic::heap::Presence;
using semantic::heap::TriState;
using semantic::summaries::PlayKind;

// Compares identifiers without regard to scope, so a hit says that the name occurs, not that it
// refers to the updater's mobject.
bool mentions(const py::Expr& expression, std::string_view parameter) {
  bool found = false;
  util::walk_expression(expression, [&](const py::Expr& inner) {
    if (const auto* name = py::node_as<py::Name>(&inner); name != nullptr && name->id == parameter)
      found = true;
  });
  return found;
}

bool all_clean(const py::NodeList<py::Expr>& list, std::string_view parameter) {
  return std::all_of(list.begin(), list.end(), [&](const py::Expr* e) {
    // Null entries in the list pass, and so does an empty list.
    return e == nullptr || uses_only_absolute_setters(*e, parameter);
  });
}

// Separates a call made directly on the parameter from other calls. The direct form has to be
// recognised here, because the bare name would fail as soon as the recursion reached it.
bool call_clean(const py::Call& call, std::string_view parameter) {
  const bool arguments_clean =
      all_clean(call.args, parameter) &&
      std::all_of(call.keywords.begin(), call.keywords.end(), [&](const py::Keyword* k) {
        return uses_only_absolute_setters(*k->value, parameter);
      });
  const auto* callee = py::node_as<py::Attribute>(call.func);
  const auto* receiver = callee != nullptr ? py::node_as<py::Name>(callee->value) : nullptr;
  if (receiver != nullptr && receiver->id == parameter) {
    // A setter on the mobject itself: its arguments must not read the mobject at all.
    const auto free = [&](const py::Expr* e) { return !mentions(*e, parameter); };
    // Both argument tests are needed: a lambda argument that doesn't name the parameter passes the
    // free test but is still refused through arguments_clean.
    return knowledge::api::is_absolute_setter(callee->attr) &&
           std::all_of(call.args.begin(), call.args.end(), free) &&
           std::all_of(call.keywords.begin(), call.keywords.end(),
                       [&](const py::Keyword* k) { return free(k->value); }) &&
           arguments_clean;
  }
  return uses_only_absolute_setters(*call.func, parameter) && arguments_clean;
}

}  // namespace

// Returns none unless the wait is certain and its frames can be put down to updaters alone. A stop
// condition or a possible always_update_mobjects would be a reason of its own, so either ends the
// search at once.
std::optional<WaitDynamicizer> wait_dynamicizer(const SceneAnalysis& scene, const PlayRecord& wait,
                                                const static_wait::ClassSet& per_frame_classes) {
  // A `frozen_frame` given decides alone: false renders every frame whatever updates.
  if (wait.kind != PlayKind::Wait || wait.certainty != Presence::Present ||
      wait.dynamic != TriState::Yes || wait.has_stop_condition || wait.frozen_frame ||
      wait.always_update_mobjects != TriState::No) {
    return std::nullopt;
  }
  WaitDynamicizer out;
  // The scene and updater pointers stored below lead into this snapshot's heap, so they are valid
  // only as long as it is.
  out.snapshot = renderer_cost::snapshot_at_play(scene, wait);
  if (out.snapshot == nullptr) return std::nullopt;
  out.scene = out.snapshot->heap.scene(scene.scene_object);
  if (out.scene == nullptr) return std::nullopt;
  for (const auto& [id, state] : out.snapshot->heap.objects) {
    // Leaves out just the objects certainly not in the scene family; a possible member stays in
    // and can still defeat the proof.
    if (state->scene_family == TriState::No) continue;
    // An unknown class could be a per-frame one, and an updater that went unseen could tick, so
    // either leaves the cause unproven.
    if (!state->kind.is_known() || state->unseen_updaters != TriState::No) return std::nullopt;
    const auto& names = state->kind.names();
    if (std::any_of(names.begin(), names.end(),
                    [&](const std::string& n) { return per_frame_classes.contains(n); })) {
      return std::nullopt;
    }
    for (const auto& updater : state->updaters) {
      // Only an updater certainly not time-based is ignored. One that may be falls through to the
      // test below and ends the search.
      if (updater.time_based == TriState::No) continue;
      // No registration owns an updater that only may tick, or one on a possible member; a
      // second updater leaves none the only one.
      if (updater.time_based != TriState::Yes || state->scene_family != TriState::Yes)
        return std::nullopt;
      // The first ticking updater becomes the candidate. A later one is tolerated only on the same
      // object with an equal callback and signature, in which case the first remains stored.
      if (!out.host) {
        out.host = id;
        out.updater = &updater;
      } else if (*out.host != id || out.updater->callback != updater.callback ||
                 out.updater->signature != updater.signature) {
        return std::nullopt;
      }
    }
  }
  // The host may be empty here. That is no failure: it means no object carries a ticking updater,
  // and leaves the scene's own updaters as candidates.
  return out;
}

// Requires a certain registration that ends in the source, in the same file, no later than the
// wait starts: an end offset of 120 passes for a wait at 120, and 121 fails.
bool is_sole_dynamicizer(const WaitDynamicizer& dynamicizer, const PlayRecord& wait,
                         const UpdaterRegistration& registration) {
  if (registration.certainty != Presence::Present || registration.site.file != wait.site.file ||
      registration.site.end > wait.site.start) {
    return false;
  }
  const auto& scene_updaters = dynamicizer.scene->updaters;
  // A registration without a target belongs to the scene. It must then be the scene's single
  // updater, with no ticking updater on any object.
  if (!registration.target) {
    return !dynamicizer.host && scene_updaters.size() == 1 &&
           *scene_updaters.begin() == registration.updater;
  }
  // The mirror case: the scene has no updaters and the host must be the registered target. The
  // target goes through canonical_id first because the host is a key of the heap's object map.
  return scene_updaters.empty() && dynamicizer.host &&
         dynamicizer.snapshot->heap.canonical_id(*registration.target) == *dynamicizer.host &&
         dynamicizer.updater->callback == registration.updater.callback &&
         dynamicizer.updater->signature == registration.updater.signature &&
         registration.updater.time_based == TriState::Yes;
}

// Repeats the heap walk on each call. To test several registrations against one wait, call
// wait_dynamicizer once and use the other overload.
bool is_sole_dynamicizer(const SceneAnalysis& scene, const PlayRecord& wait,
                         const UpdaterRegistration& registration,
                         const static_wait::ClassSet& per_frame_classes) {
  const auto dynamicizer = wait_dynamicizer(scene, wait, per_frame_classes);
  return dynamicizer && is_sole_dynamicizer(*dynamicizer, wait, registration);
}

std::vector<const PlayRecord*> dynamicized_waits(const SceneAnalysis& scene,
                                                 const UpdaterRegistration& registration,
                                                 const static_wait::ClassSet& per_frame_classes) {
  // Holds pointers into scene.plays, so the scene must outlive the result. Plays that aren't waits
  // need no filter here, since wait_dynamicizer rejects them.
  std::vector<const PlayRecord*> out;
  for (const PlayRecord& play : scene.plays) {
    if (is_sole_dynamicizer(scene, play, registration, per_frame_classes)) out.push_back(&play);
  }
  return out;
}

bool uses_only_absolute_setters(const py::Expr& expression, std::string_view parameter) {
  switch (expression.kind) {
    case py::NodeKind::Constant:
      return true;
    case py::NodeKind::Name:
      // A bare use of the parameter fails, which also fails a plain attribute read on it, as that
      // recurses into its value.
      return py::node_as<py::Name>(&expression)->id != parameter;
    case py::NodeKind::Attribute:
      return uses_only_absolute_setters(*py::node_as<py::Attribute>(&expression)->value, parameter);
    case py::NodeKind::Call:
      return call_clean(*py::node_as<py::Call>(&expression), parameter);
    case py::NodeKind::BoolOp:
      return all_clean(py::node_as<py::BoolOp>(&expression)->values, parameter);
    case py::NodeKind::List:
    case py::NodeKind::Tuple:
      return all_clean(py::node_as<py::Sequence>(&expression)->elts, parameter);
    case py::NodeKind::BinOp: {
      const auto* op = py::node_as<py::BinOp>(&expression);
      return uses_only_absolute_setters(*op->left, parameter) &&
             uses_only_absolute_setters(*op->right, parameter);
    }
    // The index is checked as well as the container, so a lookup that uses the parameter as its
    // key fails.
    case py::NodeKind::Subscript: {
      const auto* sub = py::node_as<py::Subscript>(&expression);
      return uses_only_absolute_setters(*sub->value, parameter) &&
             uses_only_absolute_setters(*sub->slice, parameter);
    }
    case py::NodeKind::UnaryOp:
      return uses_only_absolute_setters(*py::node_as<py::UnaryOp>(&expression)->operand, parameter);
    case py::NodeKind::Starred:
      return uses_only_absolute_setters(*py::node_as<py::Starred>(&expression)->value, parameter);
    case py::NodeKind::IfExp: {
      const auto* e = py::node_as<py::IfExp>(&expression);
      return uses_only_absolute_setters(*e->test, parameter) &&
             uses_only_absolute_setters(*e->body, parameter) &&
             uses_only_absolute_setters(*e->orelse, parameter);
    }
    case py::NodeKind::Lambda:
      // Refused even if the body doesn't name the parameter, which is stricter than the default
      // case.
      return false;
    default:
      // Kinds without a case of their own aren't taken apart: they pass only if the parameter
      // occurs nowhere inside, even as the receiver of an absolute setter.
      return !mentions(expression, parameter);
  }
}

constexpr std::string_view kCoveredPlayMessage = "the updater runs every frame of this play";

std::vector<RelatedLocation> covered_play_locations(
    const FactsContext& context, std::span<const semantic::heap::AllocationSite> plays) {
  return renderer_cost::play_locations(context, plays, kCoveredPlayMessage);
}

}  // namespace vesk::rules::performance::updater_waste
