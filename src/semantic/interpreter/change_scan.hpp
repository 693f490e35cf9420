#pragma once

// The judgement of what running a body may change, read from its syntax and from the bodies it
// may run: one question that every reader asks of what a call the run does not follow may run.

#include <cstdint>
#include <string_view>

#include "frontend/names/call_records.hpp"
#include "python/ast.hpp"
#include "python/implicit_calls.hpp"
#include "semantic/interpreter/state.hpp"

namespace vesk::semantic::interpreter::exec {

// What may run: a def or lambda the run made (`local`), what a call is given to call (`given`,
// as `stated` by the call's record when it has one), or what the running function's own
// evaluation of an expression or of a builtin's call runs that the run does not follow.
struct Runnable {
  const LocalBody* local = nullptr;
  const python::Expr* given = nullptr;
  const frontend::names::CallArgument* stated = nullptr;
  // What evaluating an expression of the running function runs itself, its parts aside.
  const python::Expr* evaluated = nullptr;
  // A builtin the running function calls, by what it runs itself, with the call's record.
  const python::Call* builtin = nullptr;
  const frontend::names::CallSite* record = nullptr;
  // A function or method of the project, by its qualified name, whose run the analysis applies
  // from a summary.
  std::string_view definition = {};
  // What Python runs where the running function uses a value as a construct does (tests it,
  // iterates it, unpacks it, enters it), by the expression that gives it.
  const python::implicit::Use* use = nullptr;
  // A numeric function the running function calls, which writes into nothing it is given and
  // runs the project's code only by converting or iterating what it is given.
  const python::Call* numeric = nullptr;
};

// Whether a builtin that calls what it is given on each element of what it goes through (`map`,
// `filter`, `sorted`, `min`, `max` with a `key`) may call it: not where that is written empty.
bool calls_what_it_is_given(const python::Call& call, std::string_view builtin);

// Whether the call, by its record, is `functools.wraps(f)`: what it gives copies `f`'s name, docs
// and `__dict__` onto the def it decorates (functools.py `update_wrapper`) and changes nothing
// else, where reading a missing attribute runs none of the project's code.
bool copies_def_attributes(const CallableIndex& inputs, const frontend::names::CallSite* record);

// What of an object a question asks about: anything; its updaters (the list and whether they
// are suspended); or anything else (points, style, family, the scene's members and order).
enum class Aspect : std::uint8_t { Any, Updaters, Others };

// Whether running it here may change that aspect of any object or of the scene: false only where
// all the code it may run only reads, or changes other aspects alone. A body of the project is
// judged once per run and aspect, and every later question that reaches it takes that answer.
bool may_change(const InterpreterContext& context, const Runnable& runnable,
                const AbstractState& state, Aspect aspect = Aspect::Any);

}  // namespace vesk::semantic::interpreter::exec
