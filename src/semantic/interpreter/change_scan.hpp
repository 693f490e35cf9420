#pragma once

// The judgement of what running a body may change, read from its syntax and from the bodies it
// may run: one question that every reader asks of what a call the run does not follow may run.

#include <cstdint>
#include <string_view>
#include <variant>

#include "frontend/names/call_records.hpp"
#include "python/ast.hpp"
#include "python/implicit_calls.hpp"
#include "semantic/interpreter/state.hpp"

namespace vesk::semantic::interpreter::exec {

// What may run, as the reader asks of it.
namespace runnable {
// A def or lambda the run made.
struct Local {
  const LocalBody& body;
};
// What a call is given to call, as `stated` by the call's record when it has one.
struct Given {
  const python::Expr& expression;
  const frontend::names::CallArgument* stated = nullptr;
};
// What evaluating an expression of the running function runs itself, its parts aside.
struct Evaluated {
  const python::Expr& expression;
};
// A builtin the running function calls, by what it runs itself, with the call's record.
struct Builtin {
  const python::Call& call;
  const frontend::names::CallSite* record = nullptr;
};
// A function or method of the project, by its qualified name, whose run the analysis applies
// from a summary.
struct Definition {
  std::string_view qualified;
  // Applied as a decorator to a def the reader judges beside it: a call of its first parameter
  // is a call of that def.
  bool decorating = false;
};
// What Python runs where the running function uses a value as a construct does (tests it,
// iterates it, unpacks it, enters it), by the expression that gives it.
struct Use {
  const python::implicit::Use& use;
};
// A numeric function the running function calls, which writes into nothing it is given and
// runs the project's code only by converting or iterating what it is given.
struct Numeric {
  const python::Call& call;
};
}  // namespace runnable

using Runnable = std::variant<runnable::Local, runnable::Given, runnable::Evaluated,
                              runnable::Builtin, runnable::Definition, runnable::Use,
                              runnable::Numeric>;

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
// judged once per worker thread and aspect, and every later question that reaches it takes that
// answer where the scene's renders load what the answer asked about as before.
bool may_change(const InterpreterContext& context, const Runnable& runnable,
                const AbstractState& state, Aspect aspect = Aspect::Any);

}  // namespace vesk::semantic::interpreter::exec
