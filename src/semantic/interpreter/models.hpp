#pragma once

// The call models that expression evaluation routes calls to: project functions and helpers,
// methods of abstract objects, scene methods known to the knowledge profile, and `.animate`
// builders. Until a model is built it evaluates the call's arguments and gives Opaque.

#include <string_view>

#include "frontend/names/call_records.hpp"
#include "knowledge/profile.hpp"
#include "python/ast.hpp"
#include "semantic/interpreter/state.hpp"

namespace vesk::semantic::interpreter {

namespace inlining {
// A call of a project function, class or builtin, found from its call record.
Value call_project_function(InterpreterContext& context, const python::Call& call,
                            const frontend::names::CallSite* record, AbstractState& state);
// A project method reached through `self` or `super()`, by its qualified name.
Value try_inline(InterpreterContext& context, std::string_view callee, const python::Call& call,
                 const frontend::names::CallSite* record, AbstractState& state);
}  // namespace inlining

namespace dispatch {
Value dispatch_method(InterpreterContext& context, const ObjectId& receiver,
                      std::string_view method, const python::Call& call,
                      const frontend::names::CallSite* record, AbstractState& state);
}  // namespace dispatch

namespace play {
// A scene method that the knowledge profile curates.
Value model_scene_call(InterpreterContext& context, const knowledge::SymbolEntry& entry,
                       const python::Call& call, const frontend::names::CallSite* record,
                       AbstractState& state);
}  // namespace play

namespace heap_ops {
// `.animate` read on an object; the range is the whole attribute expression's.
Value animate_access(InterpreterContext& context, const ObjectId& object, std::uint32_t start,
                     std::uint32_t end, AbstractState& state);
// A method chained onto a builder.
Value animate_builder(InterpreterContext& context, const AnimateBuilder& builder,
                      std::string_view method, const python::Call& call, AbstractState& state);
// A call that nobody models received these objects, and possibly the scene.
void unknown_mutation(InterpreterContext& context, const std::vector<ObjectId>& objects,
                      bool includes_scene, const AllocationSite& site, AbstractState& state);
}  // namespace heap_ops

}  // namespace vesk::semantic::interpreter
