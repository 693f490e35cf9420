/*
 * Answers plays, waits, animation constructors and `.animate` chains without working out their
 * effect: those that take a call pass it with the context and state to one shared helper, and the
 * result is an opaque value in each case.
 */
#include "semantic/interpreter/models.hpp"

#include "semantic/interpreter/exec.hpp"

namespace vesk::semantic::interpreter {

namespace {

// The arguments are still evaluated because they may hold calls that change `state`; their values
// are dropped, so the result carries nothing about them.
Value arguments_only(InterpreterContext& context, const python::Call& call, AbstractState& state) {
  exec::eval_call_arguments(context, call, state);
  return Value::opaque();
}

}  // namespace

namespace play {

Value model_play(InterpreterContext& context, AbstractState& state, const python::Call& call,
                 const frontend::names::CallSite*) {
  return arguments_only(context, call, state);
}

Value model_wait(InterpreterContext& context, AbstractState& state, const python::Call& call,
                 const frontend::names::CallSite*) {
  return arguments_only(context, call, state);
}

}  // namespace play

Value construct_animation(InterpreterContext& context, const KindSet&, std::string_view,
                          const AnimationClassFacts&, const python::Call& call,
                          const frontend::names::CallSite*, AbstractState& state) {
  return arguments_only(context, call, state);
}

namespace heap_ops {

Value animate_access(InterpreterContext&, const ObjectId&, std::uint32_t, std::uint32_t,
                     AbstractState&) {
  // Reading the attribute has no arguments to evaluate, so `state` stays as it was.
  return Value::opaque();
}

Value animate_builder(InterpreterContext& context, const AnimateBuilder&, std::string_view,
                      const python::Call& call, AbstractState& state) {
  return arguments_only(context, call, state);
}

}  // namespace heap_ops

}  // namespace vesk::semantic::interpreter
