#pragma once

// Abstract execution of function bodies: recording, expressions, statements and assignment,
// the join of two states, and the bounded fixed point over a body's control-flow graph.
// Nothing here fails on odd input: what is not modelled evaluates its parts and gives Opaque.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "frontend/cfg.hpp"
#include "frontend/names/call_records.hpp"
#include "python/ast.hpp"
#include "python/implicit_calls.hpp"
#include "semantic/interpreter/state.hpp"

namespace vesk::semantic::interpreter::exec {

// The certainty of an effect recorded at the context's position: the override when set, else
// Maybe in a conditional construct or a comprehension, else Present.
Presence event_certainty(const InterpreterContext& context);
// The cardinality of an object allocated at the position.
heap::Cardinality fresh_cardinality(const ExecutionPosition& position);
// The site of a node in the file being run.
AllocationSite site_of(const InterpreterContext& context, const python::Node& node);

// Appends an event with the position's loop flags and certainty while recording is on.
void record_event(InterpreterContext& context, const AllocationSite& site, RecordedEffect effect);
// The same for an effect that only may happen wherever it runs (a possible child): Maybe.
void record_possible_event(InterpreterContext& context, const AllocationSite& site,
                           RecordedEffect effect);
// Appends the snapshot taken when a function starts, while snapshots are on.
void record_snapshot(InterpreterContext& context, const AbstractState& state);
// The locals, then the self attributes ("self." and the name), that hold an object, with the
// object's canonical identity.
BoundObjects snapshot_names(const AbstractState& state);
// The same map built as a change of `previous`, with which it shares every entry that stayed.
BoundObjects snapshot_names(const AbstractState& state, const BoundObjects& previous);
// The names of the next snapshot of the running function, built as a change of that function's
// last snapshot, so a caller's names after a helper's snapshots change only by what the call
// bound.
BoundObjects recorded_snapshot_names(InterpreterContext& context, const AbstractState& state);

// The state where two reached paths meet.
AbstractState join_states(const AbstractState& a, const AbstractState& b);
// The join at a loop head, with the heap widened.
AbstractState widen_states(const AbstractState& previous, const AbstractState& next);

// Runs one block's items and terminator on `state` and returns the state after it.
AbstractState execute_block(InterpreterContext& context, const frontend::cfg::BasicBlock& block,
                            AbstractState state);
// Whether `e` is a global name of the running module, which the running function does not bind,
// that may hold what the run stores (a value), or an attribute or item of one (of a module or a
// class of the project too).
bool of_module_global(const InterpreterContext& context, const python::Expr& e,
                      const AbstractState& state);
// What the run stored where such a global reaches it now holds `stored` too.
void keep_in_module(const python::Expr& target, const util::FlatSet<ObjectId>& stored,
                    InterpreterContext& context, AbstractState& state);
// `InterpreterContext::module_held` now holds `stored` too.
void hold_in_module(InterpreterContext& context, const util::FlatSet<ObjectId>& stored);
// What a call on a local or a `self` attribute holding an opaque value (a list appended to) or
// an item stored into one (`d[k] = m`) keeps there: the binding then reaches it too.
void widen_receiver(const python::Expr& receiver, const util::FlatSet<ObjectId>& stored,
                    AbstractState& state);
// `owner.name = value` where the owner is an object other than the scene (or may be any of
// several): a later read of the attribute may be or hold what the value is or holds
// (`AbstractState::attribute_stores`); `surely`, the store runs on every path here, which for
// one owner replaces what was there.
// The first positional parameter, if any: the def a decorator is applied to.
const python::Arg* first_parameter(const python::Arguments& parameters);
// Whether the body binds the name anew anywhere, its nested scopes included: a store, a def, a
// parameter of a def or lambda inside it, or a declaration of another scope's.
bool binds_anew(const python::NodeList<python::Stmt>& body, std::string_view name);
void store_attribute(const Value& owner, std::string_view name, const Value& value, bool surely,
                     AbstractState& state);
// Code the analysis does not follow was given these objects: it may have stored anything in
// their attributes, which keep what they may hold but no object known to be there.
void loosen_attributes(const std::vector<ObjectId>& owners, AbstractState& state);
void assign(InterpreterContext& context, const python::Expr& target, Value value,
            AbstractState& state);

Value eval_expr(InterpreterContext& context, const python::Expr& expression, AbstractState& state);
// An expression statement: evaluated for its effects, its value dropped.
void eval_effects(InterpreterContext& context, const python::Expr& expression, AbstractState& state);
// What an element of `iterable` may be or hold: of a mobject, itself (when it has points) and
// its submobjects (mobject.py:2520-2521); of any other value, what it may hold.
util::FlatSet<ObjectId> element_reach(const Value& iterable, const AbstractState& state);
// A list, set or dict comprehension or a generator expression: each clause, then the element.
Value eval_comprehension(InterpreterContext& context, const python::Expr& comprehension,
                         AbstractState& state);
// The same, the first clause's target given `first_elements` when not null (a generator made
// before, whose first iterable gave them).
Value eval_clauses(InterpreterContext& context, const python::Expr& comprehension,
                   const Value* first_elements, AbstractState& state);
// The positional arguments' values in order (a starred one gives Opaque); keyword values are
// evaluated and dropped.
std::vector<Value> eval_call_arguments(InterpreterContext& context, const python::Call& call,
                                       AbstractState& state);
// The same, keeping the value passed under each of `kept_keywords` at its place in `kept`.
std::vector<Value> eval_call_arguments(InterpreterContext& context, const python::Call& call,
                                       AbstractState& state,
                                       std::span<const std::string_view> kept_keywords,
                                       std::vector<std::optional<Value>>& kept);
// Evaluates every argument and lets the call possibly change the objects among them and what
// they may hold. The result is opaque and may be, or hold, what the call was given: the
// receiver, when there is one, and the arguments but what they only read
// (`collect_given_back`).
Value eval_unknown_call(InterpreterContext& context, const python::Call& call, AbstractState& state,
                        const Value* receiver = nullptr);
// A call of a local def or lambda that is not run in place: like an unknown call, which may also
// change what the body captured and, through a captured `self`, add or remove any of it. Its
// result may be what the call was given and, with `gives_back`, what the body may give back
// (`closure_gives`); a call that only tests the result (`filter`) passes false.
// What a decorator of the running module names among the project's code: a function (a name
// the module binds to one, its own or imported, an attribute of a project module, or the
// factory a decorator call calls) or a class; none for a library's or one the run cannot tell.
struct ProjectDecorator {
  std::string qualified;
  bool is_class = false;
};
std::optional<ProjectDecorator> project_decorator(const InterpreterContext& context,
                                                  std::string_view module, source::FileId file,
                                                  const python::Expr& decorator);
// Whether calling a definition the project's decorators wrap may change something: what they
// gave may be the def itself, call it, or run anything of theirs. False, `project_decorated`
// false, where none of its decorators is the project's: a library's is taken to keep the def.
bool decorated_call_may_change(const InterpreterContext& context, std::string_view qualified,
                               const dependency::CallableDefinition& definition,
                               const AbstractState& state, bool& project_decorated);
// A call of a value the running function holds, where the value tells what runs: a bound
// method read before (`stop = d.clear_updaters; stop()`), a method of the scene read off `self`,
// or a display or a value that may hold defs, lambdas and functions (`acts["zap"]()`,
// `for c in cleanups: c()`), any of which may be the one called. None where it tells nothing.
std::optional<Value> call_value(InterpreterContext& context, const python::Call& call,
                                const frontend::names::CallSite* record, const Value& called,
                                AbstractState& state);
Value eval_unfollowed_local_call(InterpreterContext& context, const python::Call& call,
                                 const LocalBody& local, AbstractState& state,
                                 bool gives_back = true);
// A call the run does not follow that runs `local` (a def or lambda, or null for something else
// judged to change) on what `handed` holds besides its arguments (the elements `xs.sort(key=f)`
// calls `f` on): like `eval_unfollowed_local_call`, which may change those too.
Value eval_unfollowed_run(InterpreterContext& context, const python::Call& call,
                          const LocalBody* local, const Value& handed, AbstractState& state);
// What the run evaluates at `node` and does not follow (a property, a special method) may change
// the objects `reach` may stand for, and with `scene` add or remove any of them.
void eval_unfollowed_mutation(InterpreterContext& context, const python::Node& node,
                              const util::FlatSet<ObjectId>& reach, bool scene,
                              AbstractState& state);
// Whether the project defines code Python may run for the uses, where no call is written: a
// method of a name they may run, or a generator where they iterate.
bool may_run_implicitly(const InterpreterContext& context,
                        std::span<const python::implicit::Use> uses);
// Whether the project's properties and special methods may run on the value: not on a literal,
// nor on an object of known classes none of which is the project's.
bool may_be_project_instance(const InterpreterContext& context, const Value& value,
                             const AbstractState& state);
// The builtins that call the function they are given on each element: `map` gives back what the
// calls give, `filter` the elements for which they give a truth.
inline constexpr std::string_view kMapBuiltin = "map";
inline constexpr std::string_view kFilterBuiltin = "filter";
inline constexpr std::string_view kHasattrBuiltin = "hasattr";
// The keyword under which `sorted`, `min` and `max` take what they call on each element.
inline constexpr std::string_view kKeyKeyword = "key";
// The def or lambda as the running activation makes it, with what its free names hold now: what
// they are, and what the defs and lambdas it calls captured and give back.
LocalBody make_local_body(const InterpreterContext& context, const python::FunctionDef* def,
                          const python::Lambda* lambda, const AbstractState& state);
// What a call of a def or lambda that the run does not follow may give back: what its `return`
// values, its `yield`s and a `finally`'s `return` are made of, as it held them when it was
// made and as its free names hold them here, through the defs and lambdas they name. A captured
// object counts only where it may flow there: `Square().move_to(a.get_center())` gives no `a`.
util::FlatSet<ObjectId> closure_gives(const InterpreterContext& context, const LocalBody& local,
                                      const AbstractState& state);
// The same for a body run in place, read from its names as they hold in `state` at its exit;
// `gives_parameters` tells whether one of its parameters may be given back too.
util::FlatSet<ObjectId> body_gives(const InterpreterContext& context,
                                   const python::Arguments& parameters,
                                   const python::NodeList<python::Stmt>& body,
                                   const AbstractState& state, bool& gives_parameters);
// What a def or lambda may reach when it runs here: what it captured when it was made, and what
// its free names hold now, through the defs and lambdas it calls; and whether any of them
// reaches the scene.
struct ClosureReach {
  util::FlatSet<ObjectId> reach;
  bool scene = false;
};
ClosureReach closure_reach(const LocalBody& local, const AbstractState& state);
// What the scene's attributes hold and its members: what code handed the scene may reach.
void collect_scene_held(const InterpreterContext& context, const AbstractState& state,
                        std::vector<ObjectId>& out);
// What a run of a def or lambda that may change something may change: what it reaches, and
// through the scene what the scene's attributes hold and its members.
ClosureReach changing_reach(const InterpreterContext& context, const LocalBody& local,
                            const AbstractState& state);
// Whether a run of a def or lambda may change any object or the scene, read from its syntax and
// from the bodies it calls: false only where it only reads.
bool closure_may_change(const InterpreterContext& context, const LocalBody& local,
                        const AbstractState& state);
// The same for what a builtin the running function calls is given to call (`key=len`,
// `key=Mobject.get_center`, `key=lambda m: m.get_x()`), as `stated` by the call's record.
bool called_may_change(const InterpreterContext& context, const python::Expr& given,
                       const frontend::names::CallArgument* stated, const AbstractState& state);
// The same for what evaluating an expression of the running function, its parts aside, runs
// that the run does not follow: a property, a special method, a generator expression's body.
bool evaluation_may_change(const InterpreterContext& context, const python::Expr& expression,
                           const AbstractState& state);
// The same for what Python runs where the running function uses a value as a construct does
// (an `if`'s or a `while`'s test, a loop's iterable, an unpacking, a `with`): its truth, its
// length or its iterator, the project's special methods or a generator.
bool use_may_change(const InterpreterContext& context, const python::implicit::Use& use,
                    const AbstractState& state);
// Where that may change something, what the value reaches may change as under `map`.
// The mutation is recorded at `site`.
void run_on_use(InterpreterContext& context, const python::Node& site,
                const python::implicit::Use& use, const Value& value, AbstractState& state);
// The same for what evaluating the expression itself runs, its parts aside (an operator, a
// comparison, an attribute, an item), `value` being what its operands are or reach.
void run_implicit(InterpreterContext& context, const python::Expr& expression, const Value& value,
                  AbstractState& state);
// What a generator expression's free names hold in `state`, appended to `out`.
void free_name_reach(const python::Expr& generator, const AbstractState& state,
                     std::vector<ObjectId>& out);
// Iterating a generator expression made before runs its body now, in place where the activation
// that made it iterates it (what it gives is the result), else judged by its body as a run the
// analysis does not follow. Any other value is the result as it is.
Value iterate_generator(InterpreterContext& context, const python::Node& site, const Value& value,
                        AbstractState& state);
// A write into Manim's list of the object's updaters (`m.updaters.clear()`, `m.updaters = []`,
// `del m.updaters[:]`, `m.get_updaters().append(f)`): one that `empties` it takes every updater
// off as `clear_updaters` does the object alone; any other may take any off, and add one the run
// cannot name.
void write_updater_list(InterpreterContext& context, const ObjectId& owner, bool empties,
                        const python::Node& site, AbstractState& state);
// Whether the expression is a display of no element (`[]`, `()`), or a call of `list()` with
// nothing given.
bool empty_sequence(const python::Expr& expression);
// What a splat argument (`f(*h)`) or a keyword argument (`f(k=v)`, `f(**h)`) is, evaluated, with
// what unpacking it runs.
Value eval_splat(InterpreterContext& context, const python::Starred& splat, AbstractState& state);
Value eval_keyword(InterpreterContext& context, const python::Keyword& keyword,
                   AbstractState& state);
// The same for a builtin the running function calls (`len(h)`, `list(m.f() for m in ms)`), by
// what it runs itself: what it is handed to call, the special methods and generators reading
// its arguments may run, a generator expression's body; not the arguments, which the run
// evaluates.
bool builtin_may_change(const InterpreterContext& context, const python::Call& call,
                        const frontend::names::CallSite* record, const AbstractState& state);
// The same for a numeric function the running function calls (`np.linalg.norm(v)`), which
// writes into nothing it is given: the special methods and generators that converting or
// iterating its arguments may run.
bool numeric_reading_may_change(const InterpreterContext& context, const python::Call& call,
                                const AbstractState& state);
// What an argument given to a call the analysis does not follow may come back as, appended to
// `out`: what its value may be or hold, but nothing of an argument that only reads what it
// reaches (an attribute, a getter's result, an arithmetic value): that is none of those objects.
void collect_given_back(const python::Expr& argument, const Value& value,
                        const AbstractState& state, std::vector<ObjectId>& out);
// The objects that identities may stand for: an object the heap holds, and the targets and
// possible targets of an animation; each once, in order.
std::vector<ObjectId> reached_objects(const AbstractState& state,
                                      const util::FlatSet<ObjectId>& identities);
// The definition that a lookup of `qualified` along the run's MRO finds: a method of the run's
// own shadowed class statement when the name is one of its methods' (null when that statement
// does not define it), else the project's definition of the name.
const dependency::CallableDefinition* mro_definition(const InterpreterContext& context,
                                                     std::string_view qualified);
const dependency::CallableDefinition* mro_definition(const CallableIndex& inputs,
                                                     const dependency::ShadowedClassMethods* own,
                                                     std::string_view qualified);
// The first class of the context's order from `from` on whose own body defines `method`.
std::optional<std::string_view> defining_class(const InterpreterContext& context,
                                               mro::MroList::const_iterator from,
                                               std::string_view method);
// Whether `qualified` names a method of the run's own shadowed class statement, whose summary
// the project's table does not hold.
bool is_own_method(const InterpreterContext& context, std::string_view qualified);
// Whether `self` is the scene here: the run is in a method of the scene or a helper it reached.
bool self_is_scene(const AbstractState& state);
// The name `self` where `self` is the scene.
bool is_self_name(const python::Expr& e, const AbstractState& state);
// A method called on `self` where `self` is the scene.
Value call_self_method(InterpreterContext& context, std::string_view method,
                       const python::Call& call, const frontend::names::CallSite* record,
                       AbstractState& state);

// Runs a body from `entry` to a fixed point (at most six passes, loop heads widened from the
// fourth) and then once more, recording, and returns the state at the body's exit. The entry
// state is only read; the recording switches are as on entry when it returns.
AbstractState run_to_fixed_point(InterpreterContext& context,
                                 const python::NodeList<python::Stmt>& body,
                                 const AbstractState& entry);

// What one fixed-point run did, for the tests of its bounds.
struct FixedPointTrace {
  int passes = 0;                         // iteration passes run
  std::vector<int> widened_in_passes;     // the pass of every widening, in order
  std::vector<std::uint32_t> executions;  // per block: runs in the iteration passes
  std::vector<std::uint32_t> final_runs;  // per block: runs in the final pass
};
AbstractState run_to_fixed_point(InterpreterContext& context,
                                 const python::NodeList<python::Stmt>& body,
                                 const AbstractState& entry, FixedPointTrace* trace);

}  // namespace vesk::semantic::interpreter::exec
