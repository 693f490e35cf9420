#pragma once

// One scene class interpreted as Manim runs it: its lifecycle methods in order on one carried
// state, packed into the class's scene analysis with its event log.

#include <vector>

#include "semantic/interpreter/state.hpp"

namespace vesk::frontend::index {
struct ClassInfo;
}

namespace vesk::semantic::interpreter {

// The lifecycle methods that the class or a project base defines, run on one state; never
// fails. A class whose MRO does not linearize runs alone. A shadowed class statement runs with
// its own methods (`own`, its entry of `dependency::shadowed_class_methods`) and its own bases.
// `shortcuts` is a test's (`InterpreterContext::family_shortcuts`).
SceneAnalysis analyze_scene_class(const CallableIndex& inputs,
                                  const frontend::index::ClassInfo& scene_class,
                                  const dependency::ShadowedClassMethods* own = nullptr,
                                  FamilyShortcuts* shortcuts = nullptr);

// The rule-facing log of the recorded events, in their order.
std::vector<SceneEvent> scene_events(const std::vector<RecordedEvent>& events,
                                     const ObjectId& scene_object);

// The camera family of a class from its profile bases.
SceneKind scene_kind(const CallableIndex& inputs, const frontend::index::ClassInfo& scene_class);

}  // namespace vesk::semantic::interpreter
