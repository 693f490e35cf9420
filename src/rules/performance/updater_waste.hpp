#pragma once

// What the updater-waste rules share: whether one registered updater is provably the only thing
// that makes a wait render every frame, the waits it alone makes dynamic, the proof that a
// callback only applies absolute setters with arguments free of its mobject, and the related
// locations of the plays an updater runs through.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostic.hpp"
#include "rules/performance/static_wait.hpp"
#include "semantic/interpreter/state.hpp"

namespace vesk::python {
struct Expr;
}
namespace vesk::rules {
struct FactsContext;
}

namespace vesk::rules::performance::updater_waste {

using semantic::interpreter::PlayRecord;
using semantic::interpreter::SceneAnalysis;
using semantic::interpreter::UpdaterRegistration;

bool is_sole_dynamicizer(const SceneAnalysis& scene, const PlayRecord& wait,
                         const UpdaterRegistration& registration,
                         const static_wait::ClassSet& per_frame_classes);

// The part of that test that does not depend on the registration, taken once a wait: the wait
// renders dynamically of itself on no path, and no family object is of unknown or per-frame
// class or may carry updaters no record holds. Then every possibly time-based updater of the
// family is one certainly time-based updater on one certain member (`host`, with `updater`'s
// callback and signature), or there is none and the scene's own updaters decide. None when no
// registration can be the only reason.
struct WaitDynamicizer {
  const semantic::interpreter::StateSnapshot* snapshot = nullptr;
  const semantic::heap::SceneState* scene = nullptr;
  std::optional<semantic::heap::ObjectId> host;
  const semantic::summaries::UpdaterFact* updater = nullptr;  // set with `host`
};
std::optional<WaitDynamicizer> wait_dynamicizer(const SceneAnalysis& scene, const PlayRecord& wait,
                                                const static_wait::ClassSet& per_frame_classes);
// Whether the registration is the only reason for the wait `dynamicizer` was taken at.
bool is_sole_dynamicizer(const WaitDynamicizer& dynamicizer, const PlayRecord& wait,
                         const UpdaterRegistration& registration);
std::vector<const PlayRecord*> dynamicized_waits(const SceneAnalysis& scene,
                                                 const UpdaterRegistration& registration,
                                                 const static_wait::ClassSet& per_frame_classes);

// Whether the expression leaves `parameter` alone except as the receiver of absolute setters
// whose arguments never mention it.
bool uses_only_absolute_setters(const python::Expr& expression, std::string_view parameter);

// "the updater runs every frame of this play", at each play's call (`plays` the calls' sites).
std::vector<RelatedLocation> covered_play_locations(
    const FactsContext& context, std::span<const semantic::heap::AllocationSite> plays);

}  // namespace vesk::rules::performance::updater_waste
