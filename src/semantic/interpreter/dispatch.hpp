#pragma once

// Method calls on abstract objects: which model applies (a project method's summary, a method
// the knowledge profile knows, the point-building methods, or an opaque call), the models of the
// profile's mobject methods, and the helpers other models share: literal arguments, the family
// of an object, style facts over a family and the updater fact of a registration.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "frontend/names/call_records.hpp"
#include "knowledge/profile.hpp"
#include "python/ast.hpp"
#include "semantic/interpreter/state.hpp"

namespace vesk::semantic::interpreter::dispatch {

// `receiver.method(...)` on an object.
Value dispatch_method(InterpreterContext& context, const ObjectId& receiver,
                      std::string_view method, const python::Call& call,
                      const frontend::names::CallSite* record, AbstractState& state);
// A method resolved to the profile symbol `qualified` with its entry.
Value mobject_method(InterpreterContext& context, const ObjectId& receiver,
                     std::string_view qualified, const knowledge::SymbolEntry& entry,
                     const python::Call& call, AbstractState& state);

// An int or float constant under any number of unary minus signs, as a `Num`: an int stays an
// exact int (`python::signed_int_constant_value`), a float an exact float.
std::optional<Num> signed_constant_num(const python::Expr& expression);
// The number passed under `keyword` or at `position`. None when the call passes nothing there;
// Unknown when it passes something that is not a literal number, or may pass something there.
std::optional<Num> literal_argument(const python::Call& call, std::string_view keyword,
                                    std::size_t position);

// The object and its possible descendants, canonical, root first, depth first with the last
// child first; each once.
std::vector<ObjectId> family_closure(const AbstractState& state, const ObjectId& root);
// The union of the families of `roots`, each object once, root by root as above.
std::vector<ObjectId> family_closure(const AbstractState& state,
                                     std::span<const ObjectId> roots);
// Style fact `index`: 0 fill opacity, 1 stroke opacity, 2 stroke width, 3 z-index.
void set_style_fact(AbstractState& state, const ObjectId& object, int index, const Num& value,
                    bool family, Presence certainty);
// Fill opacity, stroke opacity and stroke width of the whole family become Unknown.
void forget_family_style(AbstractState& state, const ObjectId& object);
// The same of the object alone.
void forget_style(AbstractState& state, const ObjectId& object);
// Every numeric fact, from source to destination.
void copy_numeric_facts(heap::ObjectState& destination, const heap::ObjectState& source);
// The fact of an updater registration; `parameters` absent when the callback is unknown.
UpdaterFact updater_fact(const CallbackRef& callback,
                         const std::optional<std::vector<Parameter>>& parameters, bool scene_level);

}  // namespace vesk::semantic::interpreter::dispatch
