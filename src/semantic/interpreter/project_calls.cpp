// Calls whose callee is a name or a module attribute, resolved from the call's record: project
// functions (inlined or summarized), methods named through their class, project classes by
// kind, knowledge-profile symbols, several profile mobject classes at once, Python builtins.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/index/project_index.hpp"
#include "knowledge/api_facts.hpp"
#include "python/call_arguments.hpp"
#include "python/implicit_calls.hpp"
#include "semantic/interpreter/callable_index.hpp"
#include "semantic/interpreter/change_scan.hpp"
#include "semantic/interpreter/dispatch.hpp"
#include "semantic/interpreter/exec.hpp"
#include "semantic/interpreter/heap_ops.hpp"
#include "semantic/interpreter/inline.hpp"
#include "semantic/interpreter/models.hpp"
#include "util/dotted_name.hpp"
#include "util/invariant.hpp"

namespace vesk::semantic::interpreter::inlining {

namespace py = python;
using frontend::names::CallArgument;
using frontend::names::CallSite;
using frontend::names::LiteralValue;

namespace {

// Builtins whose result may be or hold what they were given; the others give numbers, texts and
// truths.
constexpr std::array<std::string_view, 10> kHoldingBuiltins = {
    "max", "min", "set", "zip", "dict", "list", "tuple", "sorted", "reversed", "enumerate"};

// A call without effects on the analysed objects; its result (`list(group)`, `zip(a, b)`) may
// still hold what it was given.
Value arguments_only(InterpreterContext& context, const py::Call& call, AbstractState& state) {
  return Value::opaque(identities_of(exec::eval_call_arguments(context, call, state)));
}

// `called`: the called value when the call names no definition (`fs[0]()`, `make()()`); what it
// gives back may be what that value may be or hold.
Value unknown_call(InterpreterContext& context, const py::Call& call, AbstractState& state,
                   const Value& called = Value::opaque()) {
  Value value = exec::eval_unknown_call(context, call, state);
  if (called.reach().empty()) return value;
  return Value::opaque(util::FlatSet<ObjectId>::unite(value.reach(), called.reach()));
}

Value project_class(InterpreterContext& context, const std::string& name, const py::Call& call,
                    const CallSite* record, AbstractState& state) {
  const CallableIndex& inputs = *context.inputs;
  const frontend::index::ProjectIndex& index = inputs.project_index;
  const std::string init = name + ".__init__";
  using frontend::index::ClassKind;
  // What a project `__new__` returns is not followed: it need be no instance, nor initialised.
  if (inputs.project_defines("__new__") && index.constructs_through_new(name))
    return unknown_call(context, call, state);
  // A class that meets several kinds is constructed as the first of animation, mobject, scene.
  if (frontend::meets(index, name, ClassKind::Animation)) {
    return construct_animation(context, KindSet::known({name}), name,
                               inputs.project_animation_facts(name), call, record, state);
  }
  if (frontend::meets(index, name, ClassKind::Mobject)) {
    const ObjectId id =
        heap_ops::alloc(context, exec::site_of(context, call), KindSet::known({name}), state);
    if (inputs.definitions.contains(init)) {
      apply_summary(context, init, Value::object(id), call, record, state);
    } else {
      exec::eval_call_arguments(context, call, state);
    }
    return Value::object(id);
  }
  if (frontend::meets(index, name, ClassKind::Scene)) return arguments_only(context, call, state);
  if (inputs.definitions.contains(init))
    return apply_summary(context, init, Value::opaque(), call, record, state);
  return arguments_only(context, call, state);
}

// `functools.partial`, which calls the function it is given as it is called.
constexpr std::string_view kPartial = "functools.partial";

// The def or lambda a call is given, written there or named by a local.
std::optional<CallableValue> closure_at(InterpreterContext& context, const py::Expr& given,
                                        AbstractState& state) {
  if (given.kind != py::NodeKind::Lambda && given.kind != py::NodeKind::Name) return std::nullopt;
  // A name or a lambda evaluates without effects: the call's own run evaluates it again.
  const Value value = exec::eval_expr(context, given, state);
  if (!value.is(Value::Kind::Callable) || !value.callable().local) return std::nullopt;
  return value.callable();
}

// The def or lambda a call is first given.
std::optional<CallableValue> first_closure(InterpreterContext& context, const py::Call& call,
                                           AbstractState& state) {
  if (call.args.empty()) return std::nullopt;
  return closure_at(context, *call.args.front(), state);
}

// `functools.partial(f)` is called as `f` is; with arguments bound, its calls may give back what
// `f`'s may and what it was given.
Value partial(InterpreterContext& context, const py::Call& call, AbstractState& state) {
  const std::optional<CallableValue> closure = first_closure(context, call, state);
  if (!closure) return unknown_call(context, call, state);
  if (call.args.size() == 1 && call.keywords.empty()) return Value::callable(*closure);
  const Value value = exec::eval_unknown_call(context, call, state);
  return Value::opaque(util::FlatSet<ObjectId>::unite(value.reach(), closure->local->gives));
}

// `np.vectorize(f)` keeps `f` and runs none of it until the wrapper it gives is called; what
// else it is given are options that run nothing.
constexpr std::string_view kVectorize = "numpy.vectorize";

Value vectorize(InterpreterContext& context, const py::Call& call, AbstractState& state) {
  const auto splat = [](const py::Expr* a) { return a->kind == py::NodeKind::Starred; };
  std::optional<CallableValue> closure;
  if (std::none_of(call.args.begin(), call.args.end(), splat) &&
      std::none_of(call.keywords.begin(), call.keywords.end(),
                   [](const py::Keyword* k) { return k->arg.empty(); }))
    closure = first_closure(context, call, state);
  if (!closure) return unknown_call(context, call, state);
  for (std::size_t i = 1; i < call.args.size(); ++i) exec::eval_expr(context, *call.args[i], state);
  for (const py::Keyword* keyword : call.keywords) exec::eval_keyword(context, *keyword, state);
  closure->local->wrapped = true;
  return Value::callable(std::move(*closure));
}

// Whether a call is given a body to run: a generator expression or a def of the run.
bool hands_body(const py::Call& call, const AbstractState& state) {
  const auto runs = [&](const py::Expr* given) {
    if (const auto* starred = py::node_as<py::Starred>(given)) given = starred->value;
    if (given->kind == py::NodeKind::GeneratorExp) return true;
    const auto* name = py::node_as<py::Name>(given);
    const Value* value = name != nullptr ? state.locals.find(std::string_view(name->id)) : nullptr;
    return value != nullptr && value->is(Value::Kind::Callable) && value->callable().local;
  };
  return std::any_of(call.args.begin(), call.args.end(), runs) ||
         std::any_of(call.keywords.begin(), call.keywords.end(),
                     [&](const py::Keyword* k) { return runs(k->value); });
}

// Whether the callee is Manim's `f_always`, which the profile leaves out: a name the file's one
// star import, Manim's, binds, or one it imports from Manim.
bool names_f_always(const CallableIndex& inputs, source::FileId file, const py::Expr& callee) {
  const auto table = inputs.names.names_by_file.find(file);
  if (table == inputs.names.names_by_file.end()) return false;
  const frontend::names::ModuleNames& names = table->second;
  if (const auto* name = py::node_as<py::Name>(&callee); name != nullptr && names.is_unbound(name->id))
    return name->id == knowledge::api::kFAlwaysName &&
           names.has_star_import_from(knowledge::api::kPackage) &&
           !names.has_other_star_import(knowledge::api::kPackage);
  const std::optional<std::string> qualified = names.qualify_expression(callee);
  return qualified && (*qualified == knowledge::api::kFAlways ||
                       *qualified == knowledge::api::star_import_name(knowledge::api::kFAlwaysName));
}

// Manim's `f_always(m.f, *getters, **kwargs)` gives `m` an updater that calls `f` on it with what
// each getter gives, and nothing more (mobject_update_utils.py:49-64). Where `f` is one of Manim's
// methods that keep the updaters and each getter one of Manim's readers bound to something, that
// is all the call does; else none, and the call is one the run does not follow.
std::optional<Value> f_always(InterpreterContext& context, const py::Call& call,
                              AbstractState& state) {
  const CallableIndex& inputs = *context.inputs;
  if (call.args.empty()) return std::nullopt;
  const auto* method = py::node_as<py::Attribute>(call.args.front());
  const auto updaters = knowledge::api::updater_keeping_methods();
  if (method == nullptr || !knowledge::api::keeps_updaters(method->attr) ||
      std::any_of(updaters.begin(), updaters.end(),
                  [&](std::string_view n) { return inputs.project_defines(n); }))
    return std::nullopt;
  for (std::size_t i = 1; i < call.args.size(); ++i) {
    const auto* getter = py::node_as<py::Attribute>(call.args[i]);
    if (getter == nullptr || !knowledge::api::only_reads_receiver(getter->attr) ||
        inputs.project_defines(getter->attr))
      return std::nullopt;
  }
  if (std::any_of(call.keywords.begin(), call.keywords.end(),
                  [](const py::Keyword* k) { return k->arg.empty(); }))
    return std::nullopt;
  const Value host = exec::eval_expr(context, *method->value, state);
  if (!host.is(Value::Kind::Object)) return std::nullopt;
  for (std::size_t i = 1; i < call.args.size(); ++i)
    exec::eval_expr(context, *py::node_as<py::Attribute>(call.args[i])->value, state);
  for (const py::Keyword* keyword : call.keywords) exec::eval_expr(context, *keyword->value, state);
  // Its updater takes the mobject alone.
  const std::vector<Parameter> parameters{Parameter{"mob", false, ParameterKind::PositionalOrKeyword}};
  heap_ops::register_updater(context, host.object_id(),
                             dispatch::updater_fact(CallbackRef{}, parameters, false),
                             exec::site_of(context, call), state);
  return host;
}

bool is_profile_mobject(const CallableIndex& inputs, std::string_view name) {
  const knowledge::SymbolEntry* entry = inputs.profile_symbol(name);
  return entry != nullptr && frontend::is_mobject_kind(entry->kind);
}

}  // namespace

std::optional<Value> call_wrapped(InterpreterContext& context, std::string_view qualified,
                                  const dependency::CallableDefinition& definition,
                                  const py::Call& call, bool scene, AbstractState& state) {
  bool project_decorated = false;
  const bool changes =
      exec::decorated_call_may_change(context, qualified, definition, state, project_decorated);
  if (!project_decorated) return std::nullopt;
  // The name is bound to what the project's decorator gave: a wrapper the run does not follow.
  const std::vector<Value> given = exec::eval_call_arguments(context, call, state);
  util::FlatSet<ObjectId> reach = identities_of(given);
  if (!changes) return Value::opaque();
  reach = util::FlatSet<ObjectId>::unite(reach, context.module_held);
  exec::eval_unfollowed_mutation(context, call, reach, scene, state);
  return Value::opaque(std::move(reach));
}

Value call_project_function(InterpreterContext& context, const py::Call& call,
                            const CallSite* record, AbstractState& state) {
  const auto* name = py::node_as<py::Name>(call.func);
  Value called;
  if (name == nullptr) {
    called = exec::eval_expr(context, *call.func, state);
  } else if (const Value* bound = state.locals.find(std::string_view(name->id))) {
    called = *bound;
  }
  // A def or lambda bound in the running function shadows whatever the name resolves to.
  if (called.is(Value::Kind::Callable) && called.callable().local) {
    const CallableValue callable = called.callable();
    return call_local(context, callable, call, state);
  }
  // So does any other value that tells what a call of it runs.
  if (std::optional<Value> value = exec::call_value(context, call, record, called, state))
    return std::move(*value);
  const CallableIndex& inputs = *context.inputs;
  const frontend::names::TextList candidates =
      record != nullptr ? record->callee.candidates : frontend::names::TextList();
  // A function of the project the name holds, where the record names nothing.
  if (candidates.empty() && called.is(Value::Kind::Callable) &&
      called.callable().target.kind == CallableTarget::Kind::Name) {
    const std::string name = called.callable().target.name;
    if (const auto it = inputs.definitions.find(name);
        it != inputs.definitions.end() && !it->second.class_name) {
      if (std::optional<Value> wrapped = call_wrapped(context, name, it->second, call, false, state))
        return std::move(*wrapped);
      return inline_or_apply(context, name, std::nullopt, call, record, state);
    }
  }

  if (candidates.size() == 1) {
    const std::string_view callee = candidates.front();
    // Most callees are library classes: the hashed test of the last name rules out a project
    // definition without a search of the definitions by the whole name.
    if (inputs.project_defines(util::short_name(callee))) {
      if (const auto it = inputs.definitions.find(callee); it != inputs.definitions.end()) {
        if (std::optional<Value> wrapped =
                call_wrapped(context, callee, it->second, call, false, state))
          return std::move(*wrapped);
        if (!it->second.class_name)
          return inline_or_apply(context, callee, std::nullopt, call, record, state);
        return apply_summary(context, callee, std::nullopt, call, record, state);
      }
    }
    if (inputs.is_project_class(callee))
      return project_class(context, std::string(callee), call, record, state);
    if (inputs.profile != nullptr && record != nullptr) {
      if (const knowledge::SymbolEntry* entry = inputs.profile_symbol(callee))
        return construct_group(context, callee, *entry, call, *record, state);
    }
    if (callee == kPartial) return partial(context, call, state);
    if (callee == kVectorize) return vectorize(context, call, state);
    return unknown_call(context, call, state, called);
  }

  if (candidates.size() > 1) {
    if (inputs.profile == nullptr ||
        !std::all_of(candidates.begin(), candidates.end(),
                     [&](std::string_view c) { return is_profile_mobject(inputs, c); })) {
      return unknown_call(context, call, state, called);
    }
    exec::eval_call_arguments(context, call, state);
    KindSet kind = KindSet::known(std::vector<std::string>(candidates.begin(), candidates.end()));
    const ObjectId id = heap_ops::alloc(context, exec::site_of(context, call), kind, state);
    if (heap::ObjectState* object = state.heap.get_mut(id))
      init_constructed(*object, kind, *record);
    return Value::object(id);
  }

  if (candidates.empty() &&
      (name == nullptr || state.locals.find(std::string_view(name->id)) == nullptr) &&
      names_f_always(inputs, context.current_file, *call.func)) {
    if (const std::optional<Value> host = f_always(context, call, state)) return *host;
  }

  // `next` runs what advancing its argument runs: its `__next__`, or a generator's body up to
  // its next element.
  if (name != nullptr && name->id == "next" &&
      state.locals.find(std::string_view(name->id)) == nullptr && candidates.empty() &&
      !call.args.empty() && call.args.front()->kind != py::NodeKind::Starred) {
    std::vector<Value> values = exec::eval_call_arguments(context, call, state);
    const bool made = values[0].generator() != nullptr;
    values[0] = exec::iterate_generator(context, call, values[0], state);
    if (!made) {
      std::vector<python::implicit::Use> uses;
      python::implicit::builtin_uses(name->id, call, uses);
      for (const python::implicit::Use& use : uses)
        exec::run_on_use(context, call, use, values[0], state);
    }
    return Value::opaque(identities_of(values));
  }
  if (name != nullptr && (name->id == exec::kMapBuiltin || name->id == exec::kFilterBuiltin) &&
      state.locals.find(std::string_view(name->id)) == nullptr) {
    if (!exec::calls_what_it_is_given(call, name->id)) return arguments_only(context, call, state);
    if (const std::optional<CallableValue> closure = first_closure(context, call, state)) {
      return exec::eval_unfollowed_local_call(context, call, *closure->local, state,
                                              name->id == exec::kMapBuiltin);
    }
    // A function of the project it calls on each element changes nothing where its body only
    // reads: what the call gives is what the elements and the function are.
    if (const py::Expr* given = call.args.empty() ? nullptr : call.args.front();
        given != nullptr && given->kind != py::NodeKind::Starred &&
        !exec::called_may_change(
            context, *given,
            record != nullptr ? record->positional(0, frontend::names::StarArgs::Unknown)
                              : nullptr,
            state))
      return arguments_only(context, call, state);
  }
  if (name != nullptr && python::implicit::is_reading_builtin(name->id)) {
    // What it is given as `key` it calls on each element: unless that only reads, the call is
    // one the run does not follow.
    if (const py::Keyword* key = py::keyword_argument(call, exec::kKeyKeyword);
        key != nullptr && exec::calls_what_it_is_given(call, name->id) &&
        exec::called_may_change(
            context, *key->value,
            record != nullptr ? record->arguments.keyword(exec::kKeyKeyword) : nullptr, state)) {
      if (const std::optional<CallableValue> closure = closure_at(context, *key->value, state))
        return exec::eval_unfollowed_local_call(context, call, *closure->local, state, false);
      return unknown_call(context, call, state, called);
    }
    const bool handed = hands_body(call, state);
    std::vector<Value> values = exec::eval_call_arguments(context, call, state);
    // A generator made before runs as the builtin iterates it.
    for (Value& value : values) value = exec::iterate_generator(context, call, value, state);
    util::FlatSet<ObjectId> reach = identities_of(values);
    // Reading what it is given may run the project's special methods on a value that may be of
    // its classes, and the body of a generator expression: unless those only read, the call
    // may change what it was given.
    // `hasattr` may run a property of the project's too.
    const bool project_values =
        !reach.empty() &&
        std::any_of(values.begin(), values.end(),
                    [&](const Value& value) {
                      return exec::may_be_project_instance(context, value, state);
                    }) &&
        (name->id == exec::kHasattrBuiltin || [&] {
          std::vector<python::implicit::Use> uses;
          python::implicit::builtin_uses(name->id, call, uses);
          return exec::may_run_implicitly(context, uses);
        }());
    if ((handed || project_values) && exec::builtin_may_change(context, call, record, state))
      exec::eval_unfollowed_mutation(context, call, reach, false, state);
    if (std::find(kHoldingBuiltins.begin(), kHoldingBuiltins.end(), name->id) !=
        kHoldingBuiltins.end()) {
      return Value::opaque(std::move(reach));
    }
    return Value::opaque();
  }
  return unknown_call(context, call, state, called);
}

}  // namespace vesk::semantic::interpreter::inlining
