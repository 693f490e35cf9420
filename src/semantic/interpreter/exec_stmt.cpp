// Statement execution, assignment and the fixed point over a body's control-flow graph.

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frontend/index/records.hpp"
#include "frontend/names/name_walkers.hpp"
#include "knowledge/api_facts.hpp"
#include "python/implicit_calls.hpp"
#include "python/walkers.hpp"
#include "semantic/interpreter/callable_index.hpp"
#include "semantic/interpreter/change_scan.hpp"
#include "semantic/interpreter/exec.hpp"
#include "semantic/interpreter/local_syntax.hpp"

namespace vesk::semantic::interpreter {

struct BodyLoads {
  struct Loads {
    std::vector<std::string_view> names;  // sorted
    bool by_text = false;                 // `locals`, `vars`, `eval` or `exec` is read
  };
  std::unordered_map<const void*, Loads> bodies;  // by the body's first statement
};

}  // namespace vesk::semantic::interpreter

namespace vesk::semantic::interpreter::exec {

namespace py = python;
namespace cfg = frontend::cfg;
namespace api = knowledge::api;
namespace implicit = python::implicit;

namespace {

// What an item or an attribute of something other than the scene keeps of the value stored:
// what it is or holds, not what it was read off (a number read off an object holds none of it).
Value kept_by(const py::Expr& target, const py::Expr& expression, const Value& value,
              const AbstractState& state) {
  const bool item = target.kind == py::NodeKind::Subscript ||
                    (target.kind == py::NodeKind::Attribute &&
                     !is_self_name(*py::node_as<py::Attribute>(&target)->value, state));
  if (!item || !value.is(Value::Kind::Opaque) || value.reach().empty()) return value;
  std::vector<ObjectId> held;
  collect_given_back(expression, value, state, held);
  return held.empty() ? Value::opaque() : value;
}

// `self.name = value` in a method of a class that is no scene: recorded as the scene's own
// attributes are, so that a summary of the method stores the value in its receiver's attribute
// too. What an opaque value may be is recorded as possible stores, one object each.
void record_own_attribute(InterpreterContext& context, const py::Expr& target,
                          std::string_view name, const Value& value) {
  if (!context.recording_on) return;
  const AllocationSite site = site_of(context, target);
  std::optional<ObjectId> held;
  if (value.is(Value::Kind::Object) || value.is(Value::Kind::Animation)) held = value.object_id();
  record_event(context, site,
               {RecordedEffect::SetSelfAttr{std::string(name), held, literal_truth(value)}});
  if (!value.is(Value::Kind::Opaque)) return;
  for (const ObjectId& id : value.reach()) {
    record_possible_event(context, site,
                          {RecordedEffect::SetSelfAttr{std::string(name), id, TriState::Maybe}});
  }
}

// A helper that gives back one def or lambda on every path gives that closure, which a caller
// may call or hand on as what it is.
void give_back_closure(InlineFrame& frame, const Value& value) {
  if (frame.returned_no_closure) return;
  if (!value.is(Value::Kind::Callable) || !value.callable().local) {
    frame.returned_no_closure = true;
    frame.returned_closure.reset();
    return;
  }
  Value joined = frame.returned_closure ? Value::join(*frame.returned_closure, value) : value;
  if (joined.is(Value::Kind::Callable)) {
    frame.returned_closure = std::move(joined);
  } else {
    frame.returned_no_closure = true;
    frame.returned_closure.reset();
  }
}

// A helper that gives back a tuple or list of one length on every path gives it position by
// position, so that unpacking its call gives each target what that position may be.
void give_back_sequence(InlineFrame& frame, const Value& value) {
  if (frame.returned_no_sequence) return;
  Value joined = frame.returned_sequence ? Value::join(*frame.returned_sequence, value) : value;
  if (joined.parts() != nullptr) {
    frame.returned_sequence = std::move(joined);
  } else {
    frame.returned_no_sequence = true;
    frame.returned_sequence.reset();
  }
}

std::optional<std::int64_t> times(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  if (!a || !b) return std::nullopt;
  std::int64_t product = 0;
  if (__builtin_mul_overflow(*a, *b, &product)) return std::nullopt;
  return product;
}

void enter_block(InterpreterContext& context, const cfg::BasicBlock& block) {
  const ExecutionPosition& base = context.base_position;
  context.position = ExecutionPosition{
      .repetitions = times(base.repetitions, block.repetitions),
      .loop_depth = base.loop_depth + block.loop_depth,
      .branch_depth = base.branch_depth + block.branch_depth,
      .in_definite_loop = base.in_definite_loop || block.in_repeating_loop,
      .in_comprehension = base.in_comprehension,
  };
}

void bind_opaque(AbstractState& state, std::string_view name) {
  state.locals.insert_or_assign(std::string(name), Value::opaque());
}

// A value that is a function of the project, by its definition.
const dependency::CallableDefinition* project_function(const InterpreterContext& context,
                                                       const Value& value) {
  if (!value.is(Value::Kind::Callable) || value.callable().local) return nullptr;
  const CallableTarget& target = value.callable().target;
  if (target.kind != CallableTarget::Kind::Name) return nullptr;
  const auto definition = context.inputs->definitions.find(target.name);
  if (definition == context.inputs->definitions.end() || definition->second.class_name)
    return nullptr;
  return &definition->second;
}

// Whether evaluating the expression runs nothing: a constant, a name, an attribute of a name.
bool evaluates_nothing(const py::Expr* e) {
  if (e == nullptr) return true;
  while (const auto* attribute = py::node_as<py::Attribute>(e)) e = attribute->value;
  return e->kind == py::NodeKind::Constant || e->kind == py::NodeKind::Name;
}

// Whether making the def runs nothing of the project's: its defaults and annotations are
// names or constants, and each decorator is `functools.wraps` of names.
bool makes_plain_def(const InterpreterContext& context, const py::FunctionDef& def) {
  const py::Arguments& parameters = *def.args;
  for (const py::Expr* e : parameters.defaults) {
    if (!evaluates_nothing(e)) return false;
  }
  for (const py::Expr* e : parameters.kw_defaults) {
    if (!evaluates_nothing(e)) return false;
  }
  const auto plain = [](const py::Arg* arg) {
    return arg == nullptr || evaluates_nothing(arg->annotation);
  };
  if (!evaluates_nothing(def.returns) || !plain(parameters.vararg) || !plain(parameters.kwarg) ||
      !std::all_of(parameters.posonlyargs.begin(), parameters.posonlyargs.end(), plain) ||
      !std::all_of(parameters.args.begin(), parameters.args.end(), plain) ||
      !std::all_of(parameters.kwonlyargs.begin(), parameters.kwonlyargs.end(), plain))
    return false;
  return std::all_of(def.decorator_list.begin(), def.decorator_list.end(), [&](const py::Expr* d) {
    const auto* call = py::node_as<py::Call>(d);
    if (call == nullptr || !call->keywords.empty() ||
        !std::all_of(call->args.begin(), call->args.end(),
                     [](const py::Expr* a) { return a->kind == py::NodeKind::Name; }))
      return false;
    const AllocationSite site = site_of(context, *call);
    return copies_def_attributes(*context.inputs,
                                 context.inputs->names.last_call_at(site.file, site.start, site.end));
  });
}

// Whether a call of the decorator only makes the wrapper it gives back: its body is defs that
// run nothing when made and a return of one of them, so that until the wrapper is called none
// of their bodies runs.
bool only_makes_wrapper(const InterpreterContext& context, const py::NodeList<py::Stmt>& body) {
  std::vector<std::string_view> made;
  for (const py::Stmt* s : body) {
    if (const auto* def = py::node_as<py::FunctionDef>(s)) {
      if (s->kind != py::NodeKind::FunctionDef || !makes_plain_def(context, *def)) return false;
      made.push_back(def->name);
    } else if (const auto* statement = py::node_as<py::ExprStmt>(s)) {
      if (statement->value->kind != py::NodeKind::Constant) return false;  // a docstring
    } else if (const auto* ret = py::node_as<py::Return>(s)) {
      const auto* name = ret->value != nullptr ? py::node_as<py::Name>(ret->value) : nullptr;
      return name != nullptr && std::find(made.begin(), made.end(), name->id) != made.end();
    } else {
      return false;
    }
  }
  return false;
}

// Whether the decorator gives back the def it is handed, unchanged (`def register(fn): ...;
// return fn`): then a call of the name is a call of the def. It ends returning its first
// parameter, and no return of its own scope gives anything else, nor is the name bound anew.
bool gives_back_given(const python::Arguments& parameters, const py::NodeList<py::Stmt>& body) {
  const py::Arg* given = first_parameter(parameters);
  if (given == nullptr || body.empty() || binds_anew(body, given->arg)) return false;
  const auto returns_given = [&](const py::Stmt& s) {
    const auto* ret = py::node_as<py::Return>(&s);
    const auto* name = ret != nullptr && ret->value != nullptr ? py::node_as<py::Name>(ret->value)
                                                               : nullptr;
    return name != nullptr && name->id == given->arg;
  };
  if (!returns_given(*body.back())) return false;
  bool only_given = true;
  util::walk_statements_with_function_depth(body, 0, [&](const py::Stmt& s, std::uint32_t depth) {
    if (depth == 0 && s.kind == py::NodeKind::Return && !returns_given(s)) only_given = false;
  });
  return only_given;
}

// The body a decorator's value runs when called: a def of the run's, or a function of the
// project's.
const py::NodeList<py::Stmt>* decorator_body(const InterpreterContext& context,
                                             const Value& value) {
  if (const LocalBody* local = local_body(&value))
    return local->def != nullptr ? &local->def->body : nullptr;
  const dependency::CallableDefinition* function = project_function(context, value);
  return function != nullptr ? &function->body : nullptr;
}

// Whether the running function's body may read the name anywhere, its nested scopes included,
// or read names by their text. What a body loads is gathered once a run.
bool running_body_reads(const InterpreterContext& context, std::string_view name) {
  const dependency::CallableDefinition* running = context.inline_stack.empty()
                                                      ? context.outermost_definition
                                                      : context.inline_stack.back().definition;
  if (running == nullptr || running->body.empty()) return running == nullptr;
  if (!context.body_loads) context.body_loads = std::make_shared<BodyLoads>();
  const auto [at, fresh] = context.body_loads->bodies.try_emplace(running->body.front());
  BodyLoads::Loads& loads = at->second;
  if (fresh) {
    util::walk_statements(running->body, [&](const py::Stmt& s) {
      if (s.kind == py::NodeKind::Global || s.kind == py::NodeKind::Nonlocal) {
        for (const py::Identifier n : py::node_as<py::Global>(&s)->names) loads.names.push_back(n);
      }
      for (const py::Expr* e : util::statement_expressions(s)) {
        util::walk_expression(*e, [&](const py::Expr& x) {
          const auto* read = py::node_as<py::Name>(&x);
          if (read == nullptr || read->ctx != py::ExprContext::Load) return;
          loads.by_text = loads.by_text || read->id == "locals" || read->id == "vars" ||
                          read->id == "eval" || read->id == "exec";
          loads.names.push_back(read->id);
        });
      }
    });
    std::sort(loads.names.begin(), loads.names.end());
    loads.names.erase(std::unique(loads.names.begin(), loads.names.end()), loads.names.end());
  }
  return loads.by_text || std::binary_search(loads.names.begin(), loads.names.end(), name);
}

// Each decorator is evaluated, then called with what it decorates, `made`, bound to `name`: a
// def or lambda of the run or a function of the project that may change something may change
// what it reaches and what `made` may, there and at each call of the name, and what a
// decorator factory made may change what it reaches there. Decorators that only make wrappers
// run nothing while the name is never read.
void decorate(InterpreterContext& context, const py::NodeList<py::Expr>& decorators,
              LocalBody* made, std::string_view name, AbstractState& state) {
  std::vector<Value> values;
  values.reserve(decorators.size());
  for (const py::Expr* decorator : decorators) values.push_back(eval_expr(context, *decorator, state));
  if (made != nullptr &&
      std::all_of(values.begin(), values.end(),
                  [&](const Value& value) {
                    const py::NodeList<py::Stmt>* body = decorator_body(context, value);
                    return body != nullptr && only_makes_wrapper(context, *body);
                  }) &&
      !running_body_reads(context, name))
    return;
  for (std::size_t i = 0; i < decorators.size(); ++i) {
    const py::Expr& decorator = *decorators[i];
    const Value& value = values[i];
    const LocalBody* local = local_body(&value);
    std::string function;
    if (local == nullptr) {
      if (project_function(context, value) != nullptr) {
        function = value.callable().target.name;
      } else if (const std::optional<ProjectDecorator> named = project_decorator(
                     context, context.module_name, context.current_file, decorator)) {
        // Imported, or a class: a class is called with the def, which its `__init__` or its
        // `__new__` may call, and the name is bound to its instance, whose calls run its
        // `__call__`.
        function = named->is_class ? std::string() : named->qualified;
        if (named->is_class) {
          if (made != nullptr) made->decorated = true;
          bool changes = false;
          for (const char* method : {".__init__", ".__new__"}) {
            const std::string qualified = named->qualified + method;
            changes = changes || (context.inputs->definitions.contains(qualified) &&
                                  may_change(context, runnable::Definition{qualified}, state));
          }
          if (!changes) continue;
          ClosureReach reach;
          if (made != nullptr && closure_may_change(context, *made, state))
            reach = changing_reach(context, *made, state);
          reach.reach = util::FlatSet<ObjectId>::unite(reach.reach, context.module_held);
          eval_unfollowed_mutation(context, decorator, reach.reach, reach.scene, state);
          if (made != nullptr) {
            made->captured = util::FlatSet<ObjectId>::unite(made->captured, reach.reach);
            made->captures_scene = made->captures_scene || reach.scene;
          }
          continue;
        }
      }
    }
    if (local == nullptr && function.empty()) {
      if (!value.reach().empty())
        eval_unfollowed_mutation(context, decorator, value.reach(), false, state);
      continue;
    }
    // The name is bound to what the decorator gave, which a call of the name runs instead of
    // the def, unless that is the def itself.
    if (made != nullptr) {
      bool given_back = false;
      if (local != nullptr) {
        given_back = local->def != nullptr && gives_back_given(*local->def->args, local->def->body);
      } else if (const auto found = context.inputs->definitions.find(function);
                 found != context.inputs->definitions.end()) {
        given_back = gives_back_given(*found->second.parameters, found->second.body);
      }
      if (!given_back) made->decorated = true;
    }
    // A def of the project's applied to the def made: that def is judged beside it (below).
    if (local != nullptr ? !closure_may_change(context, *local, state)
                         : !may_change(context,
                                       runnable::Definition{function, made != nullptr}, state))
      continue;
    ClosureReach reach = local != nullptr ? changing_reach(context, *local, state) : ClosureReach{};
    // It is handed the def, which it may call.
    if (made != nullptr && closure_may_change(context, *made, state)) {
      const ClosureReach of_made = changing_reach(context, *made, state);
      reach.reach = util::FlatSet<ObjectId>::unite(reach.reach, of_made.reach);
      reach.scene = reach.scene || of_made.scene;
    }
    // The decorator is project code: it may find in a module's global what the run stored there.
    reach.reach = util::FlatSet<ObjectId>::unite(reach.reach, context.module_held);
    eval_unfollowed_mutation(context, decorator, reach.reach, reach.scene, state);
    // The wrapper it gives may change as much wherever the name is called, and what it is given.
    if (made != nullptr) {
      made->decorated = true;
      made->captured = util::FlatSet<ObjectId>::unite(made->captured, reach.reach);
      made->captures_scene = made->captures_scene || reach.scene;
    }
  }
}

// A generator expression bound to a name the running function never reads is never iterated:
// only its first iterable is evaluated.
bool never_iterated(const InterpreterContext& context, const py::Assign& assignment) {
  if (assignment.value->kind != py::NodeKind::GeneratorExp || assignment.targets.size() != 1)
    return false;
  const auto* name = py::node_as<py::Name>(assignment.targets.front());
  return name != nullptr && !running_body_reads(context, name->id);
}

Value eval_first_iterable(InterpreterContext& context, const py::Expr& generator,
                          AbstractState& state) {
  const py::Expr& first = *py::node_as<py::Comp>(&generator)->generators.front()->iter;
  const Value iterable = eval_expr(context, first, state);
  // Its iterator is made where the expression is.
  implicit::Use iteration;
  iteration.construct = implicit::Construct::Iteration;
  iteration.operand = &first;
  run_on_use(context, first, iteration, iterable, state);
  return iterable;
}

// A generator expression bound to a name runs nothing but its first iterable where it is made:
// its body runs, on what that gives and on what its free names hold, when it is iterated.
Value made_generator(InterpreterContext& context, const py::Expr& generator,
                     AbstractState& state) {
  const Value iterable = eval_first_iterable(context, generator, state);
  Value elements = Value::opaque_holding(element_reach(iterable, state), iterable);
  std::vector<ObjectId> reach(elements.reach().begin(), elements.reach().end());
  free_name_reach(generator, state, reach);
  return Value::pending_generator(
      util::FlatSet<ObjectId>::from_unsorted(std::move(reach)),
      PendingGenerator{&generator, context.activation, context.definition_site,
                       std::move(elements)});
}

// Whether the call makes a generator of a def of the running function or of a module's function
// of the project, whose body runs only as the generator is iterated.
bool makes_generator_call(const InterpreterContext& context, const py::Call& call,
                          const AbstractState& state) {
  const auto* callee = py::node_as<py::Name>(call.func);
  if (callee == nullptr) return false;
  if (const Value* value = state.locals.find(std::string_view(callee->id))) {
    const LocalBody* local = local_body(value);
    return local != nullptr && local->def != nullptr && util::yields(local->def->body);
  }
  const AllocationSite site = site_of(context, call);
  const frontend::names::CallSite* record =
      context.inputs->names.last_call_at(site.file, site.start, site.end);
  if (record == nullptr || record->callee.candidates.size() != 1) return false;
  const auto it = context.inputs->definitions.find(record->callee.candidates.front());
  return it != context.inputs->definitions.end() && !it->second.class_name &&
         !it->second.decorated && util::yields(it->second.body);
}

// Unpacking into a list or tuple target iterates what is given, and each nested target what it
// is given in turn.
void unpack_into(InterpreterContext& context, const py::Expr& target, const py::Expr* value,
                 bool elements, const Value& given, AbstractState& state) {
  if (target.kind != py::NodeKind::List && target.kind != py::NodeKind::Tuple) return;
  std::vector<implicit::Use> uses;
  implicit::unpacking_uses(target, value, elements, uses);
  for (const implicit::Use& use : uses) run_on_use(context, target, use, given, state);
}

// Whether an index is `[:]`, the whole of a list.
bool whole_slice(const py::Expr& index) {
  const auto* slice = py::node_as<py::Slice>(&index);
  return slice != nullptr && slice->lower == nullptr && slice->upper == nullptr &&
         slice->step == nullptr;
}

// The object whose list of updaters the target of an in-place operator is, read without
// evaluating anything: a name bound to the list, or `m.updaters` of a name bound to the object.
std::optional<ObjectId> updater_list_at(const InterpreterContext& context, const py::Expr& target,
                                        const AbstractState& state) {
  if (const auto* name = py::node_as<py::Name>(&target)) {
    const Value* value = state.locals.find(std::string_view(name->id));
    return value != nullptr ? value->updaters_of() : std::nullopt;
  }
  const auto* attribute = py::node_as<py::Attribute>(&target);
  const auto* owner = attribute != nullptr ? py::node_as<py::Name>(attribute->value) : nullptr;
  if (owner == nullptr || attribute->attr != api::kUpdatersAttribute ||
      context.inputs->project_defines(api::kUpdatersAttribute))
    return std::nullopt;
  const Value* value = state.locals.find(std::string_view(owner->id));
  if (value == nullptr || !value->is(Value::Kind::Object)) return std::nullopt;
  return value->object_id();
}

// What the target of an in-place operator holds before it, read without evaluating anything:
// a name's value, what a `self` attribute holds, what an attribute or an item of a value may
// be, its owner.
util::FlatSet<ObjectId> held_by(const py::Expr& target, const AbstractState& state) {
  if (const auto* name = py::node_as<py::Name>(&target)) {
    const Value* value = state.locals.find(std::string_view(name->id));
    return value != nullptr ? value->identities() : util::FlatSet<ObjectId>();
  }
  if (const auto* attribute = py::node_as<py::Attribute>(&target)) {
    if (is_self_name(*attribute->value, state)) {
      const Value* value = state.self_attributes.find(std::string_view(attribute->attr));
      return value != nullptr ? value->identities() : util::FlatSet<ObjectId>();
    }
    return held_by(*attribute->value, state);
  }
  if (const auto* item = py::node_as<py::Subscript>(&target)) return held_by(*item->value, state);
  return {};
}

void execute_statement(InterpreterContext& context, const py::Stmt& s, AbstractState& state) {
  switch (s.kind) {
    case py::NodeKind::FunctionDef:
    case py::NodeKind::AsyncFunctionDef: {
      const auto& def = *py::node_as<py::FunctionDef>(&s);
      LocalBody made = make_local_body(context, &def, nullptr, state);
      decorate(context, def.decorator_list, &made, def.name, state);
      std::string name = context.current_class.value_or(context.module_name);
      name.append(".").append(context.function_name).append(".").append(def.name);
      state.locals.insert_or_assign(
          std::string(def.name),
          Value::callable(CallableValue{frontend::index::parameter_names(*def.args),
                                        {CallableTarget::Kind::Name, std::move(name), {}},
                                        std::move(made)}));
      break;
    }
    case py::NodeKind::ClassDef:
      decorate(context, py::node_as<py::ClassDef>(&s)->decorator_list, nullptr, {}, state);
      bind_opaque(state, py::node_as<py::ClassDef>(&s)->name);
      break;
    case py::NodeKind::Global:
      // The name is the module's from here on: what the run stored in a global it may hold, and
      // what is bound to it is stored there.
      for (const py::Identifier name : py::node_as<py::Global>(&s)->names) {
        state.locals.insert_or_assign(std::string(name), Value::opaque(context.module_held));
        if (std::find(context.declared_globals.begin(), context.declared_globals.end(),
                      std::string_view(name)) == context.declared_globals.end())
          context.declared_globals.emplace_back(name);
      }
      break;
    case py::NodeKind::Nonlocal:
      for (const py::Identifier name : py::node_as<py::Global>(&s)->names) bind_opaque(state, name);
      break;
    case py::NodeKind::Delete:
      for (const py::Expr* target : py::node_as<py::Delete>(&s)->targets) {
        if (const auto* name = py::node_as<py::Name>(target)) {
          state.locals.erase(std::string(name->id));
        } else if (const auto* item = py::node_as<py::Subscript>(target)) {
          const Value owner = eval_expr(context, *item->value, state);
          const Value key = eval_expr(context, *item->slice, state);
          run_implicit(
              context, *target,
              Value::opaque(util::FlatSet<ObjectId>::unite(owner.identities(), key.identities())),
              state);
          // `del m.updaters[:]` takes every updater off.
          if (const std::optional<ObjectId>& updated = owner.updaters_of())
            write_updater_list(context, *updated, whole_slice(*item->slice), *target, state);
        } else {
          const Value value = eval_expr(context, *target, state);
          if (const std::optional<ObjectId>& updated = value.updaters_of())
            write_updater_list(context, *updated, false, *target, state);
        }
      }
      break;
    case py::NodeKind::Assign: {
      const auto& assignment = *py::node_as<py::Assign>(&s);
      if (never_iterated(context, assignment)) {
        eval_first_iterable(context, *assignment.value, state);
        assign(context, *assignment.targets.front(), Value::opaque(), state);
        break;
      }
      if (assignment.targets.size() == 1 &&
          assignment.targets.front()->kind == py::NodeKind::Name) {
        // A generator made here runs as it is iterated, not here.
        if (assignment.value->kind == py::NodeKind::GeneratorExp) {
          assign(context, *assignment.targets.front(),
                 made_generator(context, *assignment.value, state), state);
          break;
        }
        if (const auto* call = py::node_as<py::Call>(assignment.value);
            call != nullptr && makes_generator_call(context, *call, state)) {
          const std::vector<Value> given = eval_call_arguments(context, *call, state);
          // Iterating it may give what its arguments reach, and what a def's `yield`s and
          // `return`s are made of.
          util::FlatSet<ObjectId> reach = identities_of(given);
          if (const auto* callee = py::node_as<py::Name>(call->func)) {
            if (const LocalBody* local = local_body(state.locals.find(std::string_view(callee->id))))
              reach = util::FlatSet<ObjectId>::unite(reach, closure_gives(context, *local, state));
          }
          assign(context, *assignment.targets.front(), Value::opaque(std::move(reach)), state);
          break;
        }
      }
      Value value = eval_expr(context, *assignment.value, state);
      if (std::any_of(assignment.targets.begin(), assignment.targets.end(), [](const py::Expr* t) {
            return t->kind == py::NodeKind::List || t->kind == py::NodeKind::Tuple;
          }))
        value = iterate_generator(context, *assignment.value, value, state);
      for (const py::Expr* target : assignment.targets) {
        unpack_into(context, *target, assignment.value, false, value, state);
        assign(context, *target, kept_by(*target, *assignment.value, value, state), state);
      }
      break;
    }
    case py::NodeKind::AugAssign: {
      const auto& assignment = *py::node_as<py::AugAssign>(&s);
      const Value value = eval_expr(context, *assignment.value, state);
      // The target is read, the operator run on it and the value, and the target stored.
      std::vector<implicit::Use> uses;
      implicit::uses_of(s, uses);
      const Value operands = Value::opaque(
          util::FlatSet<ObjectId>::unite(held_by(*assignment.target, state), value.identities()));
      for (const implicit::Use& use : uses) run_on_use(context, s, use, operands, state);
      // In place on a list of updaters: `*= 0` empties it, adding nothing keeps it.
      if (const std::optional<ObjectId> updated = updater_list_at(context, *assignment.target, state)) {
        const auto* number = py::node_as<py::Constant>(assignment.value);
        const bool empties = assignment.op == py::Operator::Mult && number != nullptr &&
                             number->value_kind == py::ConstantKind::Int && !number->big_int &&
                             number->int_value == 0;
        if (!(assignment.op == py::Operator::Add && empty_sequence(*assignment.value)))
          write_updater_list(context, *updated, empties, s, state);
        // The operator changes the list in place and stores it back.
        assign(context, *assignment.target, Value::updater_list(*updated), state);
        break;
      }
      assign(context, *assignment.target, Value::opaque(), state);
      break;
    }
    case py::NodeKind::AnnAssign: {
      const auto& assignment = *py::node_as<py::AnnAssign>(&s);
      if (assignment.value != nullptr) {
        const Value value = eval_expr(context, *assignment.value, state);
        assign(context, *assignment.target,
               kept_by(*assignment.target, *assignment.value, value, state), state);
      }
      break;
    }
    case py::NodeKind::Raise: {
      const auto& raise = *py::node_as<py::Raise>(&s);
      if (raise.exc != nullptr) eval_expr(context, *raise.exc, state);
      if (raise.cause != nullptr) eval_expr(context, *raise.cause, state);
      break;
    }
    case py::NodeKind::Assert: {
      const auto& assertion = *py::node_as<py::Assert>(&s);
      eval_expr(context, *assertion.test, state);
      if (assertion.msg != nullptr) eval_expr(context, *assertion.msg, state);
      break;
    }
    case py::NodeKind::Expr:
      // A generator expression standing alone is never iterated.
      if (const py::Expr& value = *py::node_as<py::ExprStmt>(&s)->value;
          value.kind == py::NodeKind::GeneratorExp) {
        eval_first_iterable(context, value, state);
      } else {
        eval_effects(context, value, state);
      }
      break;
    default: break;
  }
}

}  // namespace

const python::Arg* first_parameter(const python::Arguments& parameters) {
  if (!parameters.posonlyargs.empty()) return parameters.posonlyargs.front();
  return parameters.args.empty() ? nullptr : parameters.args.front();
}

bool binds_anew(const py::NodeList<py::Stmt>& statements, std::string_view name) {
  bool found = false;
  const auto parameter = [&](const py::Arguments& arguments) {
    std::vector<std::string_view> names;
    frontend::names::collect_parameter_names(arguments, names);
    found = found || std::find(names.begin(), names.end(), name) != names.end();
  };
  util::walk_statements(statements, [&](const py::Stmt& s) {
    if (const auto* scope = py::node_as<py::Global>(&s)) {
      found = found ||
              std::find(scope->names.begin(), scope->names.end(), name) != scope->names.end();
    }
    if (const auto* def = py::node_as<py::FunctionDef>(&s)) {
      found = found || def->name == name;
      parameter(*def->args);
    }
    for (const py::Expr* e : util::statement_expressions(s)) {
      util::walk_expression(*e, [&](const py::Expr& x) {
        if (const auto* lambda = py::node_as<py::Lambda>(&x)) parameter(*lambda->args);
        const auto* stored = py::node_as<py::Name>(&x);
        found = found || (stored != nullptr && stored->ctx != py::ExprContext::Load &&
                          stored->id == name);
      });
    }
  });
  return found;
}

void store_attribute(const Value& owner, std::string_view name, const Value& value, bool surely,
                     AbstractState& state) {
  const util::FlatSet<ObjectId> stored = value.identities();
  const util::FlatSet<ObjectId> owners = owner.identities();
  if (owners.empty()) return;
  using Owners = util::PersistentMap<ObjectId, AttributeHeld>;
  const Owners* found = state.attribute_stores.find(name);
  if (found == nullptr && stored.empty()) return;
  Owners by_owner = found != nullptr ? *found : Owners();
  // One object surely stored into: the value replaces what was there.
  const bool replaces = surely && owner.is(Value::Kind::Object);
  bool changed = false;
  for (const ObjectId& id : owners) {
    const ObjectId key = state.heap.canonical_id(id);
    const AttributeHeld* held = by_owner.find(key);
    AttributeHeld now;
    if (replaces) {
      now.reach = stored;
      if (value.is(Value::Kind::Object)) now.exact = value.object_id();
    } else {
      now.reach = held != nullptr ? util::FlatSet<ObjectId>::unite(held->reach, stored) : stored;
    }
    if (held != nullptr ? *held == now : now.reach.empty()) continue;
    by_owner.insert_or_assign(key, std::move(now));
    changed = true;
  }
  if (changed) state.attribute_stores.insert_or_assign(std::string(name), std::move(by_owner));
}

void loosen_attributes(const std::vector<ObjectId>& owners, AbstractState& state) {
  if (state.attribute_stores.empty() || owners.empty()) return;
  std::vector<std::pair<std::string, util::PersistentMap<ObjectId, AttributeHeld>>> changed;
  for (const auto& [name, by_owner] : state.attribute_stores) {
    std::optional<util::PersistentMap<ObjectId, AttributeHeld>> now;
    for (const ObjectId& id : owners) {
      const ObjectId key = state.heap.canonical_id(id);
      const AttributeHeld* held = (now ? *now : by_owner).find(key);
      if (held == nullptr || !held->exact) continue;
      if (!now) now = by_owner;
      now->insert_or_assign(key, AttributeHeld{held->reach, std::nullopt});
    }
    if (now) changed.emplace_back(name, std::move(*now));
  }
  for (auto& [name, by_owner] : changed)
    state.attribute_stores.insert_or_assign(name, std::move(by_owner));
}

void assign(InterpreterContext& context, const py::Expr& target, Value value,
            AbstractState& state) {
  switch (target.kind) {
    case py::NodeKind::Attribute: {
      const auto& attribute = *py::node_as<py::Attribute>(&target);
      if (is_self_name(*attribute.value, state)) {
        const TriState truth = literal_truth(value);
        if (attribute.attr == api::kSceneAlwaysUpdateAttribute) {
          if (heap::SceneState* scene = state.heap.scene_mut(context.scene_object)) {
            scene->always_update_mobjects = truth;
          }
        }
        std::optional<ObjectId> held;
        if (value.is(Value::Kind::Object) || value.is(Value::Kind::Animation))
          held = value.object_id();
        state.self_attributes.insert_or_assign(std::string(attribute.attr), std::move(value));
        record_event(
            context, site_of(context, target),
            {RecordedEffect::SetSelfAttr{std::string(attribute.attr), std::move(held), truth}});
        return;
      }
      if (of_module_global(context, target, state)) hold_in_module(context, value.identities());
      const Value receiver = eval_expr(context, *attribute.value, state);
      // Storing runs `__setattr__`, or a property's or a descriptor's setter.
      run_implicit(context, target, receiver, state);
      store_attribute(receiver, attribute.attr, value,
                      event_certainty(context) == Presence::Present, state);
      const auto* owner = py::node_as<py::Name>(attribute.value);
      if (owner != nullptr && owner->id == "self" && receiver.is(Value::Kind::Object))
        record_own_attribute(context, target, attribute.attr, value);
      // A new list of updaters: an empty one takes every updater off.
      if (attribute.attr == api::kUpdatersAttribute && receiver.is(Value::Kind::Object) &&
          !context.inputs->project_defines(api::kUpdatersAttribute) &&
          value.updaters_of() != receiver.object_id())
        write_updater_list(context, receiver.object_id(),
                           value.parts() != nullptr && value.parts()->empty(), target, state);
      if (attribute.attr == api::kZIndexAttribute && receiver.is(Value::Kind::Object)) {
        if (heap::ObjectState* facts = state.heap.get_mut(receiver.object_id()))
          facts->z_index = Num::unknown();
      }
      return;
    }
    case py::NodeKind::Subscript: {
      const auto& subscript = *py::node_as<py::Subscript>(&target);
      const Value owner = eval_expr(context, *subscript.value, state);
      const Value key = eval_expr(context, *subscript.slice, state);
      run_implicit(context, target,
                   Value::opaque(util::FlatSet<ObjectId>::unite(owner.identities(), key.identities())),
                   state);
      if (const std::optional<ObjectId>& updated = owner.updaters_of())
        write_updater_list(context, *updated,
                           whole_slice(*subscript.slice) && value.parts() != nullptr &&
                               value.parts()->empty(),
                           target, state);
      // `d[k] = m`, `grid[i][j] = m`: the container the name holds keeps what is stored.
      const py::Expr* root = subscript.value;
      while (const auto* inner = py::node_as<py::Subscript>(root)) root = inner->value;
      const util::FlatSet<ObjectId> stored = value.identities();
      widen_receiver(*root, stored, state);
      keep_in_module(target, stored, context, state);
      return;
    }
    case py::NodeKind::Starred:
      assign(context, *py::node_as<py::Starred>(&target)->value, Value::opaque(value.identities()),
             state);
      return;
    case py::NodeKind::Name: {
      const std::string_view name = py::node_as<py::Name>(&target)->id;
      if (!context.declared_globals.empty() &&
          std::find(context.declared_globals.begin(), context.declared_globals.end(), name) !=
              context.declared_globals.end()) {
        hold_in_module(context, value.identities());
      }
      state.locals.insert_or_assign(std::string(name), std::move(value));
      return;
    }
    case py::NodeKind::List:
    case py::NodeKind::Tuple: {
      const auto& elements = py::node_as<py::Sequence>(&target)->elts;
      const std::vector<Value>* parts = value.parts();
      const auto starred = std::find_if(elements.begin(), elements.end(), [](const py::Expr* e) {
        return e->kind == py::NodeKind::Starred;
      });
      const std::size_t fixed = elements.size() - (starred != elements.end() ? 1 : 0);
      if (parts != nullptr && (starred == elements.end() ? parts->size() == elements.size()
                                                         : parts->size() >= fixed)) {
        // A sequence of known length gives each target its own position; a starred target the
        // list of those between.
        const std::size_t before = static_cast<std::size_t>(starred - elements.begin());
        const std::size_t middle = parts->size() - fixed;
        for (std::size_t i = 0; i < elements.size(); ++i) {
          const py::Expr& element = *elements[i];
          if (starred != elements.end() && i == before) {
            std::vector<Value> rest(parts->begin() + static_cast<std::ptrdiff_t>(before),
                                    parts->begin() + static_cast<std::ptrdiff_t>(before + middle));
            assign(context, *py::node_as<py::Starred>(&element)->value,
                   Value::sequence(std::move(rest)), state);
            continue;
          }
          const std::size_t at = starred != elements.end() && i > before ? i - 1 + middle : i;
          assign(context, element, (*parts)[at], state);
        }
        return;
      }
      // Each part may be any of what the whole may hold.
      for (const py::Expr* element : elements) {
        assign(context, *element, Value::opaque_holding(value.identities(), value), state);
      }
      return;
    }
    default: return;
  }
}

AbstractState execute_block(InterpreterContext& context, const cfg::BasicBlock& block,
                            AbstractState state) {
  enter_block(context, block);
  for (const cfg::CfgItem& item : block.items) {
    switch (item.kind) {
      case cfg::CfgItem::Kind::Statement: {
        const py::Stmt& statement = *item.statement();
        const AllocationSite site = site_of(context, statement);
        std::optional<Heap> before;
        if (context.snapshots_on) {
          context.recording->statement_states.push_back({site, state.heap});
          before = state.heap;
        }
        const Heap* outer = context.statement_heap;
        context.statement_heap = before ? &*before : nullptr;
        execute_statement(context, statement, state);
        context.statement_heap = outer;
        if (context.snapshots_on && before) {
          // Facts rewritten with equal ones share the recorded heap before the statement again,
          // so the snapshot costs only what the statement really changed.
          state.heap.share_with(*before);
          context.recording->snapshots.push_back(StateSnapshot{
              .heap = state.heap,
              .site = site,
              .function_site = context.definition_site,
              .bound_objects = recorded_snapshot_names(context, state),
          });
        }
        break;
      }
      case cfg::CfgItem::Kind::Expression: {
        const py::Expr& expression = *item.expression();
        Value value = eval_expr(context, expression, state);
        // A loop over a generator made before runs its body now, and goes through what it gives.
        if (item.use == cfg::CfgItem::Use::Iterated || item.use == cfg::CfgItem::Use::AsyncIterated)
          value = iterate_generator(context, expression, value, state);
        implicit::Use use;
        use.operand = &expression;
        switch (item.use) {
          case cfg::CfgItem::Use::Iterated: use.construct = implicit::Construct::Iteration; break;
          case cfg::CfgItem::Use::AsyncIterated:
            use.construct = implicit::Construct::AsyncIteration;
            break;
          case cfg::CfgItem::Use::Matched: use.construct = implicit::Construct::Pattern; break;
          case cfg::CfgItem::Use::Tested: use.construct = implicit::Construct::Truth; break;
        }
        run_on_use(context, expression, use, value, state);
        context.iterables.insert_or_assign(
            {context.current_file, item.start},
            value.is(Value::Kind::Object) ? std::move(value)
                                          : Value::opaque_holding(value.identities(), value));
        ++context.iterable_writes;
        break;
      }
      case cfg::CfgItem::Kind::WithItem: {
        // Entering runs the context manager's `__enter__`, and leaving its `__exit__`.
        const py::WithItem& with = *item.with_item();
        const Value manager = eval_expr(context, *with.context_expr, state);
        implicit::Use use;
        use.construct = implicit::Construct::Context;
        use.operand = with.context_expr;
        run_on_use(context, *with.context_expr, use, manager, state);
        if (with.optional_vars != nullptr) {
          // What `__enter__` gives, which the run does not follow, may be the manager.
          const Value entered = Value::opaque(manager.identities());
          unpack_into(context, *with.optional_vars, nullptr, false, entered, state);
          assign(context, *with.optional_vars, entered, state);
        }
        break;
      }
      case cfg::CfgItem::Kind::Pattern: {
        frontend::TextSet names;
        frontend::names::collect_pattern_names(*item.pattern(), names);
        for (const std::string& name : names) state.locals.insert_or_assign(name, Value::opaque());
        break;
      }
      case cfg::CfgItem::Kind::LoopTarget: {
        // The loop's iterable is the first expression item after its target.
        const auto iterable = context.iterables.lower_bound({context.current_file, item.end});
        Value element;
        if (iterable != context.iterables.end() && iterable->first.first == context.current_file)
          element = Value::opaque_holding(element_reach(iterable->second, state), iterable->second);
        unpack_into(context, *item.expression(), nullptr, true, element, state);
        assign(context, *item.expression(), element, state);
        break;
      }
    }
  }
  if (const auto* branch = block.terminator.as<cfg::Terminator::Branch>()) {
    if (branch->condition != nullptr) {
      // A test takes the value's truth, which may run its `__bool__` or `__len__`.
      const Value tested = eval_expr(context, *branch->condition, state);
      implicit::Use truth;
      truth.construct = implicit::Construct::Truth;
      truth.operand = branch->condition;
      run_on_use(context, *branch->condition, truth, tested, state);
    }
  } else if (const auto* ret = block.terminator.as<cfg::Terminator::Return>()) {
    Value value = ret->value != nullptr ? eval_expr(context, *ret->value, state) : Value::opaque();
    if (!context.inline_stack.empty()) {
      InlineFrame& frame = context.inline_stack.back();
      value.collect_held(frame.returned);
      give_back_closure(frame, value);
      give_back_sequence(frame, value);
      if (value.is(Value::Kind::Object) &&
          (!frame.returned_object || *frame.returned_object == value.object_id())) {
        frame.returned_object = value.object_id();
      } else {
        frame.returned_other = true;
      }
    }
    if (context.recording_on)
      context.recording->returns.push_back({std::move(value), ret->value == nullptr});
  }
  return state;
}

AbstractState run_to_fixed_point(InterpreterContext& context, const py::NodeList<py::Stmt>& body,
                                 const AbstractState& entry) {
  return run_to_fixed_point(context, body, entry, nullptr);
}

AbstractState run_to_fixed_point(InterpreterContext& context, const py::NodeList<py::Stmt>& body,
                                 const AbstractState& entry, FixedPointTrace* trace) {
  constexpr int kPasses = 6;
  constexpr int kFirstWideningPass = 3;

  const cfg::Cfg graph = cfg::build_cfg(body);
  const std::vector<cfg::BlockId> order = graph.reverse_postorder();
  const std::vector<std::vector<cfg::BlockId>> predecessors = graph.predecessors();
  std::vector<AbstractState> in(graph.blocks.size(), AbstractState::unreached());
  std::vector<AbstractState> out(graph.blocks.size(), AbstractState::unreached());
  if (trace != nullptr) {
    *trace = FixedPointTrace{};
    trace->executions.assign(graph.blocks.size(), 0);
    trace->final_runs.assign(graph.blocks.size(), 0);
  }

  // Without a back edge one pass in reverse postorder is the fixed point: every block runs once,
  // after all its predecessors, and the recording is made in that same pass.
  std::vector<std::size_t> rank(graph.blocks.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
  bool acyclic = true;
  for (const cfg::BlockId b : order) {
    for (const cfg::BlockId p : predecessors[b])
      acyclic &= rank[p] >= order.size() || rank[p] < rank[b];
  }

  // The in-state of a block from its predecessors' out-states (and the entry state for the
  // entry block): null when none is reached; a single reached source is only pointed at, so
  // that a block whose in-state did not change costs a comparison, not a copy.
  std::optional<AbstractState> joined;
  const auto in_state = [&](cfg::BlockId b) -> const AbstractState* {
    joined.reset();
    const AbstractState* single = b == graph.entry ? &entry : nullptr;
    for (const cfg::BlockId p : predecessors[b]) {
      // Code Python never runs (`if False:`, `for _ in range(0):`) changes nothing.
      if (!out[p].reached() || !graph.may_take(p, b)) continue;
      if (joined) {
        joined = join_states(*joined, out[p]);
      } else if (single != nullptr) {
        joined = join_states(*single, out[p]);
      } else {
        single = &out[p];
      }
    }
    return joined ? &*joined : single;
  };

  std::optional<AbstractState> exit;
  const auto leave = [&](const cfg::BasicBlock& block, AbstractState result) {
    const bool ends = block.terminator.as<cfg::Terminator::End>() != nullptr;
    if (context.recording_on && ends) context.recording->reaches_end = true;
    if (ends && !context.inline_stack.empty()) {
      context.inline_stack.back().returned_other = true;
      context.inline_stack.back().returned_no_closure = true;
      context.inline_stack.back().returned_no_sequence = true;
    }
    if (ends || block.terminator.as<cfg::Terminator::Return>() != nullptr)
      exit = exit ? join_states(*exit, result) : std::move(result);
  };

  if (acyclic) {
    for (const cfg::BlockId b : order) {
      const AbstractState* source = in_state(b);
      if (source == nullptr) continue;
      const cfg::BasicBlock& block = graph.blocks[b];
      out[b] = execute_block(context, block, joined ? std::move(*joined) : *source);
      if (trace != nullptr) ++trace->final_runs[b];
      if (graph.successors(b).empty()) {
        leave(block, std::move(out[b]));
        out[b] = AbstractState::unreached();
      } else {
        leave(block, out[b]);
      }
    }
    return exit ? std::move(*exit) : entry;
  }

  // Stamps of the runs: a block whose predecessors have not run since its in-state was last
  // computed would compute the same in-state again, so it is neither joined nor compared.
  std::uint64_t stamp = 0;
  std::vector<std::uint64_t> out_stamp(graph.blocks.size(), 0);
  std::vector<std::uint64_t> in_stamp(graph.blocks.size(), 0);

  const bool recording_on = context.recording_on;
  const bool snapshots_on = context.snapshots_on;
  context.recording_on = false;
  context.snapshots_on = false;

  // A pass that stored something in a module's global may have read the globals before: the
  // next pass runs every block, whatever its in-state.
  bool held_grew = false;
  for (int pass = 0; pass < kPasses; ++pass) {
    if (trace != nullptr) trace->passes = pass + 1;
    bool changed = false;
    const bool rerun = held_grew;
    const std::size_t held = context.module_held.size();
    for (const cfg::BlockId b : order) {
      const cfg::BasicBlock& block = graph.blocks[b];
      const bool widens = pass >= kFirstWideningPass && block.is_loop_header && in[b].reached();
      if (pass >= 1 && !widens && !rerun) {
        bool inputs_ran = false;
        for (const cfg::BlockId p : predecessors[b]) inputs_ran |= out_stamp[p] > in_stamp[b];
        if (!inputs_ran) continue;
      }
      in_stamp[b] = stamp;
      const AbstractState* single = in_state(b);
      if (single == nullptr) continue;
      if (widens) {
        joined = widen_states(in[b], *single);
        single = &*joined;
        if (trace != nullptr) trace->widened_in_passes.push_back(pass);
      } else if (block.is_loop_header && in[b].reached()) {
        if (!joined) joined = *single;
        joined->heap.widen_versions(in[b].heap);
        single = &*joined;
      }
      if (pass >= 1 && !rerun && in[b].reached() && in[b] == *single) continue;
      in[b] = joined ? std::move(*joined) : *single;
      out[b] = execute_block(context, block, in[b]);
      out_stamp[b] = ++stamp;
      if (trace != nullptr) ++trace->executions[b];
      changed = true;
    }
    held_grew = context.module_held.size() != held;
    if (!changed && !held_grew) break;
  }

  context.recording_on = recording_on;
  context.snapshots_on = snapshots_on;
  if (!recording_on && !snapshots_on) {
    // Each stored out-state is its block's run from its stored in-state: running the blocks once
    // more would only repeat it.
    for (const cfg::BlockId b : order) {
      if (in[b].reached()) leave(graph.blocks[b], std::move(out[b]));
    }
    return exit ? std::move(*exit) : entry;
  }

  // The recording pass reads each block's stored in-state once and nothing reads the out-states
  // after it, so both are moved rather than copied.
  for (const cfg::BlockId b : order) {
    if (!in[b].reached()) continue;
    const cfg::BasicBlock& block = graph.blocks[b];
    AbstractState result = execute_block(context, block, std::move(in[b]));
    if (trace != nullptr) ++trace->final_runs[b];
    leave(block, std::move(result));
  }
  return exit ? std::move(*exit) : entry;
}

}  // namespace vesk::semantic::interpreter::exec
