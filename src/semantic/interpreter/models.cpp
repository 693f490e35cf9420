#include "semantic/interpreter/models.hpp"

#include "semantic/interpreter/exec.hpp"

namespace vesk::semantic::interpreter {

namespace {

Value arguments_only(InterpreterContext& context, const python::Call& call, AbstractState& state) {
  exec::eval_call_arguments(context, call, state);
  return Value::opaque();
}

}  // namespace

namespace inlining {

Value call_project_function(InterpreterContext& context, const python::Call& call,
                            const frontend::names::CallSite*, AbstractState& state) {
  return arguments_only(context, call, state);
}

Value try_inline(InterpreterContext& context, std::string_view, const python::Call& call,
                 const frontend::names::CallSite*, AbstractState& state) {
  return arguments_only(context, call, state);
}

}  // namespace inlining

namespace dispatch {

Value dispatch_method(InterpreterContext& context, const ObjectId&, std::string_view,
                      const python::Call& call, const frontend::names::CallSite*,
                      AbstractState& state) {
  return arguments_only(context, call, state);
}

}  // namespace dispatch

namespace play {

Value model_scene_call(InterpreterContext& context, const knowledge::SymbolEntry&,
                       const python::Call& call, const frontend::names::CallSite*,
                       AbstractState& state) {
  return arguments_only(context, call, state);
}

}  // namespace play

namespace heap_ops {

Value animate_access(InterpreterContext&, const ObjectId&, std::uint32_t, std::uint32_t,
                     AbstractState&) {
  return Value::opaque();
}

Value animate_builder(InterpreterContext& context, const AnimateBuilder&, std::string_view,
                      const python::Call& call, AbstractState& state) {
  return arguments_only(context, call, state);
}

void unknown_mutation(InterpreterContext& context, const std::vector<ObjectId>& objects,
                      bool includes_scene, const AllocationSite& site, AbstractState& state) {
  for (const ObjectId& id : objects) {
    heap::ObjectState* object = state.heap.get_mut(id);
    if (object == nullptr) continue;
    for (auto fact : heap::ObjectState::kNumericFacts) object->*fact = Num::unknown();
    ++object->mutation_count;
    object->target.reset();
    object->has_target = TriState::Maybe;
    object->saved_state = TriState::Maybe;
  }
  if (!includes_scene) {
    if (objects.empty()) return;
    exec::record_event(context, site, {RecordedEffect::UnknownMutation{objects, false}});
    return;
  }
  if (heap::SceneState* scene = state.heap.scene_mut(context.scene_object))
    scene->members_order = TriState::Maybe;
  for (const ObjectId& id : objects) {
    if (heap::ObjectState* object = state.heap.get_mut(id)) object->scene_root = TriState::Maybe;
  }
  exec::record_event(context, site, {RecordedEffect::UnknownMutation{objects, true}});
}

}  // namespace heap_ops

}  // namespace vesk::semantic::interpreter
