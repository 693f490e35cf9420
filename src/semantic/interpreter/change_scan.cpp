// Whether a call may change anything, read from the syntax of what it may run: the walk over a
// body's statements and expressions, and the calls and implicit calls it meets.

#include "semantic/interpreter/change_scan.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frontend/names/name_walkers.hpp"
#include "knowledge/api_facts.hpp"
#include "python/implicit_calls.hpp"
#include "python/walkers.hpp"
#include "semantic/interpreter/callable_index.hpp"
#include "semantic/interpreter/change_scan_reading.hpp"
#include "semantic/interpreter/exec.hpp"
#include "semantic/interpreter/judgement_memo.hpp"
#include "semantic/interpreter/library_changes.hpp"
#include "semantic/interpreter/local_syntax.hpp"
#include "semantic/interpreter/mro.hpp"
#include "util/dotted_name.hpp"
#include "util/overloaded.hpp"

namespace vesk::semantic::interpreter {

namespace py = python;
namespace api = knowledge::api;
namespace implicit = python::implicit;

namespace exec {
namespace {

bool names_only(const py::Expr& target) {
  switch (target.kind) {
    case py::NodeKind::Name: return true;
    case py::NodeKind::Starred: return names_only(*py::node_as<py::Starred>(&target)->value);
    case py::NodeKind::List:
    case py::NodeKind::Tuple:
      for (const py::Expr* element : py::node_as<py::Sequence>(&target)->elts) {
        if (!names_only(*element)) return false;
      }
      return true;
    default: return false;
  }
}

void bind(Binds& binds, std::string_view name, Bound how) {
  const auto [at, fresh] = binds.try_emplace(name, how);
  if (!fresh && at->second != how) at->second = Bound::Other;
}

// A value that nothing else holds, so that changing it in place (`n += 1`, `xs *= 0`) changes
// nothing else.
bool fresh_value(const py::Expr& value) {
  switch (value.kind) {
    case py::NodeKind::Constant:
    case py::NodeKind::JoinedStr:
    case py::NodeKind::List:
    case py::NodeKind::Tuple:
    case py::NodeKind::Set:
    case py::NodeKind::Dict:
    case py::NodeKind::ListComp:
    case py::NodeKind::SetComp:
    case py::NodeKind::DictComp:
    case py::NodeKind::GeneratorExp:
    case py::NodeKind::BinOp:
    case py::NodeKind::UnaryOp: return true;
    default: return false;
  }
}

// Manim keeps a mobject's children and its updaters in lists (mobject.py:120-121): a whole
// slice of one is a new list.
bool copies_list(const py::Expr& value) {
  const auto* item = py::node_as<py::Subscript>(&value);
  if (item == nullptr) return false;
  const auto* slice = py::node_as<py::Slice>(item->slice);
  const auto* owner = py::node_as<py::Attribute>(item->value);
  return slice != nullptr && slice->lower == nullptr && slice->upper == nullptr &&
         slice->step == nullptr && owner != nullptr &&
         (owner->attr == api::kSubmobjectsAttribute || owner->attr == api::kUpdatersAttribute);
}

bool empty_display(const py::Expr& value) {
  switch (value.kind) {
    case py::NodeKind::List:
    case py::NodeKind::Tuple: return py::node_as<py::Sequence>(&value)->elts.empty();
    case py::NodeKind::Set: return py::node_as<py::Set>(&value)->elts.empty();
    case py::NodeKind::Dict: return py::node_as<py::Dict>(&value)->keys.empty();
    default: return false;
  }
}

// What a def's or lambda's body binds, its parameters included; the defs, lambdas and
// comprehensions inside it are read with it, so what they bind counts too.
Binds binds_of(const py::Arguments& parameters, const py::NodeList<py::Stmt>* statements,
               const py::Expr* expression) {
  Binds out;
  std::vector<std::string_view> other;
  frontend::names::collect_parameter_names(parameters, other);
  const auto in_expression = [&](const py::Expr& e) {
    util::walk_expression(e, [&](const py::Expr& x) {
      if (const auto* named = py::node_as<py::NamedExpr>(&x)) {
        frontend::names::collect_target_names(*named->target, other);
      } else if (const auto* lambda = py::node_as<py::Lambda>(&x)) {
        frontend::names::collect_parameter_names(*lambda->args, other);
      } else if (const auto* comp = py::node_as<py::Comp>(&x)) {
        frontend::names::collect_comprehension_targets(comp->generators, other);
      } else if (const auto* dict = py::node_as<py::DictComp>(&x)) {
        frontend::names::collect_comprehension_targets(dict->generators, other);
      }
    });
  };
  const auto assigned = [&](const py::Expr& target, const py::Expr& value) {
    const auto* name = py::node_as<py::Name>(&target);
    if (name == nullptr) {
      frontend::names::collect_target_names(target, other);
    } else {
      bind(out, name->id,
           value.kind == py::NodeKind::Lambda         ? Bound::Made
           : fresh_value(value) || copies_list(value) ? Bound::Fresh
                                                      : Bound::Other);
    }
  };
  if (expression != nullptr) in_expression(*expression);
  if (statements != nullptr) {
    util::walk_statements(*statements, [&](const py::Stmt& s) {
      switch (s.kind) {
        case py::NodeKind::FunctionDef:
        case py::NodeKind::AsyncFunctionDef: {
          const auto& def = *py::node_as<py::FunctionDef>(&s);
          bind(out, def.name, Bound::Made);
          frontend::names::collect_parameter_names(*def.args, other);
          break;
        }
        case py::NodeKind::Assign:
          for (const py::Expr* target : py::node_as<py::Assign>(&s)->targets)
            assigned(*target, *py::node_as<py::Assign>(&s)->value);
          break;
        case py::NodeKind::AnnAssign: {
          const auto& assign = *py::node_as<py::AnnAssign>(&s);
          if (assign.value != nullptr) assigned(*assign.target, *assign.value);
          break;
        }
        case py::NodeKind::For:
        case py::NodeKind::AsyncFor:
          frontend::names::collect_target_names(*py::node_as<py::For>(&s)->target, other);
          break;
        case py::NodeKind::With:
        case py::NodeKind::AsyncWith:
          for (const py::WithItem* item : py::node_as<py::With>(&s)->items) {
            if (item->optional_vars != nullptr)
              frontend::names::collect_target_names(*item->optional_vars, other);
          }
          break;
        case py::NodeKind::Try:
        case py::NodeKind::TryStar:
          for (const py::ExceptHandler* handler : py::node_as<py::Try>(&s)->handlers) {
            if (!handler->name.empty()) other.push_back(handler->name);
          }
          break;
        case py::NodeKind::Match:
          for (const py::MatchCase* arm : py::node_as<py::Match>(&s)->cases)
            frontend::names::collect_pattern_names(*arm->pattern, other);
          break;
        default: break;  // an import, a class, a declaration: the body may change anything
      }
      for (const py::Expr* e : util::statement_expressions(s)) in_expression(*e);
    });
  }
  for (const std::string_view name : other) bind(out, name, Bound::Other);
  return out;
}

// The qualified names a callable given to a call may be, from the call's record: an attribute
// chain resolved as a callee's would be, or a name bound to a function, a class or a library's.
frontend::names::TextList given_candidates(const frontend::names::CallArgument* argument) {
  using frontend::names::BindingKind;
  if (argument == nullptr) return {};
  if (argument->value.kind == frontend::names::ArgumentValue::Kind::AttributeRef &&
      argument->value.attribute)
    return argument->value.attribute->resolution.candidates;
  const auto& binding = argument->binding;
  if (binding && (binding->kind == BindingKind::Function || binding->kind == BindingKind::Class ||
                  binding->kind == BindingKind::External))
    return frontend::names::RecordStore::single(binding->text);
  return {};
}

}  // namespace

bool ChangeScan::local(const LocalBody& local) {
  // The wrapper a decorator of the project gave runs: a def of the project's is judged as a
  // decorator, beside the def's own body below; any other the reading does not follow.
  if (local.decorated) {
    if (local.def == nullptr) return true;
    const source::FileId file = local.function.file;
    for (const py::Expr* decorator : local.def->decorator_list) {
      const std::optional<ProjectDecorator> named =
          decorator->kind == py::NodeKind::Name
              ? project_decorator(context_, module_of(file), file, *decorator)
              : std::nullopt;
      if (!named || named->is_class || decorator_may_change(named->qualified)) return true;
    }
  }
  if (!seen_.insert(body_key(local)).second) {
    judging_.met_again();
    return false;  // its own reading answers
  }
  const LocalKey key{.body = body_key(local),
                     .activation = local.activation,
                     .aspect = aspect_,
                     .own = runs_own(local),
                     .scene = local.captures_scene};
  if (const auto known = view_.locals.find(key); known != view_.locals.end()) return known->second;
  if (!judging_.enter()) return true;
  const std::size_t looked = looked_at_state_;
  const std::size_t provisional = judging_.provisional();
  const std::size_t cuts = judging_.cuts();
  const bool changes = read_local(local);
  judging_.leave();
  // Kept for the scene where its answer rests on nothing the state holds now, on no body
  // still being read and not on the depth bound.
  if (looked == looked_at_state_ && provisional == judging_.provisional() &&
      cuts == judging_.cuts())
    view_.locals.emplace(key, changes);
  return changes;
}

// What a builtin the running function calls is given to call, as `stated` by the call's
// record: a def or lambda by its body, a method or a builtin by its name.
bool ChangeScan::called_here(const py::Expr& given, const frontend::names::CallArgument* stated) {
  if (const auto* lambda = py::node_as<py::Lambda>(&given))
    return local(make_local_body(context_, nullptr, lambda, state_));
  return callee_may_change(given, given_candidates(stated), nullptr, nullptr, here());
}

// What the running function's evaluation of `e` itself, its parts aside, runs that the run
// does not follow: a property or `__getattr__`, a special method, a generator; and of a
// generator expression, its body, which runs as it is read.
bool ChangeScan::evaluated_here(const py::Expr& e) {
  if (e.kind == py::NodeKind::GeneratorExp) return generator_may_change(e, here());
  std::vector<implicit::Use> uses;
  implicit::uses_of(e, uses);
  return implicit_may_change(uses, here());
}

// A builtin the running function calls, by what it runs itself: what it is handed to call,
// what reading its arguments runs, and a generator expression's body it is given.
bool ChangeScan::builtin_here(const py::Call& call, const frontend::names::CallSite* record) {
  const auto* name = py::node_as<py::Name>(call.func);
  if (name == nullptr || builtin_call_may_change(name->id, &call, record, here())) return true;
  return std::any_of(call.args.begin(), call.args.end(), [&](const py::Expr* argument) {
    const auto* starred = py::node_as<py::Starred>(argument);
    const py::Expr& given = starred != nullptr ? *starred->value : *argument;
    return given.kind == py::NodeKind::GeneratorExp && evaluated_here(given);
  });
}

// Where the running function itself runs.
ChangeScan::Where ChangeScan::here() const {
  Where where;
  where.file = context_.definition_site.file;
  where.own = true;
  where.scene = self_is_scene(state_);
  return where;
}

// The scene's view of the judgements of its thread's store for the run.
ChangeJudgements& ChangeScan::view_of(const InterpreterContext& context) {
  if (!context.change_judgements) context.change_judgements = std::make_shared<ChangeJudgements>();
  ChangeJudgements& view = *context.change_judgements;
  RunJudgements& run = thread_store(*context.inputs);
  if (view.run == &run) return view;
  view.run = &run;
  view.renders.anchor.reset();
  view.renders.in_run.clear();
  view.locals.clear();
  view.renders.shared.clear();
  if (!context.mro.empty()) {
    const auto& classes = context.inputs->project_index.classes;
    const auto cls = classes.find(*context.mro.begin());
    if (cls != classes.end()) view.renders.anchor = cls->second.file;
  }
  std::vector<std::string> order(context.mro.begin(), context.mro.end());
  view.order =
      run.scene_orders.try_emplace(std::move(order), run.scene_orders.size() + 1).first->second;
  return view;
}

RunJudgements& ChangeScan::thread_store(const CallableIndex& inputs) {
  struct Last {
    const JudgementStores* stores = nullptr;
    std::uint64_t run = 0;
    RunJudgements* store = nullptr;
  };
  thread_local Last last;
  JudgementStores& stores = inputs.judgement_stores();
  if (last.stores == &stores && last.run == stores.run) return *last.store;
  const std::lock_guard lock(stores.mutex);
  const std::thread::id me = std::this_thread::get_id();
  auto mine = std::find_if(stores.by_thread.begin(), stores.by_thread.end(),
                           [&](const auto& entry) { return entry.first == me; });
  if (mine == stores.by_thread.end()) {
    stores.by_thread.emplace_back(me, std::make_shared<RunJudgements>());
    mine = std::prev(stores.by_thread.end());
  }
  last = {&stores, stores.run, mine->second.get()};
  return *last.store;
}

// Whether the def runs in the activation that made it, whose locals its free names read.
bool ChangeScan::runs_own(const LocalBody& local) const {
  return local.function == context_.definition_site && local.activation == context_.activation;
}

bool ChangeScan::read_local(const LocalBody& local) {
  Where where;
  where.file = local.function.file;
  where.own = runs_own(local);
  // Made elsewhere, its free names are those of the definition that made it.
  if (!where.own) where.enclosing = enclosing_definition(local.function);
  where.scope_known = where.own || where.enclosing != nullptr;
  if (defaults(parameters_of(local), where)) return true;
  where.scene = local.captures_scene;
  if (local.lambda != nullptr) {
    where.binds = binds_of(*local.lambda->args, nullptr, local.lambda->body);
    return expression(*local.lambda->body, where);
  }
  where.binds = binds_of(*local.def->args, &local.def->body, nullptr);
  return body(local.def->body, where);
}

// The outermost definition holding the def statement at `site`.
const dependency::CallableDefinition* ChangeScan::enclosing_definition(
    const AllocationSite& site) const {
  for (const auto& [qualified, definition] : inputs_.definitions) {
    if (definition.site.file == site.file && definition.site.start <= site.start &&
        site.end <= definition.site.end)
      return &definition;
  }
  return nullptr;
}

// Whether a name a body does not bind is bound around it, so that it is no builtin.
bool ChangeScan::bound_around(std::string_view name, const Where& where) {
  if (!where.scope_known) return true;
  if (where.own && looked(state_.locals.find(name)) != nullptr) return true;
  if (where.enclosing != nullptr && bound_as(around(*where.enclosing), name) != nullptr)
    return true;
  const auto record = inputs_.project_index.module_paths.find(where.file);
  if (record == inputs_.project_index.module_paths.end()) return false;
  const auto module = inputs_.project_index.modules.find(record->second.name);
  return module != inputs_.project_index.modules.end() &&
         module->second.bindings.find(name) != nullptr;
}

// What a definition binds anywhere in it.
const Binds& ChangeScan::around(const dependency::CallableDefinition& outer) {
  const auto [at, fresh] = memo_.around.try_emplace(&outer);
  if (fresh) at->second = binds_of(*outer.parameters, &outer.body, nullptr);
  return at->second;
}

bool ChangeScan::defaults(const py::Arguments& parameters, const Where& maker) {
  Where where;
  where.file = maker.file;
  where.own = maker.own;
  where.scope_known = maker.scope_known;
  where.enclosing = maker.enclosing;
  bool changes = false;
  for_each_default(parameters,
                   [&](const py::Expr& e) { changes = changes || expression(e, where); });
  return changes;
}

bool ChangeScan::body(const py::NodeList<py::Stmt>& statements, const Where& where) {
  bool changes = false;
  std::vector<implicit::Use> uses;
  util::walk_statements(statements, [&](const py::Stmt& s) {
    if (changes) return;
    uses.clear();
    implicit::uses_of(s, uses);
    changes = statement(s, where) || implicit_may_change(uses, where);
    if (changes) return;
    for (const py::Expr* e : util::statement_expressions(s)) {
      if (expression(*e, where)) {
        changes = true;
        return;
      }
    }
  });
  return changes;
}

// Whether the statement itself, its expressions aside, may change something.
bool ChangeScan::statement(const py::Stmt& s, const Where& where) {
  // A store into a list of updaters changes the updaters alone.
  const auto stores = [&](const py::Expr& target) {
    return !names_only(target) &&
           !(aspect_ == Aspect::Others && writes_updater_list(inputs_, target));
  };
  switch (s.kind) {
    case py::NodeKind::Assign:
      for (const py::Expr* target : py::node_as<py::Assign>(&s)->targets) {
        if (stores(*target)) return true;
      }
      return false;
    case py::NodeKind::AugAssign: {
      // In place, unless the name holds a value the body made or nothing is added.
      const auto& assign = *py::node_as<py::AugAssign>(&s);
      const auto* name = py::node_as<py::Name>(assign.target);
      if (name != nullptr && assign.op == py::Operator::Add && empty_display(*assign.value) &&
          assign.value->kind != py::NodeKind::Set && assign.value->kind != py::NodeKind::Dict)
        return false;
      if (aspect_ == Aspect::Others && writes_updater_list(inputs_, *assign.target)) return false;
      const Bound* how = name != nullptr ? bound_as(where.binds, name->id) : nullptr;
      return how == nullptr || *how != Bound::Fresh;
    }
    case py::NodeKind::AnnAssign: return !names_only(*py::node_as<py::AnnAssign>(&s)->target);
    case py::NodeKind::For:
    case py::NodeKind::AsyncFor: return !names_only(*py::node_as<py::For>(&s)->target);
    case py::NodeKind::FunctionDef:
    case py::NodeKind::AsyncFunctionDef:
      // A decorator is called with the def; one that is itself a call gives what is called.
      // One of the project's is judged by its body, a class's by what constructing it runs.
      for (const py::Expr* decorator : py::node_as<py::FunctionDef>(&s)->decorator_list) {
        if (copies_attributes(*decorator, where)) continue;
        if (const std::optional<ProjectDecorator> named =
                decorator->kind == py::NodeKind::Name &&
                        bound_as(where.binds, py::node_as<py::Name>(decorator)->id) == nullptr &&
                        !(where.own && looked(state_.locals.find(std::string_view(
                                           py::node_as<py::Name>(decorator)->id))) != nullptr)
                    ? project_decorator(context_, module_of(where.file), where.file, *decorator)
                    : std::nullopt) {
          if (named->is_class ? class_construction_may_change(named->qualified)
                              : decorator_may_change(named->qualified))
            return true;
          continue;
        }
        if (decorator->kind == py::NodeKind::Call ||
            callee_may_change(*decorator, {}, nullptr, nullptr, where))
          return true;
      }
      return false;
    case py::NodeKind::Delete:
      for (const py::Expr* target : py::node_as<py::Delete>(&s)->targets) {
        if (stores(*target)) return true;
      }
      return false;
    case py::NodeKind::Global:
    case py::NodeKind::Nonlocal:
    case py::NodeKind::Import:
    case py::NodeKind::ImportFrom:
    case py::NodeKind::ClassDef: return true;
    default: return false;
  }
}

bool ChangeScan::expression(const py::Expr& e, const Where& where) {
  bool changes = false;
  std::vector<implicit::Use> uses;
  util::walk_expression(e, [&](const py::Expr& x) {
    if (changes) return;
    if (x.kind == py::NodeKind::Await) {
      changes = true;
      return;
    }
    if (const auto* call = py::node_as<py::Call>(&x)) {
      const frontend::names::CallSite* record =
          inputs_.names.last_call_at(where.file, call->start, call->end);
      changes = callee_may_change(
          *call->func, record != nullptr ? record->callee.candidates : frontend::names::TextList(),
          call, record, where);
      if (changes) return;
    }
    uses.clear();
    implicit::uses_of(x, uses);
    changes = implicit_may_change(uses, where);
  });
  return changes;
}

bool ChangeScan::definition_may_change(std::string_view qualified, bool scene) {
  const dependency::CallableDefinition* definition = mro_definition(context_, qualified);
  if (definition == nullptr) return true;
  const JudgedKey key{definition, scene ? Judged::SceneDefinition : Judged::Definition};
  if (const std::optional<bool> known = open(key)) return *known;
  Where where;
  where.file = definition->site.file;
  where.scene = scene;
  where.binds = binds_of(*definition->parameters, &definition->body, nullptr);
  return close(decorators_may_change(*definition) || defaults(*definition->parameters, where) ||
               body(definition->body, where));
}

// The module of a file of the project, by its name.
std::string_view ChangeScan::module_of(source::FileId file) const {
  const auto record = inputs_.project_index.module_paths.find(file);
  return record == inputs_.project_index.module_paths.end() ? std::string_view()
                                                            : std::string_view(record->second.name);
}

// Whether constructing an instance of the project's class may change something: what its
// `__init__` and `__new__` run.
bool ChangeScan::class_construction_may_change(std::string_view cls) {
  for (const char* method : {".__init__", ".__new__"}) {
    const std::string qualified = std::string(cls).append(method);
    if (inputs_.definitions.contains(qualified) && definition_may_change(qualified, false))
      return true;
  }
  return false;
}

// A call of a definition the project's decorators wrap runs the wrapper they gave: a class's
// instance runs code the reading does not see.
bool ChangeScan::decorators_may_change(const dependency::CallableDefinition& definition) {
  if (!definition.decorated || definition.decorators == nullptr) return false;
  for (const py::Expr* decorator : *definition.decorators) {
    const std::optional<ProjectDecorator> named =
        project_decorator(context_, definition.module, definition.site.file, *decorator);
    if (named && (named->is_class || (decorator->kind == py::NodeKind::Call
                                          ? definition_may_change(named->qualified, false)
                                          : decorator_may_change(named->qualified))))
      return true;
  }
  return false;
}

// A def applied as a decorator: the def it is given, its first parameter, runs where a call of
// it is written, and is judged beside it by its own body, so such a call is read as a call of a
// def the body made. Kept apart from the def's judgement as a function, which any callable may
// be given.
bool ChangeScan::decorator_may_change(std::string_view qualified) {
  const dependency::CallableDefinition* definition = mro_definition(context_, qualified);
  if (definition == nullptr) return true;
  const JudgedKey key{definition, Judged::Decorator};
  if (const std::optional<bool> known = open(key)) return *known;
  Where where;
  where.file = definition->site.file;
  where.binds = binds_of(*definition->parameters, &definition->body, nullptr);
  const py::Arguments& parameters = *definition->parameters;
  const py::Arg* given = first_parameter(parameters);
  if (given != nullptr && !definition->class_name && !binds_anew(definition->body, given->arg))
    where.binds[std::string_view(given->arg)] = Bound::Made;
  return close(decorators_may_change(*definition) || defaults(parameters, where) ||
               body(definition->body, where));
}

// The builtin the call names, where no name bound in or around the body shadows it.
const py::Name* ChangeScan::builtin_called(const py::Call& call, const Where& where) {
  const auto* callee = py::node_as<py::Name>(call.func);
  if (callee == nullptr || bound_as(where.binds, callee->id) != nullptr ||
      !(implicit::is_reading_builtin(callee->id) || callee->id == kMapBuiltin ||
        callee->id == kFilterBuiltin || callee->id == "next") ||
      bound_around(callee->id, where))
    return nullptr;
  return callee;
}

// Whether the methods Python runs for the uses, and the generators they iterate, may change
// something.
bool ChangeScan::implicit_may_change(const std::vector<implicit::Use>& uses, const Where& where) {
  return std::any_of(uses.begin(), uses.end(),
                     [&](const implicit::Use& use) { return implicit_use_may_change(use, where); });
}

bool ChangeScan::implicit_use_may_change(const implicit::Use& use, const Where& where) {
  // An awaited coroutine runs code the reading does not see.
  if (use.construct == implicit::Construct::Await) return true;
  for (const implicit::Method& method : implicit::methods(use)) {
    Receivers receivers;
    receivers_for(use, method.whose, where, receivers);
    const std::string_view name = method.name.empty() ? use.attribute : method.name;
    // The attribute itself runs only a def decorators made into something else.
    if (method.lookup == implicit::Lookup::Attribute
            ? attribute_may_change(name, receivers)
            : methods_may_change(name, receivers, method.name.empty()))
      return true;
  }
  return implicit::iterates(use.construct) &&
         (use.operand == nullptr || use.elements ? iterates_any_generator()
                                                 : iterates_generator(*use.operand, where));
}

// Whether the project's special methods that the run may load, any of which an operator, a
// test, an item, a conversion or an iteration of a value of any class may run, may change
// something.
bool ChangeScan::specials_may_change() {
  if (const std::optional<bool> known = open({nullptr, Judged::Specials})) return *known;
  const std::span<const std::string_view> specials = inputs_.special_methods();
  return close(any_body(
      Judged::Specials, nullptr, specials.size(),
      [&](ChangeScan& scan, std::uint32_t i) { return scan.special_may_change(specials[i]); },
      [&](std::uint32_t i) { return specials[i]; }));
}

// One the index holds no definition of may change anything.
bool ChangeScan::special_may_change(std::string_view qualified) {
  if (!implicit::runs_implicitly(util::short_name(qualified))) return false;
  const auto it = inputs_.definitions.find(qualified);
  return it == inputs_.definitions.end() ||
         (in_run(it->second.site.file) && definition_may_change(qualified, false));
}

// Whether iterating the value may run a generator of the project that may change something,
// or the body of a generator expression the running function made before and holds.
bool ChangeScan::iterates_generator(const py::Expr& value, const Where& where) {
  if (const auto* name = py::node_as<py::Name>(&value);
      name != nullptr && where.own && bound_as(where.binds, name->id) == nullptr) {
    if (const Value* held = looked(state_.locals.find(std::string_view(name->id)));
        held != nullptr && held->generator() != nullptr)
      return generator_may_change(*held->generator()->expression, here());
  }
  return may_be_generator(value, where) && iterates_any_generator();
}

// Whether running a generator expression may change something: its element, its clauses'
// tests and later iterables, and what iterating them runs, the first iterable aside, which is
// evaluated where the expression is.
bool ChangeScan::generator_may_change(const py::Expr& e, Where where) {
  static const py::Arguments kNoParameters{};
  const auto& comp = *py::node_as<py::Comp>(&e);
  where.binds = binds_of(kNoParameters, nullptr, &e);
  if (expression(*comp.elt, where)) return true;
  for (const py::Comprehension* generator : comp.generators) {
    if (generator != comp.generators.front() && expression(*generator->iter, where)) return true;
    for (const py::Expr* test : generator->ifs) {
      if (expression(*test, where)) return true;
    }
  }
  std::vector<implicit::Use> uses;
  implicit::uses_of(e, uses);
  return implicit_may_change(uses, where);
}

// Whether a generator of the project the run may load may change something, iterated.
bool ChangeScan::iterates_any_generator() {
  if (inputs_.generators().empty()) return false;
  if (const std::optional<bool> known = open({nullptr, Judged::Generators})) return *known;
  const std::span<const GeneratorDef> generators = inputs_.generators();
  return close(any_body(
      Judged::Generators, nullptr, generators.size(),
      [&](ChangeScan& scan, std::uint32_t i) { return scan.generator_may_change(generators[i]); },
      [&](std::uint32_t i) { return generators[i].definition; }));
}

bool ChangeScan::generator_may_change(const GeneratorDef& generator) {
  const auto it = inputs_.definitions.find(generator.definition);
  if (it != inputs_.definitions.end() && !in_run(it->second.site.file)) return false;
  if (generator.nested == nullptr) return definition_may_change(generator.definition, false);
  return it != inputs_.definitions.end() &&
         nested_generator_may_change(*generator.nested, it->second);
}

bool ChangeScan::nested_generator_may_change(const py::FunctionDef& nested,
                                             const dependency::CallableDefinition& definition) {
  if (const std::optional<bool> known = open({&nested, Judged::Definition})) return *known;
  Where inside;
  inside.file = definition.site.file;
  inside.enclosing = &definition;
  inside.binds = binds_of(*nested.args, &nested.body, nullptr);
  return close(defaults(*nested.args, inside) || body(nested.body, inside));
}

// Whether the value may be a generator a call made before: not one the body makes, a literal,
// a def, a mobject, or what a getter, a numeric function or a new collection gives; a builtin
// that wraps what it is given (`zip`, `enumerate`) may be what that may be.
bool ChangeScan::may_be_generator(const py::Expr& value, const Where& where) {
  switch (value.kind) {
    case py::NodeKind::Name: {
      const auto& name = *py::node_as<py::Name>(&value);
      if (const Bound* how = bound_as(where.binds, name.id)) return *how == Bound::Other;
      if (!where.own) return true;
      const Value* held = looked(state_.locals.find(std::string_view(name.id)));
      // A generator expression made before is its own body, which the run judges itself.
      return held == nullptr || (held->is(Value::Kind::Opaque) && held->generator() == nullptr);
    }
    case py::NodeKind::Call: {
      const auto& call = *py::node_as<py::Call>(&value);
      const auto* callee = py::node_as<py::Name>(call.func);
      if (callee == nullptr || bound_as(where.binds, callee->id) != nullptr ||
          !(implicit::is_reading_builtin(callee->id) || callee->id == kMapBuiltin ||
            callee->id == kFilterBuiltin))
        return false;  // any other call is judged as a call
      return std::any_of(call.args.begin(), call.args.end(),
                         [&](const py::Expr* a) { return may_be_generator(*a, where); });
    }
    case py::NodeKind::Starred:
      return may_be_generator(*py::node_as<py::Starred>(&value)->value, where);
    case py::NodeKind::IfExp:
      return may_be_generator(*py::node_as<py::IfExp>(&value)->body, where) ||
             may_be_generator(*py::node_as<py::IfExp>(&value)->orelse, where);
    case py::NodeKind::Attribute:
    case py::NodeKind::Subscript:
    case py::NodeKind::BoolOp:
    case py::NodeKind::NamedExpr: return true;
    default: return false;
  }
}

// Whether calling `callee`, which may be any of `candidates`, may change something: a call the
// body writes (`call`, with its record when there is one), or one a decorator or a builtin
// makes of what it is given.
bool ChangeScan::callee_may_change(const py::Expr& callee,
                                   const frontend::names::TextList& candidates,
                                   const py::Call* call, const frontend::names::CallSite* record,
                                   const Where& where) {
  // `functools.wraps(f)` only keeps `f` for the call that copies its attributes.
  if (is_wraps(candidates)) return false;
  // Shuffling a list the body makes changes nothing else.
  if (call != nullptr && shuffles_one(candidates, *call) && new_list(*call->args.front(), where))
    return handed_may_change(*call, where) || reads_may_run(*call, where);
  if (numeric_or_random(candidates)) {
    if (call == nullptr) return specials_may_change();
    return writes_out(*call, aspect_) || handed_may_change(*call, where) ||
           reads_may_run(*call, where);
  }
  if (aspect_ == Aspect::Updaters && call != nullptr &&
      builds_new_mobject(inputs_, candidates, *call))
    return false;
  // Every candidate the project's: that body, whatever its name says.
  const auto project_bodies = [&]() -> std::optional<bool> {
    if (candidates.empty()) return std::nullopt;
    for (const std::string_view candidate : candidates) {
      if (!inputs_.definitions.contains(candidate)) return std::nullopt;
    }
    for (const std::string_view candidate : candidates) {
      if (definition_may_change(candidate, false)) return true;
    }
    return false;
  };
  if (const auto* name = py::node_as<py::Name>(&callee)) {
    const Bound* how = bound_as(where.binds, name->id);
    if (how != nullptr && *how == Bound::Made) return false;
    if (how == nullptr && where.own) {
      if (const Value* value = looked(state_.locals.find(std::string_view(name->id))))
        return value_call_may_change(*value);
    }
    if (const std::optional<bool> answer = project_bodies()) return *answer;
    if (how != nullptr || !candidates.empty() || bound_around(name->id, where)) return true;
    return builtin_call_may_change(name->id, call, record, where);
  }
  if (callee.kind == py::NodeKind::Lambda) return false;  // read with the body
  // An item of a display the running function made (`acts["zap"]()`): any of the defs,
  // lambdas and functions it holds.
  if (const auto* item = py::node_as<py::Subscript>(&callee)) {
    const auto* owner = py::node_as<py::Name>(item->value);
    const Value* held = owner != nullptr && where.own && bound_as(where.binds, owner->id) == nullptr
                            ? looked(state_.locals.find(std::string_view(owner->id)))
                            : nullptr;
    return held == nullptr || value_call_may_change(*held);
  }
  const auto* method = py::node_as<py::Attribute>(&callee);
  if (method == nullptr) return true;
  const auto* owner = py::node_as<py::Name>(method->value);
  if (where.scene && owner != nullptr && owner->id == "self") {
    const auto defining = defining_class(context_, context_.mro.begin(), method->attr);
    if (!defining) return true;
    return definition_may_change(std::string(*defining).append(".").append(method->attr), true);
  }
  if (const std::optional<bool> answer = project_bodies()) return *answer;
  if (const std::optional<bool> answer = changes_one_aspect(method->attr)) return *answer;
  if (updater_list(inputs_, *method->value))
    return updater_list_method_changes(aspect_, method->attr);
  // Manim's getters only read; a method the project defines under the name may run instead
  // where the receiver may be of its class.
  if (!api::only_reads_receiver(method->attr)) return true;
  if (!inputs_.project_defines(method->attr)) return false;
  Receivers receivers;
  receivers_of(method->value, Portion::Own, where, receivers);
  return methods_may_change(method->attr, receivers);
}

// Whether calling what the value is, or holds, may change something: a def or lambda by its
// body, a function or a method of the scene by its body, a bound method of an object as a call
// of that method, any of those a display holds; anything else may change anything.
bool ChangeScan::value_call_may_change(const Value& value) {
  if (const LocalBody* called = local_body(&value)) return local(*called);
  if (const auto attribute = value.attribute_of()) {
    const std::string_view name = attribute->second;
    if (const std::optional<bool> answer = changes_one_aspect(name)) return *answer;
    if (!api::only_reads_receiver(name)) return true;
    if (!inputs_.project_defines(name)) return false;
    Receivers any;
    any.any = true;
    return methods_may_change(name, any);
  }
  if (value.is(Value::Kind::Callable)) {
    const CallableTarget& target = value.callable().target;
    return target.kind != CallableTarget::Kind::Name ||
           definition_may_change(target.name, target.scene_method);
  }
  std::vector<CallableValue> held;
  value.collect_callables(held);
  if (held.empty()) return true;
  return std::any_of(held.begin(), held.end(), [&](const CallableValue& callable) {
    return value_call_may_change(Value::callable(callable));
  });
}

// Whether the decorator is `functools.wraps(f)`, which changes nothing but the def. Its
// arguments are read with the body.
bool ChangeScan::copies_attributes(const py::Expr& decorator, const Where& where) const {
  const auto* call = py::node_as<py::Call>(&decorator);
  return call != nullptr && copies_def_attributes(inputs_, inputs_.names.last_call_at(
                                                               where.file, call->start, call->end));
}

// A value made here that nothing else holds: a display, a comprehension, or what `list`,
// `sorted` or `tuple` makes.
bool ChangeScan::new_list(const py::Expr& value, const Where& where) {
  if (const auto* call = py::node_as<py::Call>(&value)) {
    const auto* callee = py::node_as<py::Name>(call->func);
    return callee != nullptr &&
           (callee->id == "list" || callee->id == "sorted" || callee->id == "tuple") &&
           bound_as(where.binds, callee->id) == nullptr && !bound_around(callee->id, where);
  }
  return value.kind != py::NodeKind::BinOp && value.kind != py::NodeKind::UnaryOp &&
         value.kind != py::NodeKind::Constant && value.kind != py::NodeKind::JoinedStr &&
         fresh_value(value);
}

// A builtin reads what it is given, and calls what `map` and `filter` are given first and
// what is given as `key`, unless what it goes through is empty; converting or iterating what
// it is given may run special methods.
bool ChangeScan::builtin_call_may_change(std::string_view name, const py::Call* call,
                                         const frontend::names::CallSite* record,
                                         const Where& where) {
  const bool calls_first = name == kMapBuiltin || name == kFilterBuiltin;
  // `next` changes only the iterator it advances, by what advancing it runs.
  if (!calls_first && !implicit::is_reading_builtin(name) && name != "next") return true;
  // Given to be called itself, it runs with arguments.
  if (call == nullptr) return specials_may_change();
  const auto called = [&](const py::Expr& given, const frontend::names::CallArgument* stated) {
    return callee_may_change(given, given_candidates(stated), nullptr, nullptr, where);
  };
  if (name == kHasattrBuiltin) return hasattr_may_change(*call, where);
  if (!calls_what_it_is_given(*call, name)) return reads_may_run(*call, where);
  if (calls_first &&
      (call->args.empty() ||
       called(*call->args.front(), record != nullptr
                                       ? record->positional(0, frontend::names::StarArgs::Unknown)
                                       : nullptr)))
    return true;
  for (const py::Keyword* keyword : call->keywords) {
    if (keyword->arg == kKeyKeyword &&
        called(*keyword->value,
               record != nullptr ? record->arguments.keyword(kKeyKeyword) : nullptr))
      return true;
  }
  return handed_may_change(*call, where) || reads_may_run(*call, where);
}

// `hasattr(x, "a")` reads `x.a` (it calls `getattr`), by the table; an attribute it does not
// name may be any.
bool ChangeScan::hasattr_may_change(const py::Call& call, const Where& where) {
  if (call.args.size() != 2 || !call.keywords.empty()) return true;
  const auto* attribute = py::node_as<py::Constant>(call.args[1]);
  if (attribute == nullptr || attribute->value_kind != py::ConstantKind::Str) return true;
  return reads_may_run(call, where);
}

// A function that reads what it is given converts or iterates it: the special methods of
// what it is given may run, and of what that holds but for a length, a truth, a number or an
// iteration, and a generator given.
bool ChangeScan::reads_may_run(const py::Call& call, const Where& where) {
  if (call.args.empty() && call.keywords.empty()) return false;
  std::vector<implicit::Use> uses;
  const py::Name* builtin = builtin_called(call, where);
  if (builtin != nullptr) {
    implicit::builtin_uses(builtin->id, call, uses);
  } else {
    // A library's function may convert, iterate or compute with what it is given.
    const auto numeric = [&](const py::Expr* given) {
      implicit::Use use;
      use.construct = implicit::Construct::Numeric;
      use.operand = given;
      uses.push_back(use);
    };
    for (const py::Expr* argument : call.args) {
      if (argument->kind != py::NodeKind::Starred) numeric(argument);
    }
    for (const py::Keyword* keyword : call.keywords) {
      if (!keyword->arg.empty()) numeric(keyword->value);
    }
    // What a splat or a `**` gives is taken as any argument: of any class.
    const bool splat =
        std::any_of(call.args.begin(), call.args.end(),
                    [](const py::Expr* a) { return a->kind == py::NodeKind::Starred; }) ||
        std::any_of(call.keywords.begin(), call.keywords.end(),
                    [](const py::Keyword* k) { return k->arg.empty(); });
    if (splat) numeric(nullptr);
  }
  return implicit_may_change(uses, where);
}

// A def or lambda of the running activation handed to a call that reads may be run by it.
bool ChangeScan::handed_may_change(const py::Call& call, const Where& where) {
  if (!where.own) return false;
  const auto handed = [&](const py::Expr* argument) {
    const auto* name = py::node_as<py::Name>(argument);
    if (name == nullptr || bound_as(where.binds, name->id) != nullptr) return false;
    const LocalBody* given = local_body(looked(state_.locals.find(std::string_view(name->id))));
    return given != nullptr && local(*given);
  };
  return std::any_of(call.args.begin(), call.args.end(), handed) ||
         std::any_of(call.keywords.begin(), call.keywords.end(),
                     [&](const py::Keyword* k) { return handed(k->value); });
}

bool calls_what_it_is_given(const py::Call& call, std::string_view builtin) {
  const bool calls_first = builtin == kMapBuiltin || builtin == kFilterBuiltin;
  const std::size_t iterable = calls_first ? 1 : 0;
  // `min([], key=f, default=None)`; `min(a, b, key=f)` calls it on both.
  return call.args.size() != iterable + 1 || !empty_display(*call.args[iterable]);
}

bool may_change(const InterpreterContext& context, const Runnable& runnable,
                const AbstractState& state, Aspect aspect) {
  ChangeScan scan(context, state, aspect);
  return std::visit(
      util::Overloaded{
          [&](const runnable::Local& run) { return scan.local(run.body); },
          [&](const runnable::Given& run) { return scan.called_here(run.expression, run.stated); },
          [&](const runnable::Evaluated& run) { return scan.evaluated_here(run.expression); },
          [&](const runnable::Builtin& run) { return scan.builtin_here(run.call, run.record); },
          // A callable of no name is no definition of the project's.
          [&](const runnable::Definition& run) {
            return !run.qualified.empty() && (run.decorating
                                                  ? scan.decorator_here(run.qualified)
                                                  : scan.definition_here(run.qualified));
          },
          [&](const runnable::Use& run) { return scan.used_here(run.use); },
          [&](const runnable::Numeric& run) { return scan.numeric_here(run.call); },
      },
      runnable);
}

bool closure_may_change(const InterpreterContext& context, const LocalBody& local,
                        const AbstractState& state) {
  return may_change(context, runnable::Local{local}, state);
}

bool called_may_change(const InterpreterContext& context, const python::Expr& given,
                       const frontend::names::CallArgument* stated, const AbstractState& state) {
  return may_change(context, runnable::Given{given, stated}, state);
}

bool evaluation_may_change(const InterpreterContext& context, const python::Expr& expression,
                           const AbstractState& state) {
  return may_change(context, runnable::Evaluated{expression}, state);
}

bool use_may_change(const InterpreterContext& context, const python::implicit::Use& use,
                    const AbstractState& state) {
  return may_change(context, runnable::Use{use}, state);
}

bool builtin_may_change(const InterpreterContext& context, const python::Call& call,
                        const frontend::names::CallSite* record, const AbstractState& state) {
  return may_change(context, runnable::Builtin{call, record}, state);
}

bool numeric_reading_may_change(const InterpreterContext& context, const python::Call& call,
                                const AbstractState& state) {
  return may_change(context, runnable::Numeric{call}, state);
}

}  // namespace exec
}  // namespace vesk::semantic::interpreter
