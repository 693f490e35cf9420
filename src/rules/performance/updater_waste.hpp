#pragma once

// What the updater-waste rules share: whether one registered updater is provably the only thing
// that makes a wait render every frame, the waits it alone makes dynamic, the proof that a
// callback only applies absolute setters with arguments free of its mobject, and the related
// locations of the plays an updater runs through.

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
