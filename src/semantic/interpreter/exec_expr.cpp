// Expression evaluation: every expression kind, and the routing of each call to its model.

#include <algorithm>
#include <array>
#include <unordered_set>

#include "frontend/duration_arguments.hpp"
#include "frontend/index/records.hpp"
#include "knowledge/api_facts.hpp"
#include "python/call_arguments.hpp"
#include "python/implicit_calls.hpp"
#include "python/walkers.hpp"
#include "semantic/interpreter/callable_index.hpp"
#include "semantic/interpreter/change_scan.hpp"
#include "semantic/interpreter/exec.hpp"
#include "semantic/interpreter/local_syntax.hpp"
#include "semantic/interpreter/inline.hpp"
#include "semantic/interpreter/models.hpp"
#include "util/dotted_name.hpp"

namespace vesk::semantic::interpreter::exec {

namespace py = python;
namespace api = knowledge::api;
namespace implicit = python::implicit;

namespace {

const py::Name* as_name(const py::Expr* e) { return py::node_as<py::Name>(e); }

// `self` of a method of a class that is no scene: the object the method was called on.
std::optional<ObjectId> self_object(const AbstractState& state) {
  const Value* self = state.locals.find(std::string_view("self"));
  if (self == nullptr || !self->is(Value::Kind::Object)) return std::nullopt;
  return self->object_id();
}

Value literal_of(const py::Constant& c) {
  switch (c.value_kind) {
    case py::ConstantKind::False: return Value::literal(LiteralKind::False);
    case py::ConstantKind::True: return Value::literal(LiteralKind::True);
    case py::ConstantKind::None: return Value::literal(LiteralKind::None);
    case py::ConstantKind::Str:
    case py::ConstantKind::Bytes: return Value::literal(LiteralKind::Str);
    case py::ConstantKind::Int:
    case py::ConstantKind::Float:
    case py::ConstantKind::Complex: return Value::literal(LiteralKind::Number);
    case py::ConstantKind::Ellipsis: break;
  }
  return Value::opaque();
}

void eval_all(InterpreterContext& context, const py::NodeList<py::Expr>& list,
              AbstractState& state) {
  for (const py::Expr* e : list) eval_expr(context, *e, state);
}

void eval_optional(InterpreterContext& context, const py::Expr* e, AbstractState& state) {
  if (e != nullptr) eval_expr(context, *e, state);
}

// Evaluates the expressions in order; the result may hold whatever any of them may be, the defs
// and lambdas among them included.
Value eval_holding(InterpreterContext& context, const py::NodeList<py::Expr>& list,
                   AbstractState& state) {
  std::vector<ObjectId> held;
  std::vector<Value> callables;
  for (const py::Expr* e : list) {
    if (e == nullptr) continue;
    Value value = eval_expr(context, *e, state);
    value.collect_held(held);
    std::vector<CallableValue> found;
    value.collect_callables(found);
    for (CallableValue& c : found) callables.push_back(Value::callable(std::move(c)));
  }
  util::FlatSet<ObjectId> reach = util::FlatSet<ObjectId>::from_unsorted(std::move(held));
  if (callables.empty()) return Value::opaque(std::move(reach));
  return Value::opaque_holding(std::move(reach), Value::sequence(std::move(callables)));
}

// Whether a global name of the running module may hold what the run stores: a value, or (what
// is stored is then an attribute or an item of it, `owner`) a module or a class of the project.
// A function or an import of code outside the project holds nothing of the run's.
enum class GlobalUse : std::uint8_t { Value, Owner };
bool may_hold_stored(const InterpreterContext& context, std::string_view name, GlobalUse use) {
  const auto& modules = context.inputs->project_index.modules;
  const auto module = modules.find(context.module_name);
  if (module == modules.end()) return false;
  const frontend::names::Binding* binding = module->second.bindings.find(name);
  if (binding == nullptr) return false;
  switch (binding->kind) {
    case frontend::names::BindingKind::Value:
    case frontend::names::BindingKind::Unknown: return true;
    case frontend::names::BindingKind::Module: return modules.contains(binding->text);
    case frontend::names::BindingKind::Class: return use == GlobalUse::Owner;
    default: return false;
  }
}

Value eval_name(InterpreterContext& context, const py::Name& name, const AbstractState& state) {
  if (const Value* value = state.locals.find(std::string_view(name.id))) return *value;
  // A global of the module may hold what the run stored in one.
  if (!context.module_held.empty() && may_hold_stored(context, name.id, GlobalUse::Value))
    return Value::opaque(context.module_held);
  const CallableIndex& inputs = *context.inputs;
  // Most other names are imports and builtins: no definition ends in them, and no qualified
  // name need be built to tell.
  if (!inputs.project_defines(name.id)) return Value::opaque();
  std::string qualified = context.module_name;
  qualified.append(".").append(name.id);
  if (!inputs.definitions.contains(qualified)) return Value::opaque();
  CallableValue callable;
  if (const auto params = inputs.project_index.functions.find(qualified);
      params != inputs.project_index.functions.end()) {
    callable.params = params->second;
  }
  callable.target = {CallableTarget::Kind::Name, std::move(qualified), {}};
  return Value::callable(std::move(callable));
}

}  // namespace

void widen_receiver(const py::Expr& receiver, const util::FlatSet<ObjectId>& stored,
                    AbstractState& state) {
  if (stored.empty()) return;
  Bindings* bindings = nullptr;
  std::string_view key;
  if (const py::Name* name = as_name(&receiver)) {
    bindings = &state.locals;
    key = name->id;
  } else if (const auto* attribute = py::node_as<py::Attribute>(&receiver)) {
    if (is_self_name(*attribute->value, state)) {
      bindings = &state.self_attributes;
      key = attribute->attr;
    }
  }
  if (bindings == nullptr) return;
  const Value* bound = bindings->find(key);
  if (bound == nullptr || !bound->is(Value::Kind::Opaque)) return;
  util::FlatSet<ObjectId> reach = util::FlatSet<ObjectId>::unite(bound->reach(), stored);
  if (reach.size() != bound->reach().size())
    bindings->insert_or_assign(std::string(key), Value::opaque(std::move(reach)));
}

bool of_module_global(const InterpreterContext& context, const py::Expr& e,
                      const AbstractState& state) {
  const py::Expr* root = &e;
  bool reached = false;  // through an attribute or an item
  while (true) {
    if (const auto* attribute = py::node_as<py::Attribute>(root)) {
      root = attribute->value;
    } else if (const auto* item = py::node_as<py::Subscript>(root)) {
      root = item->value;
    } else {
      break;
    }
    reached = true;
  }
  const auto* name = py::node_as<py::Name>(root);
  return name != nullptr && state.locals.find(std::string_view(name->id)) == nullptr &&
         may_hold_stored(context, name->id, reached ? GlobalUse::Owner : GlobalUse::Value);
}

void keep_in_module(const py::Expr& target, const util::FlatSet<ObjectId>& stored,
                    InterpreterContext& context, AbstractState& state) {
  if (!stored.empty() && of_module_global(context, target, state))
    hold_in_module(context, stored);
}

void hold_in_module(InterpreterContext& context, const util::FlatSet<ObjectId>& stored) {
  if (!stored.empty())
    context.module_held = util::FlatSet<ObjectId>::unite(context.module_held, stored);
}

bool may_run_implicitly(const InterpreterContext& context, std::span<const implicit::Use> uses) {
  const CallableIndex& inputs = *context.inputs;
  const auto defines = [&](std::string_view name) { return inputs.project_defines(name); };
  for (const implicit::Use& use : uses) {
    if (implicit::iterates(use.construct) && !inputs.generators().empty()) return true;
    for (const implicit::Method& method : implicit::methods(use)) {
      const std::string_view name = method.name.empty() ? use.attribute : method.name;
      if (defines(name)) return true;
      if (method.lookup == implicit::Lookup::Attribute) {
        implicit::Use read;
        read.construct = implicit::Construct::AttributeRead;
        for (const implicit::Method& run : implicit::methods(read)) {
          if (!run.name.empty() && defines(run.name)) return true;
        }
      }
    }
  }
  return false;
}

bool may_be_project_instance(const InterpreterContext& context, const Value& value,
                             const AbstractState& state) {
  if (value.is(Value::Kind::Literal)) return false;  // a builtin type's
  if (!value.is(Value::Kind::Object)) return true;
  const heap::ObjectState* facts = state.heap.get(value.object_id());
  if (facts == nullptr || !facts->kind.is_known()) return true;
  return std::any_of(
      facts->kind.names().begin(), facts->kind.names().end(),
      [&](const std::string& name) { return context.inputs->is_project_class(name); });
}

void write_updater_list(InterpreterContext& context, const ObjectId& owner, bool empties,
                        const py::Node& site, AbstractState& state) {
  const AllocationSite at = site_of(context, site);
  if (empties) {
    heap_ops::clear_updaters(context, owner, event_certainty(context), at, state);
    return;
  }
  heap_ops::possibly_touch_updaters(context, {owner}, true, at, state);
  if (heap::ObjectState* object = state.heap.get_mut(owner);
      object != nullptr && object->unseen_updaters == TriState::No)
    object->unseen_updaters = TriState::Maybe;
}

bool empty_sequence(const py::Expr& expression) {
  if (const auto* display = py::node_as<py::Sequence>(&expression)) return display->elts.empty();
  const auto* call = py::node_as<py::Call>(&expression);
  const auto* callee = call != nullptr ? py::node_as<py::Name>(call->func) : nullptr;
  return callee != nullptr && (callee->id == "list" || callee->id == "tuple") &&
         call->args.empty() && call->keywords.empty();
}

void run_implicit(InterpreterContext& context, const py::Expr& expression, const Value& value,
                  AbstractState& state) {
  // Asked before every method call: the cheap tests first, and the reach copied only then.
  if (!may_be_project_instance(context, value, state)) return;
  util::FlatSet<ObjectId> reach = value.identities();
  if (reach.empty()) return;
  // Most are attributes, which make one use: none is gathered for one the project runs nothing of.
  if (const auto* attribute = py::node_as<py::Attribute>(&expression)) {
    implicit::Use use;
    use.construct = attribute->ctx == py::ExprContext::Store ? implicit::Construct::AttributeStore
                    : attribute->ctx == py::ExprContext::Del ? implicit::Construct::AttributeDelete
                                                             : implicit::Construct::AttributeRead;
    use.attribute = attribute->attr;
    if (!may_run_implicitly(context, {&use, 1})) return;
  } else {
    std::vector<implicit::Use> uses;
    implicit::uses_of(expression, uses);
    if (uses.empty() || !may_run_implicitly(context, uses)) return;
  }
  if (!evaluation_may_change(context, expression, state)) return;
  eval_unfollowed_mutation(context, expression, reach, false, state);
}

void free_name_reach(const py::Expr& generator, const AbstractState& state,
                     std::vector<ObjectId>& out) {
  util::walk_expression(generator, [&](const py::Expr& x) {
    if (const auto* name = py::node_as<py::Name>(&x)) {
      if (const Value* value = state.locals.find(std::string_view(name->id)))
        value->collect_held(out);
    }
  });
}

Value iterate_generator(InterpreterContext& context, const py::Node& site, const Value& value,
                        AbstractState& state) {
  const PendingGenerator* generator = value.generator();
  if (generator == nullptr) return value;
  // In the activation that made it, its body runs here, on the elements its first iterable gave
  // and on what its free names hold now.
  if (generator->activation == context.activation &&
      generator->function == context.definition_site)
    return eval_clauses(context, *generator->expression, &generator->elements, state);
  // Elsewhere it is judged by its body: unless that only reads, what it was made on and what
  // its free names hold may change, and the scene where it reads `self`.
  if (!evaluation_may_change(context, *generator->expression, state)) return value;
  std::vector<ObjectId> reach(value.reach().begin(), value.reach().end());
  free_name_reach(*generator->expression, state, reach);
  bool scene = false;
  util::walk_expression(*generator->expression,
                        [&](const py::Expr& x) { scene = scene || is_self_name(x, state); });
  eval_unfollowed_mutation(context, site, util::FlatSet<ObjectId>::from_unsorted(std::move(reach)),
                           scene, state);
  return value;
}

void run_on_use(InterpreterContext& context, const py::Node& site, const implicit::Use& use,
                const Value& value, AbstractState& state) {
  if (implicit::iterates(use.construct) && value.generator() != nullptr) {
    iterate_generator(context, site, value, state);
    return;
  }
  const util::FlatSet<ObjectId> reach = value.identities();
  if (reach.empty()) return;
  const std::span<const implicit::Use> uses(&use, 1);
  if (!may_be_project_instance(context, value, state) || !may_run_implicitly(context, uses))
    return;
  if (!use_may_change(context, use, state)) return;
  eval_unfollowed_mutation(context, site, reach, false, state);
}

Value eval_splat(InterpreterContext& context, const py::Starred& splat, AbstractState& state) {
  Value value = iterate_generator(context, splat, eval_expr(context, *splat.value, state), state);
  run_implicit(context, splat, value, state);
  return value;
}

Value eval_keyword(InterpreterContext& context, const py::Keyword& keyword, AbstractState& state) {
  Value value = eval_expr(context, *keyword.value, state);
  if (keyword.arg.empty()) {
    implicit::Use mapping;
    mapping.construct = implicit::Construct::Mapping;
    mapping.operand = keyword.value;
    run_on_use(context, keyword, mapping, value, state);
  }
  return value;
}

namespace {

// What an attribute of `owner` may be or hold: the owner, and what stores to the attribute of
// any object the owner may be put there; for one owner, the object a sure store put there, when
// nothing of the project's may stand between the store and the read (a property or a method of
// that name, an attribute hook).
Value stored_in(const InterpreterContext& context, const Value& owner, std::string_view name,
                const AbstractState& state) {
  util::FlatSet<ObjectId> reach = owner.identities();
  const auto* by_owner = state.attribute_stores.find(name);
  if (by_owner == nullptr || reach.empty()) return Value::opaque(std::move(reach));
  if (owner.is(Value::Kind::Object)) {
    const AttributeHeld* held = by_owner->find(state.heap.canonical_id(owner.object_id()));
    const CallableIndex& inputs = *context.inputs;
    const auto hooks = implicit::attribute_hooks();
    if (held != nullptr && held->exact && !inputs.project_defines(name) &&
        std::none_of(hooks.begin(), hooks.end(),
                     [&](std::string_view hook) { return inputs.project_defines(hook); }))
      return Value::object(*held->exact);
  }
  std::vector<ObjectId> held(reach.begin(), reach.end());
  for (const ObjectId& id : reach) {
    if (const AttributeHeld* stored = by_owner->find(state.heap.canonical_id(id)))
      held.insert(held.end(), stored->reach.begin(), stored->reach.end());
  }
  if (held.size() == reach.size()) return Value::opaque(std::move(reach));
  return Value::opaque(util::FlatSet<ObjectId>::from_unsorted(std::move(held)));
}

Value eval_attribute(InterpreterContext& context, const py::Attribute& attribute,
                     AbstractState& state) {
  if (is_self_name(*attribute.value, state)) {
    const Value* value = state.self_attributes.find(std::string_view(attribute.attr));
    if (value != nullptr) return *value;
    // The scene's own member list holds every displayed top-level object.
    if (attribute.attr == api::kSceneMobjectsAttribute) {
      if (const heap::SceneState* scene = state.heap.scene(context.scene_object))
        return Value::opaque(util::FlatSet<ObjectId>::from_unsorted(scene->members.to_vector()));
    }
    // A method of the scene's order, undecorated, is a bound method a later call runs.
    if (context.inputs->project_defines(attribute.attr)) {
      if (const auto defining = defining_class(context, context.mro.begin(), attribute.attr)) {
        std::string qualified = std::string(*defining).append(".").append(attribute.attr);
        if (const dependency::CallableDefinition* method = mro_definition(context, qualified);
            method != nullptr && !method->decorated) {
          CallableValue bound;
          bound.target = {CallableTarget::Kind::Name, std::move(qualified), {}, true};
          return Value::callable(std::move(bound));
        }
      }
    }
    return Value::opaque();
  }
  const Value object = eval_expr(context, *attribute.value, state);
  // A class of the project is a global of its module: what the run stored in its attributes.
  if (!context.module_held.empty() && !object.is(Value::Kind::Object) &&
      of_module_global(context, attribute, state))
    return Value::opaque(context.module_held);
  run_implicit(context, attribute, object, state);
  // Any other attribute (a bound method, a submobject list, a number) may be or hold what its
  // owner may be: `m.shift` reaches `m`; and what a store to it put there (`flow.path`).
  if (!object.is(Value::Kind::Object))
    return Value::opaque_holding(stored_in(context, object, attribute.attr, state).reach(), object);
  if (attribute.attr == api::kTargetAttribute) {
    const heap::ObjectState* facts = state.heap.get(object.object_id());
    if (facts != nullptr && facts->target) return Value::object(*facts->target);
    return Value::opaque();
  }
  if (attribute.attr == api::kAnimateAttribute) {
    return heap_ops::animate_access(context, object.object_id(), attribute.start, attribute.end,
                                    state);
  }
  if (attribute.attr == api::kUpdatersAttribute &&
      !context.inputs->project_defines(api::kUpdatersAttribute))
    return Value::updater_list(object.object_id());
  // What a store put there; else a bound method or a value the object holds, which a call
  // later runs as the method it may be.
  Value stored = stored_in(context, object, attribute.attr, state);
  if (stored.is(Value::Kind::Object) || stored.reach().size() > 1) return stored;
  return Value::attribute_of(object.object_id(), attribute.attr);
}

}  // namespace

// One lookup in the scene orders' table when it holds the order and no class statement of the
// run shadows another, else each class looked up in turn.
std::optional<std::string_view> defining_class(const InterpreterContext& context,
                                               mro::MroList::const_iterator from,
                                               std::string_view method) {
  const CallableIndex& inputs = *context.inputs;
  if (context.own_class == nullptr && inputs.scene_orders.holds(context.mro)) {
    return inputs.scene_orders.defining_class(from, method);
  }
  std::string qualified;
  for (auto it = from; it != context.mro.end(); ++it) {
    qualified.assign(*it).append(".").append(method);
    if (mro_definition(context, qualified) != nullptr) return std::string_view(*it);
  }
  return std::nullopt;
}

namespace {

// `super().m(...)`: the marker, then the next project definition along the MRO, then the
// profile's, else only the arguments.
Value eval_super_call(InterpreterContext& context, const py::Call& call, std::string_view method,
                      const frontend::names::CallSite* record, AbstractState& state) {
  if (method == context.function_name) state.super_call = AbstractState::kYes;
  if (!context.current_class) {
    eval_call_arguments(context, call, state);
    return Value::opaque();
  }
  const CallableIndex& inputs = *context.inputs;
  auto from = std::find(context.mro.begin(), context.mro.end(), *context.current_class);
  from = from == context.mro.end() ? context.mro.begin() : std::next(from);
  // A parent's method reached from an object's own method runs on that object, not the scene.
  const std::optional<ObjectId> receiver = self_object(state);
  if (const auto defining = defining_class(context, from, method)) {
    const std::string qualified = std::string(*defining).append(".").append(method);
    if (receiver) {
      return inlining::apply_summary(context, qualified, Value::object(*receiver), call, record,
                                     state);
    }
    return inlining::try_inline(context, qualified, call, record, state);
  }
  if (method == "__init__" && self_is_scene(state) && record != nullptr) {
    std::optional<TriState> always_update;
    if (const frontend::names::CallArgument* argument =
            record->arguments.keyword(knowledge::api::kSceneAlwaysUpdateAttribute)) {
      always_update = TriState::Maybe;
      if (argument->literal &&
          argument->literal->kind == frontend::names::LiteralValue::Kind::Bool) {
        always_update = argument->literal->bool_value ? TriState::Yes : TriState::No;
      }
    } else if (record->has_star_kwargs) {
      always_update = TriState::Maybe;
    }
    if (always_update) {
      if (heap::SceneState* scene = state.heap.scene_mut(context.scene_object)) {
        scene->always_update_mobjects = *always_update;
      }
    }
  }
  for (const std::string& ancestor : context.profile_bases) {
    if (const auto hit = inputs.resolve_profile_method(ancestor, method)) {
      if (receiver)
        return dispatch::mobject_method(context, *receiver, hit->first, *hit->second, call, state);
      return play::model_scene_call(context, *hit->second, call, record, state);
    }
  }
  eval_call_arguments(context, call, state);
  return Value::opaque();
}

bool is_mobject(const InterpreterContext& context, const ObjectId& id, const AbstractState& state) {
  const heap::ObjectState* facts = state.heap.get(id);
  if (facts == nullptr || !facts->kind.is_known() || facts->kind.names().empty()) return false;
  return std::all_of(
      facts->kind.names().begin(), facts->kind.names().end(),
      [&](const std::string& name) { return context.inputs->is_mobject_class_name(name, false); });
}

// A value the run does not know may be one of the objects it reaches (`for m in [x]`, `t[0]`):
// Manim's methods that take updaters off or switch them may then have done so to that object,
// and down its family where the method goes on there.
void touch_reached_updaters(InterpreterContext& context, const py::Call& call,
                            std::string_view method, const Value& receiver, AbstractState& state) {
  const bool removes = api::removes_updaters(method) || api::replaces_updaters(method);
  if (!removes && !api::switches_updating(method)) return;
  const util::FlatSet<ObjectId> reach = receiver.identities();
  if (reach.empty()) return;
  heap_ops::possibly_touch_updaters(
      context, heap_ops::updater_method_reach(state, reached_objects(state, reach), method, call),
      removes, site_of(context, call), state);
}

Value eval_method_call(InterpreterContext& context, const py::Call& call,
                       const py::Attribute& callee_node, const frontend::names::CallSite* record,
                       const Value& receiver, AbstractState& state, bool result_used);

// A position of a sequence of known length, by a constant index: what the sequence holds there.
const Value* position_of(const Value& sequence, const py::Expr& index) {
  const std::vector<Value>* parts = sequence.parts();
  if (parts == nullptr) return nullptr;
  const std::optional<std::int64_t> at = python::signed_int_constant_value(index);
  if (!at) return nullptr;
  const auto size = static_cast<std::int64_t>(parts->size());
  const std::int64_t i = *at < 0 ? *at + size : *at;
  return i >= 0 && i < size ? &(*parts)[static_cast<std::size_t>(i)] : nullptr;
}

// `Mobject.get_updaters`, which gives the object's own list (mobject.py:1013).
constexpr std::string_view kGetUpdatersMethod = "get_updaters";


// `result_used` false: the caller drops the value, which an unknown method then need not build.
Value eval_call(InterpreterContext& context, const py::Call& call, AbstractState& state,
                bool result_used = true) {
  const AllocationSite site = site_of(context, call);
  const frontend::names::CallSite* record =
      context.inputs->names.last_call_at(site.file, site.start, site.end);
  const auto* callee = py::node_as<py::Attribute>(call.func);
  if (callee == nullptr) return inlining::call_project_function(context, call, record, state);

  if (const auto* receiver_call = py::node_as<py::Call>(callee->value)) {
    const py::Name* function = as_name(receiver_call->func);
    if (function != nullptr && function->id == "super" && receiver_call->args.empty()) {
      return eval_super_call(context, call, callee->attr, record, state);
    }
  }
  if (record != nullptr && record->callee.kind == frontend::names::CalleeKind::ModuleAttribute) {
    return inlining::call_project_function(context, call, record, state);
  }
  const auto* element = py::node_as<py::Subscript>(callee->value);
  if (element == nullptr) {
    return eval_method_call(context, call, *callee, record,
                            eval_expr(context, *callee->value, state), state, result_used);
  }
  // An element or a slice of a mobject is a mobject, and its `copy()` a deep copy: a new object
  // that holds none of the group's.
  const Value group = eval_expr(context, *element->value, state);
  const Value key = eval_expr(context, *element->slice, state);
  run_implicit(context, *element,
               Value::opaque(util::FlatSet<ObjectId>::unite(group.identities(), key.identities())),
               state);
  if (const Value* part = position_of(group, *element->slice))
    return eval_method_call(context, call, *callee, record, *part, state, result_used);
  if (callee->attr == api::kCopyMethod && call.args.empty() && call.keywords.empty() &&
      group.is(Value::Kind::Object) && is_mobject(context, group.object_id(), state)) {
    const ObjectId copy =
        heap_ops::alloc(context, site_of(context, call), KindSet::unknown(), state);
    if (heap::ObjectState* facts = state.heap.get_mut(copy)) {
      facts->saved_state = TriState::Maybe;
      facts->has_target = TriState::Maybe;
    }
    return Value::object(copy);
  }
  return eval_method_call(context, call, *callee, record,
                          Value::opaque_holding(group.identities(), group), state, result_used);
}

Value unknown_call(InterpreterContext& context, const py::Call& call, AbstractState& state,
                   const Value* receiver, const LocalBody* local,
                   util::FlatSet<ObjectId>* arguments_reach = nullptr, bool result_used = true,
                   bool changes = true, Aspect changed = Aspect::Any);

Value eval_method_call(InterpreterContext& context, const py::Call& call,
                       const py::Attribute& callee_node, const frontend::names::CallSite* record,
                       const Value& receiver, AbstractState& state, bool result_used) {
  const py::Attribute* callee = &callee_node;
  // Looking the method up is an attribute's read: a project class's `__getattribute__`, or its
  // `__getattr__` where it has no such method, runs before the call. Python's list of updaters
  // is no project class's.
  if (receiver.is(Value::Kind::Opaque) && !receiver.updaters_of())
    run_implicit(context, callee_node, receiver, state);
  switch (receiver.kind()) {
    case Value::Kind::Object:
      if (callee->attr == kGetUpdatersMethod && !context.inputs->project_defines(callee->attr)) {
        eval_call_arguments(context, call, state);
        return Value::updater_list(receiver.object_id());
      }
      // `m.animate(...)` is the builder `m.animate` is, given the keywords of what it builds.
      if (callee->attr == api::kAnimateAttribute &&
          !context.inputs->project_defines(callee->attr)) {
        const Value builder = heap_ops::animate_access(context, receiver.object_id(), callee->start,
                                                       callee->end, state);
        return heap_ops::animate_builder(context, builder.builder(), callee->attr, call, record,
                                         state);
      }
      run_implicit(context, callee_node, receiver, state);
      return dispatch::dispatch_method(context, receiver.object_id(), callee->attr, call, record,
                                       state);
    case Value::Kind::AnimateBuilder:
      return heap_ops::animate_builder(context, receiver.builder(), callee->attr, call, record,
                                       state);
    case Value::Kind::SelfRef: return call_self_method(context, callee->attr, call, record, state);
    default: {
      if (const std::optional<ObjectId>& owner = receiver.updaters_of()) {
        // The list's own methods: those that read it change nothing, `clear` takes every updater
        // off, any other may take some off or put one in.
        std::vector<Value> given = eval_call_arguments(context, call, state);
        if (!implicit::list_method_reads(callee->attr))
          write_updater_list(context, *owner, callee->attr == "clear", call, state);
        // What a read gives may be an updater, which holds nothing the run knows.
        return Value::opaque(identities_of(given));
      }
      // `xs.sort(key=f)` calls `f` on each element, even on one: unless that only reads, it may
      // change the elements and what `f` captured.
      if (const py::Keyword* key = py::keyword_argument(call, kKeyKeyword);
          key != nullptr &&
          called_may_change(context, *key->value,
                            record != nullptr ? record->arguments.keyword(kKeyKeyword) : nullptr,
                            state)) {
        // A name or a lambda evaluates without effects; any other key is evaluated once, by the
        // call's own run.
        const py::NodeKind kind = key->value->kind;
        const Value given = kind == py::NodeKind::Name || kind == py::NodeKind::Lambda
                                ? eval_expr(context, *key->value, state)
                                : Value::opaque();
        return eval_unfollowed_run(context, call, local_body(&given), receiver, state);
      }
      util::FlatSet<ObjectId> given;
      Value result = unknown_call(context, call, state, &receiver, nullptr, &given, result_used);
      touch_reached_updaters(context, call, callee->attr, receiver, state);
      // What it may have stored in the receiver: what it was given, but the receiver itself. A
      // list appended to once a statement then costs what each call adds to its reach.
      const util::FlatSet<ObjectId> held = receiver.identities();
      std::vector<ObjectId> stored;
      for (const ObjectId& id : given) {
        if (!held.contains(id)) stored.push_back(id);
      }
      util::FlatSet<ObjectId> kept = util::FlatSet<ObjectId>::from_sorted(std::move(stored));
      keep_in_module(*callee->value, kept, context, state);
      widen_receiver(*callee->value, kept, state);
      return result;
    }
  }
}

}  // namespace

bool self_is_scene(const AbstractState& state) {
  const Value* self = state.locals.find(std::string_view("self"));
  return self != nullptr && self->is(Value::Kind::SelfRef);
}

bool is_self_name(const py::Expr& e, const AbstractState& state) {
  const py::Name* name = as_name(&e);
  return name != nullptr && name->id == "self" && self_is_scene(state);
}

void eval_effects(InterpreterContext& context, const py::Expr& e, AbstractState& state) {
  if (const auto* call = py::node_as<py::Call>(&e)) {
    eval_call(context, *call, state, false);
  } else {
    eval_expr(context, e, state);
  }
}

Value eval_expr(InterpreterContext& context, const py::Expr& e, AbstractState& state) {
  switch (e.kind) {
    case py::NodeKind::BoolOp: {
      Value value = eval_holding(context, py::node_as<py::BoolOp>(&e)->values, state);
      run_implicit(context, e, value, state);
      return value;
    }
    case py::NodeKind::NamedExpr: {
      const auto& named = *py::node_as<py::NamedExpr>(&e);
      Value value = eval_expr(context, *named.value, state);
      assign(context, *named.target, value, state);
      return value;
    }
    case py::NodeKind::BinOp: {
      const auto& op = *py::node_as<py::BinOp>(&e);
      std::vector<ObjectId> held;
      eval_expr(context, *op.left, state).collect_identities(held);
      eval_expr(context, *op.right, state).collect_identities(held);
      Value value = Value::opaque(util::FlatSet<ObjectId>::from_unsorted(std::move(held)));
      run_implicit(context, e, value, state);
      return value;
    }
    case py::NodeKind::UnaryOp:
      run_implicit(context, e, eval_expr(context, *py::node_as<py::UnaryOp>(&e)->operand, state),
                   state);
      return Value::opaque();
    case py::NodeKind::Lambda: {
      const auto& lambda = *py::node_as<py::Lambda>(&e);
      return Value::callable(
          CallableValue{frontend::index::parameter_names(*lambda.args),
                        {CallableTarget::Kind::Lambda, {}, site_of(context, e)},
                        make_local_body(context, nullptr, &lambda, state)});
    }
    case py::NodeKind::IfExp: {
      const auto& conditional = *py::node_as<py::IfExp>(&e);
      run_implicit(context, e, eval_expr(context, *conditional.test, state), state);
      const Value body = eval_expr(context, *conditional.body, state);
      const Value otherwise = eval_expr(context, *conditional.orelse, state);
      return Value::join(body, otherwise);
    }
    case py::NodeKind::Dict: {
      const auto& dict = *py::node_as<py::Dict>(&e);
      std::vector<ObjectId> keys;
      for (const py::Expr* key : dict.keys) {
        if (key != nullptr) eval_expr(context, *key, state).collect_identities(keys);
      }
      Value value = eval_holding(context, dict.values, state);
      // The keys are hashed and what is unpacked read as a mapping.
      keys.insert(keys.end(), value.reach().begin(), value.reach().end());
      run_implicit(context, e, Value::opaque(util::FlatSet<ObjectId>::from_unsorted(std::move(keys))),
                   state);
      return value;
    }
    case py::NodeKind::Set: {
      Value value = eval_holding(context, py::node_as<py::Set>(&e)->elts, state);
      run_implicit(context, e, value, state);
      return value;
    }
    case py::NodeKind::List:
    case py::NodeKind::Tuple: {
      const auto& elements = py::node_as<py::Sequence>(&e)->elts;
      if (std::any_of(elements.begin(), elements.end(),
                      [](const py::Expr* x) { return x->kind == py::NodeKind::Starred; }))
        return eval_holding(context, elements, state);
      // Each position keeps what it is: unpacking gives each target its own.
      std::vector<Value> parts;
      parts.reserve(elements.size());
      for (const py::Expr* element : elements) parts.push_back(eval_expr(context, *element, state));
      return Value::sequence(std::move(parts));
    }
    case py::NodeKind::JoinedStr:
      eval_all(context, py::node_as<py::JoinedStr>(&e)->values, state);
      return Value::opaque();
    case py::NodeKind::ListComp:
    case py::NodeKind::SetComp:
    case py::NodeKind::GeneratorExp:
    case py::NodeKind::DictComp: return eval_comprehension(context, e, state);
    case py::NodeKind::Await: return eval_expr(context, *py::node_as<py::Await>(&e)->value, state);
    case py::NodeKind::Yield:
    case py::NodeKind::YieldFrom: {
      // What a generator yields is what iterating over its call gives.
      const py::Expr* yielded = py::node_as<py::Await>(&e)->value;
      if (yielded == nullptr) return Value::opaque();
      const Value value = eval_expr(context, *yielded, state);
      if (e.kind == py::NodeKind::YieldFrom) run_implicit(context, e, value, state);
      if (!context.inline_stack.empty()) {
        InlineFrame& frame = context.inline_stack.back();
        value.collect_held(frame.returned);
        frame.returned_other = true;
        frame.returned_no_closure = true;
        frame.returned_no_sequence = true;
      }
      return Value::opaque();
    }
    case py::NodeKind::Starred: {
      // Unpacking iterates the value.
      const Value value = eval_splat(context, *py::node_as<py::Starred>(&e), state);
      return Value::opaque(value.identities());
    }
    case py::NodeKind::FormattedValue: {
      const auto& formatted = *py::node_as<py::FormattedValue>(&e);
      const Value value = eval_expr(context, *formatted.value, state);
      eval_optional(context, formatted.format_spec, state);
      run_implicit(context, e, value, state);
      return Value::opaque();
    }
    case py::NodeKind::Compare: {
      const auto& compare = *py::node_as<py::Compare>(&e);
      std::vector<ObjectId> compared;
      eval_expr(context, *compare.left, state).collect_identities(compared);
      for (const py::Expr* comparator : compare.comparators)
        eval_expr(context, *comparator, state).collect_identities(compared);
      if (!compared.empty())
        run_implicit(context, e,
                     Value::opaque(util::FlatSet<ObjectId>::from_unsorted(std::move(compared))),
                     state);
      return Value::opaque();
    }
    case py::NodeKind::Call: return eval_call(context, *py::node_as<py::Call>(&e), state);
    case py::NodeKind::Constant: return literal_of(*py::node_as<py::Constant>(&e));
    case py::NodeKind::Attribute:
      return eval_attribute(context, *py::node_as<py::Attribute>(&e), state);
    case py::NodeKind::Subscript: {
      const auto& subscript = *py::node_as<py::Subscript>(&e);
      // An element or a slice of what the subscripted value may hold.
      const Value held = eval_expr(context, *subscript.value, state);
      const Value key = eval_expr(context, *subscript.slice, state);
      run_implicit(context, e,
                   Value::opaque(util::FlatSet<ObjectId>::unite(held.identities(), key.identities())),
                   state);
      if (const Value* part = position_of(held, *subscript.slice)) return *part;
      return Value::opaque_holding(held.identities(), held);
    }
    case py::NodeKind::Name: return eval_name(context, *py::node_as<py::Name>(&e), state);
    case py::NodeKind::Slice: {
      const auto& slice = *py::node_as<py::Slice>(&e);
      eval_optional(context, slice.lower, state);
      eval_optional(context, slice.upper, state);
      eval_optional(context, slice.step, state);
      return Value::opaque();
    }
    default: return Value::opaque();
  }
}

util::FlatSet<ObjectId> element_reach(const Value& iterable, const AbstractState& state) {
  util::FlatSet<ObjectId> reach = iterable.identities();
  if (!iterable.is(Value::Kind::Object)) return reach;
  const heap::ObjectState* facts = state.heap.get(iterable.object_id());
  if (facts == nullptr || facts->children.empty()) return reach;
  std::vector<ObjectId> parts(reach.begin(), reach.end());
  parts.insert(parts.end(), facts->children.begin(), facts->children.end());
  return util::FlatSet<ObjectId>::from_unsorted(std::move(parts));
}

Value eval_comprehension(InterpreterContext& context, const py::Expr& comprehension,
                         AbstractState& state) {
  return eval_clauses(context, comprehension, nullptr, state);
}

Value eval_clauses(InterpreterContext& context, const py::Expr& comprehension,
                   const Value* first_elements, AbstractState& state) {
  const py::NodeList<py::Comprehension>* generators = nullptr;
  std::array<const py::Expr*, 2> elements = {nullptr, nullptr};
  if (const auto* comp = py::node_as<py::Comp>(&comprehension)) {
    generators = &comp->generators;
    elements[0] = comp->elt;
  } else {
    const auto& dict = *py::node_as<py::DictComp>(&comprehension);
    generators = &dict.generators;
    elements = {dict.key, dict.value};
  }
  const ExecutionPosition saved = context.position;
  context.position.in_comprehension = true;
  context.position.repetitions.reset();
  // What the clauses iterate and test, and what is hashed, for what Python runs on them.
  std::vector<ObjectId> used;
  for (const py::Comprehension* generator : *generators) {
    if (first_elements != nullptr && generator == generators->front()) {
      // A generator made before: its first iterable gave these.
      assign(context, *generator->target, *first_elements, state);
      for (const py::Expr* test : generator->ifs)
        eval_expr(context, *test, state).collect_identities(used);
      continue;
    }
    // The target runs over what the iterable may hold.
    const Value iterable = eval_expr(context, *generator->iter, state);
    iterable.collect_identities(used);
    assign(context, *generator->target,
           Value::opaque_holding(element_reach(iterable, state), iterable), state);
    for (const py::Expr* test : generator->ifs)
      eval_expr(context, *test, state).collect_identities(used);
  }
  std::vector<ObjectId> held;
  for (const py::Expr* element : elements) {
    if (element == nullptr) continue;
    const Value value = eval_expr(context, *element, state);
    value.collect_held(held);
    if (comprehension.kind != py::NodeKind::ListComp &&
        comprehension.kind != py::NodeKind::GeneratorExp && element == elements[0])
      value.collect_identities(used);
  }
  if (!used.empty()) {
    const Value value = Value::opaque(util::FlatSet<ObjectId>::from_unsorted(std::move(used)));
    std::vector<implicit::Use> uses;
    implicit::uses_of(comprehension, uses);
    for (const implicit::Use& use : uses) run_on_use(context, comprehension, use, value, state);
  }
  context.position = saved;
  return Value::opaque(util::FlatSet<ObjectId>::from_unsorted(std::move(held)));
}

std::vector<Value> eval_call_arguments(InterpreterContext& context, const py::Call& call,
                                       AbstractState& state) {
  std::vector<std::optional<Value>> unused;
  return eval_call_arguments(context, call, state, {}, unused);
}

std::vector<Value> eval_call_arguments(InterpreterContext& context, const py::Call& call,
                                       AbstractState& state,
                                       std::span<const std::string_view> kept_keywords,
                                       std::vector<std::optional<Value>>& kept) {
  kept.assign(kept_keywords.size(), std::nullopt);
  std::vector<Value> positional;
  positional.reserve(call.args.size());
  for (const py::Expr* argument : call.args) {
    if (const auto* starred = py::node_as<py::Starred>(argument)) {
      positional.push_back(Value::opaque(eval_splat(context, *starred, state).identities()));
    } else {
      positional.push_back(eval_expr(context, *argument, state));
    }
  }
  for (const py::Keyword* keyword : call.keywords) {
    Value value = eval_keyword(context, *keyword, state);
    const auto at = std::find(kept_keywords.begin(), kept_keywords.end(), keyword->arg);
    if (!keyword->arg.empty() && at != kept_keywords.end())
      kept[static_cast<std::size_t>(at - kept_keywords.begin())] = std::move(value);
  }
  return positional;
}

namespace {

// Whether a call the interpreter does not follow may register updaters on what it is given:
// numeric libraries and the knowledge profile's own symbols do not.
bool may_register_updaters(const InterpreterContext& context, const py::Call& call) {
  const AllocationSite site = site_of(context, call);
  const frontend::names::CallSite* record =
      context.inputs->names.last_call_at(site.file, site.start, site.end);
  if (record == nullptr || record->callee.candidates.empty()) return true;
  return !std::all_of(record->callee.candidates.begin(), record->callee.candidates.end(),
                      [&](std::string_view name) {
                        return knowledge::api::is_numeric_library(name) ||
                               context.inputs->profile_symbol(name) != nullptr;
                      });
}

Aspect united(std::optional<Aspect> a, Aspect b) { return !a || *a == b ? b : Aspect::Any; }

// Whether the call is of a numeric function that gives a new value and writes into nothing it
// is given: it changes no object, and what it is given only to read it holds none of.
bool gives_new_number(const InterpreterContext& context, const py::Call& call,
                      const AbstractState& state) {
  if (py::keyword_argument(call, "out") != nullptr) return false;
  // A method of a local is none of them: the record need not be looked up.
  const py::Expr* base = call.func;
  while (const auto* attribute = py::node_as<py::Attribute>(base)) base = attribute->value;
  if (base != call.func) {
    const auto* name = py::node_as<py::Name>(base);
    if (name == nullptr || state.locals.find(std::string_view(name->id)) != nullptr) return false;
  }
  const AllocationSite site = site_of(context, call);
  const frontend::names::CallSite* record =
      context.inputs->names.last_call_at(site.file, site.start, site.end);
  return record != nullptr && !record->callee.candidates.empty() &&
         std::all_of(record->callee.candidates.begin(), record->callee.candidates.end(),
                     [](std::string_view name) { return knowledge::api::gives_new_numeric_value(name); });
}

}  // namespace

namespace {

// Whether an argument only reads what its value reaches, being none of it and holding none of
// it: an attribute (a number, a point, a bound method; a submobject list aside), what a reading
// method that gives back no part of its receiver gives where it is given only such values
// (`m.get_center()`, not `m.get_family()`), a truth, or arithmetic over such values and plain
// numbers.
bool only_reads(const py::Expr& argument, const AbstractState& state) {
  switch (argument.kind) {
    case py::NodeKind::Constant:
    case py::NodeKind::Compare:
    case py::NodeKind::UnaryOp: return true;
    case py::NodeKind::Attribute:
      return py::node_as<py::Attribute>(&argument)->attr != api::kSubmobjectsAttribute;
    case py::NodeKind::Call: {
      // What it is given it may give back (`axes.get_x_axis_label(label)` is `label`).
      const auto& call = *py::node_as<py::Call>(&argument);
      const auto* method = py::node_as<py::Attribute>(call.func);
      return method != nullptr && api::gives_back_no_part(method->attr) &&
             std::all_of(call.args.begin(), call.args.end(),
                         [&](const py::Expr* given) { return only_reads(*given, state); }) &&
             std::all_of(call.keywords.begin(), call.keywords.end(), [&](const py::Keyword* k) {
               return only_reads(*k->value, state);
             });
    }
    case py::NodeKind::Name: {
      const Value* value = state.locals.find(std::string_view(py::node_as<py::Name>(&argument)->id));
      return value == nullptr || value->is(Value::Kind::Literal) ||
             (value->is(Value::Kind::Opaque) && value->reach().empty());
    }
    case py::NodeKind::BinOp: {
      const auto& operation = *py::node_as<py::BinOp>(&argument);
      return only_reads(*operation.left, state) && only_reads(*operation.right, state);
    }
    default: return false;
  }
}

// Whether an argument gives nothing back: an opaque value that only reads what it reaches.
bool gives_nothing_back(const py::Expr& argument, const Value& value, const AbstractState& state) {
  if (!value.is(Value::Kind::Opaque) || value.reach().empty()) return false;
  const auto* starred = py::node_as<py::Starred>(&argument);
  return only_reads(starred != nullptr ? *starred->value : argument, state);
}

}  // namespace

void collect_given_back(const py::Expr& argument, const Value& value, const AbstractState& state,
                        std::vector<ObjectId>& out) {
  if (!gives_nothing_back(argument, value, state)) value.collect_identities(out);
}

namespace {

// A call of a method by which a list, a set, a dict or a deque keeps what it is given.
bool stores_in_container(const py::Call& call) {
  static constexpr std::array<std::string_view, 7> kStoring = {
      "add", "append", "appendleft", "extend", "insert", "setdefault", "update"};
  const auto* callee = py::node_as<py::Attribute>(call.func);
  return callee != nullptr && std::find(kStoring.begin(), kStoring.end(),
                                        std::string_view(callee->attr)) != kStoring.end();
}

// What the arguments of a call the run does not follow are and reach, and what the defs and
// lambdas among them may change where the call runs them.
struct TakenArguments {
  std::vector<ObjectId> objects;  // the objects given, then all the call may change
  std::vector<ObjectId> held;     // what the arguments may be or hold, in argument order
  bool includes_scene = false;
  bool only_held = false;  // some argument only may hold an object
  // What calls of the defs and lambdas given may give back, when the call may store them in a
  // list, a set or a dict (`fs.append(f)`), which may give them back to be called. A mobject's
  // method keeps a callable it is given (`add_updater`) as no part of its family.
  std::vector<ObjectId> closures;
  // The places in `held` of what arguments that only read it reach: the result is none of it.
  std::vector<std::pair<std::size_t, std::size_t>> only_read;
  std::vector<ObjectId> handed;  // what the defs and lambdas given that may change reach
  bool handed_changes = false;
  std::optional<Aspect> handed_aspect;  // what those may change
  bool runs_project_code = false;
  // What the arguments may hold that the call may change: for a numeric function, none of what
  // an argument only reads (`np.tan(dot.width)`).
  bool numeric = false;
  std::vector<ObjectId> changeable;
  bool given_objects = false;  // some argument is an object or the scene
  bool scene_held = false;     // some display given holds the scene
};

// Whether the call keeps the defs and lambdas it is given and runs none: a list that stores
// one, Manim's `add_updater` without `call_updater` (mobject.py:1087-1098).
bool keeps_callables(const InterpreterContext& context, const py::Call& call,
                     const Value* receiver) {
  if (receiver != nullptr && stores_in_container(call)) return true;
  const auto* method = py::node_as<py::Attribute>(call.func);
  return receiver != nullptr && method != nullptr && method->attr == api::kAddUpdaterMethod &&
         !context.inputs->project_defines(method->attr) &&
         py::keyword_argument(call, "call_updater") == nullptr && call.args.size() < 3 &&
         std::none_of(call.args.begin(), call.args.end(),
                      [](const py::Expr* a) { return a->kind == py::NodeKind::Starred; }) &&
         std::none_of(call.keywords.begin(), call.keywords.end(),
                      [](const py::Keyword* k) { return k->arg.empty(); });
}

// Whether a display given as an argument holds the scene itself (`map(f, [self])`): a value
// reaches no scene, so its syntax tells.
bool holds_scene(const py::Expr& argument, const AbstractState& state) {
  switch (argument.kind) {
    case py::NodeKind::Name: return is_self_name(argument, state);
    case py::NodeKind::Starred:
      return holds_scene(*py::node_as<py::Starred>(&argument)->value, state);
    case py::NodeKind::List:
    case py::NodeKind::Tuple:
    case py::NodeKind::Set: {
      const auto& elements = argument.kind == py::NodeKind::Set
                                 ? py::node_as<py::Set>(&argument)->elts
                                 : py::node_as<py::Sequence>(&argument)->elts;
      return std::any_of(elements.begin(), elements.end(),
                         [&](const py::Expr* e) { return holds_scene(*e, state); });
    }
    default: return false;
  }
}

// Evaluates the arguments in order and takes what each is and reaches; the defs and lambdas it
// is given are judged as those given to `map` are (`np.vectorize(f)`), aspect by aspect.
TakenArguments take_arguments(InterpreterContext& context, const py::Call& call,
                              AbstractState& state, const Value* receiver, const LocalBody* local,
                              bool result_used, bool changes) {
  TakenArguments out;
  out.includes_scene = local != nullptr && local->captures_scene;
  out.runs_project_code = local != nullptr;
  // Asked only of a call given something that reaches an object.
  std::optional<bool> numeric_call;
  const auto numeric = [&] {
    if (!numeric_call) numeric_call = local == nullptr && gives_new_number(context, call, state);
    out.numeric = *numeric_call;
    return *numeric_call;
  };
  // A numeric function whose reading of its arguments runs nothing that may change anything
  // changes none of what it is given.
  std::optional<bool> quiet_call;
  const auto quiet = [&] {
    if (!quiet_call)
      quiet_call = numeric() && !numeric_reading_may_change(context, call, state);
    return *quiet_call;
  };
  const bool stores = receiver != nullptr && stores_in_container(call);
  const bool judged = local == nullptr && changes && !keeps_callables(context, call, receiver);
  const auto take = [&](const py::Expr& argument, const Value& value) {
    out.runs_project_code = out.runs_project_code || value.is(Value::Kind::Callable);
    if (value.is(Value::Kind::Callable) && value.callable().local) {
      const LocalBody& given = *value.callable().local;
      if (stores) out.closures.insert(out.closures.end(), given.gives.begin(), given.gives.end());
      // One that only changes other aspects keeps the updaters.
      const bool updaters =
          judged && may_change(context, runnable::Local{given}, state, Aspect::Updaters);
      const bool others =
          judged && may_change(context, runnable::Local{given}, state, Aspect::Others);
      if (updaters || others) {
        out.handed_changes = true;
        out.handed_aspect = united(out.handed_aspect, updaters && others ? Aspect::Any
                                                      : updaters         ? Aspect::Updaters
                                                                         : Aspect::Others);
        ClosureReach reached = changing_reach(context, given, state);
        out.handed.insert(out.handed.end(), reached.reach.begin(), reached.reach.end());
        out.includes_scene = out.includes_scene || reached.scene;
      }
    }
    const std::size_t before = out.held.size();
    value.collect_identities(out.held);
    const bool scene = argument.kind != py::NodeKind::Name && holds_scene(argument, state);
    const bool given = value.is(Value::Kind::Object) || value.is(Value::Kind::SelfRef);
    const bool kept = (given || scene || out.held.size() != before) && quiet();
    if (!kept) {
      if (value.is(Value::Kind::Object)) out.objects.push_back(value.object_id());
      if (value.is(Value::Kind::SelfRef)) out.includes_scene = true;
      if (scene) {
        // Handed the scene, what it runs may change what the scene's attributes hold and its
        // members.
        out.includes_scene = true;
        out.scene_held = true;
      }
      out.given_objects = out.given_objects || given;
    }
    const auto since = [&] { return out.held.begin() + static_cast<std::ptrdiff_t>(before); };
    if (value.is(Value::Kind::Object)) {
      if (!kept && numeric()) out.changeable.insert(out.changeable.end(), since(), out.held.end());
    } else if (out.held.size() != before) {
      const bool reads = gives_nothing_back(argument, value, state);
      if (!kept && (!numeric() || !reads)) {
        out.only_held = true;
        if (out.numeric) out.changeable.insert(out.changeable.end(), since(), out.held.end());
      }
      if (result_used && reads) out.only_read.emplace_back(before, out.held.size());
    }
  };
  for (const py::Expr* argument : call.args) {
    const auto* starred = py::node_as<py::Starred>(argument);
    take(*argument, starred != nullptr ? eval_splat(context, *starred, state)
                                       : eval_expr(context, *argument, state));
  }
  for (const py::Keyword* keyword : call.keywords)
    take(*keyword->value, eval_keyword(context, *keyword, state));
  return out;
}

void add_new(std::vector<ObjectId>& objects, const std::vector<ObjectId>& more) {
  for (const ObjectId& id : more) {
    if (std::find(objects.begin(), objects.end(), id) == objects.end()) objects.push_back(id);
  }
}

// Adds to `taken.objects` all else the call may change: what the arguments may only hold,
// what the def or lambda run here captured, what the defs and lambdas given reach, what a
// module's global may hold where project code runs. Gives the aspect it may change, and the
// objects the defs and lambdas given reach.
Aspect widen_to_changed(const InterpreterContext& context, TakenArguments& taken,
                        const util::FlatSet<ObjectId>& reach, const LocalBody* local,
                        const AbstractState& state, Aspect changed,
                        std::vector<ObjectId>& handed_objects) {
  const bool captures = local != nullptr && !local->captured.empty();
  if (taken.only_held || captures) {
    const util::FlatSet<ObjectId> changing =
        taken.numeric ? util::FlatSet<ObjectId>::from_unsorted(std::move(taken.changeable))
                      : reach;
    add_new(taken.objects, reached_objects(state, captures ? util::FlatSet<ObjectId>::unite(
                                                                 changing, local->captured)
                                                           : changing));
  }
  if (!taken.handed.empty()) {
    handed_objects =
        reached_objects(state, util::FlatSet<ObjectId>::from_unsorted(std::move(taken.handed)));
    add_new(taken.objects, handed_objects);
  }
  // Where all it may change is what the defs and lambdas given reach, it changes what they may.
  if (taken.handed_aspect && local == nullptr && !taken.only_held && !taken.given_objects &&
      (!taken.runs_project_code || context.module_held.empty()))
    changed = *taken.handed_aspect;
  // Project code it runs may find in a module's global what the run stored there.
  if (taken.runs_project_code && !context.module_held.empty())
    add_new(taken.objects, reached_objects(state, context.module_held));
  if (taken.scene_held) {
    std::vector<ObjectId> held;
    collect_scene_held(context, state, held);
    add_new(taken.objects,
            reached_objects(state, util::FlatSet<ObjectId>::from_unsorted(std::move(held))));
  }
  return changed;
}

// Applies what the call may change of the objects, and of the scene where it reaches it.
void change_reached(InterpreterContext& context, const py::Call& call, AbstractState& state,
                    const std::vector<ObjectId>& objects, bool includes_scene, Aspect changed) {
  if (changed == Aspect::Updaters && !includes_scene) {
    // It may take updaters off what it reaches, or suspend them, and leaves the rest as it was:
    // the members and their order stay known.
    const std::optional<Presence> around = context.certainty_override;
    context.certainty_override = Presence::Maybe;
    for (const ObjectId& id : objects) {
      heap::ObjectState* object = state.heap.get_mut(id);
      if (object == nullptr) continue;
      if (object->updaters_suspended == TriState::No) object->updaters_suspended = TriState::Maybe;
      if (!object->updaters.empty()) object->doubt_updaters();
      if (object->own_updater_removed == TriState::No)
        object->own_updater_removed = TriState::Maybe;
      state.heap.count_mutation(id);
      record_event(context, site_of(context, call), {RecordedEffect::ClearUpdaters{id}});
    }
    context.certainty_override = around;
    return;
  }
  heap_ops::unknown_mutation(context, objects, includes_scene, site_of(context, call), state,
                             changed != Aspect::Others ? heap_ops::UpdatersTouched::May
                                                       : heap_ops::UpdatersTouched::None);
}

void may_hold_unseen_updaters(AbstractState& state, const std::vector<ObjectId>& objects) {
  for (const ObjectId& id : objects) {
    if (heap::ObjectState* object = state.heap.get_mut(id);
        object != nullptr && object->unseen_updaters == TriState::No)
      object->unseen_updaters = TriState::Maybe;
  }
}

// `arguments_reach`, when asked for, receives what the arguments may reach, what calls of the
// defs and lambdas among them may give back included; `result_used` false gives a plain opaque
// value rather than one reaching the arguments and the receiver. `local`: a def or lambda run
// here unfollowed, which may change what it captured and gives back what its `gives` holds.
// `changes` false: the call only reads (a def or lambda whose body only reads).
// `changed`: the one aspect of what it reaches that `local` may change, where it changes one
// alone.
Value unknown_call(InterpreterContext& context, const py::Call& call, AbstractState& state,
                   const Value* receiver, const LocalBody* local,
                   util::FlatSet<ObjectId>* arguments_reach, bool result_used, bool changes,
                   Aspect changed) {
  TakenArguments taken =
      take_arguments(context, call, state, receiver, local, result_used, changes);
  std::vector<ObjectId> given_back;
  if (!taken.only_read.empty()) {
    const auto at = [&](std::size_t i) {
      return taken.held.begin() + static_cast<std::ptrdiff_t>(i);
    };
    std::size_t from = 0;
    for (const auto& [start, end] : taken.only_read) {
      given_back.insert(given_back.end(), at(from), at(start));
      from = end;
    }
    given_back.insert(given_back.end(), at(from), taken.held.end());
  }
  util::FlatSet<ObjectId> reach = util::FlatSet<ObjectId>::from_unsorted(std::move(taken.held));
  std::vector<ObjectId> handed_objects;
  changed = widen_to_changed(context, taken, reach, local, state, changed, handed_objects);
  std::vector<ObjectId>& objects = taken.objects;
  bool includes_scene = taken.includes_scene;
  if (!changes) {
    objects.clear();
    includes_scene = false;
  }
  // `h.add(d)` on a value the analysis does not follow (a mobject of a class it has not read) is
  // for all it knows `Mobject.add`: what it is given may become a child of whatever the value
  // holds, and of a scene member when the value reaches nothing known.
  const auto* callee = py::node_as<py::Attribute>(call.func);
  if (receiver != nullptr && receiver->is(Value::Kind::Opaque) && callee != nullptr &&
      callee->attr == util::short_name(api::kMobjectAdd)) {
    const std::vector<ObjectId> parents = reached_objects(state, receiver->identities());
    const std::vector<ObjectId> children = reached_objects(state, reach);
    if (parents.empty() && !children.empty()) includes_scene = true;
    if (!children.empty()) heap_ops::possibly_add_children(context, parents, children, state);
  }
  change_reached(context, call, state, objects, includes_scene, changed);
  // A def or lambda run there may register updaters on what it reaches, whatever runs it.
  const bool registers = changes && may_register_updaters(context, call);
  if (taken.handed_changes && !registers) may_hold_unseen_updaters(state, handed_objects);
  if (registers) {
    std::vector<ObjectId> given = objects;
    // A method of a list element (`for d in dots: d.add_updater(...)`) reaches the element.
    if (receiver != nullptr && callee != nullptr &&
        (callee->attr == api::kAddUpdaterMethod || context.inputs->project_defines(callee->attr))) {
      for (const ObjectId& id : reached_objects(state, receiver->identities())) given.push_back(id);
    }
    may_hold_unseen_updaters(state, given);
  }
  if (arguments_reach != nullptr) {
    *arguments_reach = taken.closures.empty()
                           ? reach
                           : util::FlatSet<ObjectId>::unite(
                                 reach, util::FlatSet<ObjectId>::from_unsorted(
                                            std::move(taken.closures)));
  }
  if (!result_used) return Value::opaque();
  // Whatever the call gives back may be, or hold, its receiver or what it was given, but not
  // what an argument only read.
  if (!taken.only_read.empty()) {
    if (receiver != nullptr) receiver->collect_identities(given_back);
    if (local != nullptr)
      given_back.insert(given_back.end(), local->gives.begin(), local->gives.end());
    return Value::opaque(util::FlatSet<ObjectId>::from_unsorted(std::move(given_back)));
  }
  if (receiver != nullptr) reach = util::FlatSet<ObjectId>::unite(reach, receiver->identities());
  if (local != nullptr) reach = util::FlatSet<ObjectId>::unite(reach, local->gives);
  return Value::opaque(std::move(reach));
}

}  // namespace

Value eval_unknown_call(InterpreterContext& context, const py::Call& call, AbstractState& state,
                        const Value* receiver) {
  return unknown_call(context, call, state, receiver, nullptr);
}


void collect_scene_held(const InterpreterContext& context, const AbstractState& state,
                        std::vector<ObjectId>& out) {
  for (const auto& [name, value] : state.self_attributes) value.collect_held(out);
  if (const heap::SceneState* scene = state.heap.scene(context.scene_object)) {
    for (const ObjectId& id : scene->members.to_vector()) out.push_back(id);
  }
}

ClosureReach changing_reach(const InterpreterContext& context, const LocalBody& local,
                            const AbstractState& state) {
  ClosureReach reach = closure_reach(local, state);
  if (!reach.scene) return reach;
  // Through the scene it reaches what the scene's attributes hold, and its members.
  std::vector<ObjectId> held(reach.reach.begin(), reach.reach.end());
  collect_scene_held(context, state, held);
  reach.reach = util::FlatSet<ObjectId>::from_unsorted(std::move(held));
  return reach;
}

namespace {

// `local`: the def or lambda run, or null for something else judged to change; `handed`: what
// it is run on besides the call's arguments.
Value unfollowed_call(InterpreterContext& context, const py::Call& call, const LocalBody* local,
                      const Value* handed, bool gives_back, AbstractState& state) {
  LocalBody reaching;
  bool changes = true;
  Aspect changed = Aspect::Any;
  if (local != nullptr && local->decorated) {
    // What the wrapper may change was gathered where the def was decorated; handed the scene,
    // it may change what the scene's attributes hold and its members.
    reaching = *local;
    const auto handed_scene = [&](const py::Expr* argument) { return holds_scene(*argument, state); };
    if (std::any_of(call.args.begin(), call.args.end(), handed_scene) ||
        std::any_of(call.keywords.begin(), call.keywords.end(),
                    [&](const py::Keyword* k) { return handed_scene(k->value); })) {
      std::vector<ObjectId> held(reaching.captured.begin(), reaching.captured.end());
      collect_scene_held(context, state, held);
      reaching.captured = util::FlatSet<ObjectId>::from_unsorted(std::move(held));
      reaching.captures_scene = true;
    }
    reaching.gives = gives_back ? closure_gives(context, *local, state) : util::FlatSet<ObjectId>();
    // Where the decorators and the def only read, so does the call.
    changes = closure_may_change(context, *local, state);
  } else if (local != nullptr) {
    reaching = *local;
    // A body that only reads changes nothing, neither what it captured nor what it is given.
    changes = closure_may_change(context, *local, state);
    ClosureReach reach = changes ? changing_reach(context, *local, state) : ClosureReach{};
    reaching.captured = std::move(reach.reach);
    reaching.captures_scene = reach.scene;
    reaching.gives = gives_back ? closure_gives(context, *local, state) : util::FlatSet<ObjectId>();
    // A body that changes one aspect alone leaves the other as it was: `become` and a write into
    // an array keep the updaters; clearing them keeps the members and their order.
    if (changes && !may_change(context, runnable::Local{*local}, state, Aspect::Updaters)) {
      changed = Aspect::Others;
    } else if (changes && !may_change(context, runnable::Local{*local}, state, Aspect::Others)) {
      changed = Aspect::Updaters;
    }
  }
  if (changes && handed != nullptr)
    reaching.captured = util::FlatSet<ObjectId>::unite(reaching.captured, handed->identities());
  return unknown_call(context, call, state, handed, &reaching, nullptr, true, changes, changed);
}

}  // namespace

std::optional<ProjectDecorator> project_decorator(const InterpreterContext& context,
                                                  std::string_view module, source::FileId file,
                                                  const py::Expr& decorator) {
  const CallableIndex& inputs = *context.inputs;
  const auto named = [&](std::string qualified) -> std::optional<ProjectDecorator> {
    if (const auto it = inputs.definitions.find(qualified);
        it != inputs.definitions.end() && !it->second.class_name)
      return ProjectDecorator{std::move(qualified), false};
    if (inputs.is_project_class(qualified)) return ProjectDecorator{std::move(qualified), true};
    return std::nullopt;
  };
  // A factory's call: what the call calls gives the decorator.
  if (const auto* call = py::node_as<py::Call>(&decorator)) {
    const frontend::names::CallSite* record = inputs.names.last_call_at(file, call->start, call->end);
    if (record == nullptr || record->callee.candidates.size() != 1) return std::nullopt;
    return named(std::string(record->callee.candidates.front()));
  }
  const auto modules = inputs.project_index.modules.find(module);
  if (modules == inputs.project_index.modules.end()) return std::nullopt;
  const auto binding_of = [&](std::string_view name) {
    return modules->second.bindings.find(name);
  };
  if (const auto* name = py::node_as<py::Name>(&decorator)) {
    const frontend::names::Binding* binding = binding_of(name->id);
    if (binding == nullptr) return std::nullopt;
    if (binding->kind == frontend::names::BindingKind::Function ||
        binding->kind == frontend::names::BindingKind::Class)
      return named(binding->text);
    return std::nullopt;
  }
  // `module.deco` of a project module.
  const auto* attribute = py::node_as<py::Attribute>(&decorator);
  const auto* root = attribute != nullptr ? py::node_as<py::Name>(attribute->value) : nullptr;
  if (root == nullptr) return std::nullopt;
  const frontend::names::Binding* binding = binding_of(root->id);
  if (binding == nullptr || binding->kind != frontend::names::BindingKind::Module ||
      !inputs.project_index.modules.contains(binding->text))
    return std::nullopt;
  return named(std::string(binding->text).append(".").append(attribute->attr));
}

bool decorated_call_may_change(const InterpreterContext& context, std::string_view qualified,
                               const dependency::CallableDefinition& definition,
                               const AbstractState& state, bool& project_decorated) {
  project_decorated = false;
  if (!definition.decorated || definition.decorators == nullptr) return false;
  for (const py::Expr* decorator : *definition.decorators) {
    project_decorated = project_decorated ||
                        project_decorator(context, definition.module, definition.site.file,
                                          *decorator)
                            .has_value();
  }
  // The judgement of the definition reads its decorators with it: what they gave may be the def
  // itself, or call it.
  return project_decorated && may_change(context, runnable::Definition{qualified}, state);
}

std::optional<Value> call_value(InterpreterContext& context, const py::Call& call,
                                const frontend::names::CallSite* record, const Value& called,
                                AbstractState& state) {
  const CallableIndex& inputs = *context.inputs;
  // A bound method read before: the method it is, on its object.
  if (const auto attribute = called.attribute_of()) {
    if (attribute->second == kGetUpdatersMethod && !inputs.project_defines(attribute->second)) {
      eval_call_arguments(context, call, state);
      return Value::updater_list(attribute->first);
    }
    return dispatch::dispatch_method(context, attribute->first, attribute->second, call, record,
                                     state);
  }
  if (called.is(Value::Kind::Callable) && !called.callable().local &&
      called.callable().target.scene_method && self_is_scene(state))
    return inlining::try_inline(context, called.callable().target.name, call, record, state);
  if (!called.is(Value::Kind::Opaque)) return std::nullopt;
  std::vector<CallableValue> held;
  called.collect_callables(held);
  if (held.empty()) return std::nullopt;
  // Any of the defs, lambdas and functions the value holds may be the one called: none of
  // them followed, each judged by its body, aspect by aspect.
  LocalBody reaching;
  bool changes = false;
  bool updaters = false;
  bool others = false;
  const auto unite = [](util::FlatSet<ObjectId>& into, const util::FlatSet<ObjectId>& more) {
    into = util::FlatSet<ObjectId>::unite(into, more);
  };
  for (const CallableValue& callable : held) {
    if (const std::optional<LocalBody>& local = callable.local) {
      const bool u = may_change(context, runnable::Local{*local}, state, Aspect::Updaters);
      const bool o = may_change(context, runnable::Local{*local}, state, Aspect::Others);
      unite(reaching.gives, closure_gives(context, *local, state));
      if (!u && !o) continue;
      updaters = updaters || u;
      others = others || o;
      changes = true;
      ClosureReach reach = changing_reach(context, *local, state);
      unite(reaching.captured, reach.reach);
      reaching.captures_scene = reaching.captures_scene || reach.scene;
      continue;
    }
    const CallableTarget& target = callable.target;
    if (!may_change(context, runnable::Definition{target.name}, state)) continue;
    changes = updaters = others = true;
    if (target.scene_method) reaching.captures_scene = true;
  }
  const Aspect changed = updaters && others ? Aspect::Any
                         : updaters         ? Aspect::Updaters
                                            : Aspect::Others;
  return unknown_call(context, call, state, nullptr, &reaching, nullptr, true, changes, changed);
}

Value eval_unfollowed_local_call(InterpreterContext& context, const py::Call& call,
                                 const LocalBody& local, AbstractState& state, bool gives_back) {
  return unfollowed_call(context, call, &local, nullptr, gives_back, state);
}

Value eval_unfollowed_run(InterpreterContext& context, const py::Call& call, const LocalBody* local,
                          const Value& handed, AbstractState& state) {
  return unfollowed_call(context, call, local, &handed, true, state);
}

void eval_unfollowed_mutation(InterpreterContext& context, const py::Node& node,
                              const util::FlatSet<ObjectId>& reach, bool scene,
                              AbstractState& state) {
  heap_ops::unknown_mutation(context, reached_objects(state, reach), scene, site_of(context, node),
                             state);
}

std::vector<ObjectId> reached_objects(const AbstractState& state,
                                      const util::FlatSet<ObjectId>& identities) {
  std::vector<ObjectId> out;
  out.reserve(identities.size());
  // A few objects are searched for; past them (a value reaching a whole scene) they are hashed.
  constexpr std::size_t kSearched = 16;
  std::unordered_set<ObjectId, heap::ObjectIdHash> taken;
  const auto take = [&](const ObjectId& id) {
    if (state.heap.get(id) == nullptr) return;
    if (out.size() < kSearched) {
      if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
      return;
    }
    if (taken.empty()) taken.insert(out.begin(), out.end());
    if (taken.insert(id).second) out.push_back(id);
  };
  for (const ObjectId& id : identities) {
    if (const AnimationState* animation = state.animations.find(id)) {
      for (const ObjectId& target : animation->targets) take(target);
      for (const ObjectId& target : animation->possible_targets) take(target);
      if (const ObjectId* replacement = state.object_links.find(id)) take(*replacement);
    } else {
      take(id);
    }
  }
  return out;
}

namespace {

bool names_own_method(const dependency::ShadowedClassMethods* own, std::string_view qualified) {
  if (own == nullptr) return false;
  const std::string_view owner = own->class_name;
  return qualified.size() > owner.size() + 1 && qualified.starts_with(owner) &&
         qualified[owner.size()] == '.' &&
         qualified.find('.', owner.size() + 1) == std::string_view::npos;
}

}  // namespace

bool is_own_method(const InterpreterContext& context, std::string_view qualified) {
  return names_own_method(context.own_class, qualified);
}

const dependency::CallableDefinition* mro_definition(const CallableIndex& inputs,
                                                     const dependency::ShadowedClassMethods* own,
                                                     std::string_view qualified) {
  const dependency::CallableDefinitions& table =
      names_own_method(own, qualified) ? own->methods : inputs.definitions;
  const auto it = table.find(qualified);
  return it == table.end() ? nullptr : &it->second;
}

const dependency::CallableDefinition* mro_definition(const InterpreterContext& context,
                                                     std::string_view qualified) {
  return mro_definition(*context.inputs, context.own_class, qualified);
}

Value call_self_method(InterpreterContext& context, std::string_view method, const py::Call& call,
                       const frontend::names::CallSite* record, AbstractState& state) {
  // An attribute set on the scene comes before its class's methods: a def or lambda kept there
  // runs as any call of it does.
  const Value* kept = state.self_attributes.find(method);
  if (kept != nullptr && kept->is(Value::Kind::Callable) && kept->callable().local) {
    const CallableValue callable = kept->callable();
    return inlining::call_local(context, callable, call, state);
  }
  const CallableIndex& inputs = *context.inputs;
  if (inputs.project_defines(method) || context.own_class != nullptr) {
    if (const auto defining = defining_class(context, context.mro.begin(), method)) {
      const std::string qualified = std::string(*defining).append(".").append(method);
      if (const dependency::CallableDefinition* definition = mro_definition(context, qualified)) {
        if (std::optional<Value> wrapped =
                inlining::call_wrapped(context, qualified, *definition, call, true, state))
          return std::move(*wrapped);
      }
      return inlining::try_inline(context, qualified, call, record, state);
    }
  }
  if (record != nullptr) {
    for (const std::string_view candidate : record->callee.candidates) {
      if (const auto hit = inputs.resolve_profile_symbol(candidate)) {
        return play::model_scene_call(context, *hit->second, call, record, state);
      }
    }
  }
  for (const std::string& ancestor : context.profile_bases) {
    if (const auto hit = inputs.resolve_profile_method(ancestor, method)) {
      return play::model_scene_call(context, *hit->second, call, record, state);
    }
  }
  // Manim's `Scene.wait_until` is its `wait` of `max_time` with that stop condition
  // (scene.py:1278-1292).
  if (record != nullptr && frontend::calls_wait_until(*record)) {
    return play::model_wait(context, state, call, record, play::WaitMethod::WaitUntil);
  }
  // What a value kept there (`functools.partial(f)`) may give back when called.
  const util::FlatSet<ObjectId> held = kept != nullptr ? kept->reach() : util::FlatSet<ObjectId>();
  const Value value = eval_unknown_call(context, call, state);
  if (held.empty()) return value;
  return Value::opaque(util::FlatSet<ObjectId>::unite(value.reach(), held));
}

}  // namespace vesk::semantic::interpreter::exec
