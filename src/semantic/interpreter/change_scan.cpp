// Whether a call may change anything, read from the syntax of what it may run.

#include "semantic/interpreter/change_scan.hpp"

#include <algorithm>
#include <array>
#include <compare>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "frontend/names/name_walkers.hpp"
#include "knowledge/api_facts.hpp"
#include "python/implicit_calls.hpp"
#include "python/walkers.hpp"
#include "semantic/interpreter/callable_index.hpp"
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

// How a body binds a name: only to the defs and lambdas it makes, only to new values it makes
// (`n = 0`, `xs = []`), or in any other way (a parameter, a loop's element, what it read).
enum class Bound : std::uint8_t { Made, Fresh, Other };
using Binds = std::unordered_map<std::string_view, Bound>;

void bind(Binds& binds, std::string_view name, Bound how) {
  const auto [at, fresh] = binds.try_emplace(name, how);
  if (!fresh && at->second != how) at->second = Bound::Other;
}

const Bound* bound_as(const Binds& binds, std::string_view name) {
  const auto at = binds.find(name);
  return at == binds.end() ? nullptr : &at->second;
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

// A def or lambda of the run as a question asks of it: its body, the activation that made it,
// the aspect, and where it runs.
struct LocalKey {
  const void* body = nullptr;
  std::uint64_t activation = 0;
  Aspect aspect = Aspect::Any;
  // In the activation that made it, whose locals its free names read.
  bool own = false;
  // With its `self` the scene.
  bool scene = false;
  auto operator<=>(const LocalKey&) const = default;
};

}  // namespace
}  // namespace exec

// What the run has judged, and what the judging reads that the run's inputs give once: one
// store for each thread that asks, kept by the run's index for the run, so every scene a thread
// runs takes the answers another scene of it made where they hold for it.
struct RunJudgements {
  exec::JudgementMemo judged;
  // What each definition around a def binds anywhere in it.
  std::unordered_map<const dependency::CallableDefinition*, exec::Binds> around;
  // The classes of the project along each class's order, the class first; none where the order
  // is not known whole.
  std::map<std::string, std::optional<std::vector<std::string_view>>, std::less<>> orders;
  // The scenes' orders a judgement of a scene definition is keyed by.
  std::map<std::vector<std::string>, std::uint32_t> scene_orders;
  // Whether the project defines a method of a name `api::keeps_updaters` relies on.
  std::optional<bool> keeping_redefined;
  // The view of the run with every file in it, that judges those lists' bodies.
  std::shared_ptr<ChangeJudgements> whole;
  // A name's methods of the project by the class whose body defines them.
  std::unordered_map<std::string_view,
                     std::unordered_map<std::string_view, std::vector<std::string_view>>>
      methods_by_class;
};

// What the questions of one scene's run share: where its renders run, kept by the run's
// context, so no two threads share it.
struct ChangeJudgements {
  RunJudgements* run = nullptr;
  std::uint32_t order = 0;
  exec::RenderView renders;
  // The defs and lambdas of the run judged with no look at the state.
  std::map<exec::LocalKey, bool> locals;
};

namespace exec {
namespace {

// The classes an object may be of, as far as the reading tells: `any`, or each of `classes`.
struct Receivers {
  bool any = false;
  // The scene the running function's `self` is: its methods are judged with `self` the scene.
  bool scene = false;
  std::vector<std::string_view> classes;
};

// What of a value a construct works on: the value itself, what a container of Python's own that
// it is holds, or what iterating it gives.
enum class Part : std::uint8_t { Own, Held, Elements };

// A reading of a body that answers "may it change something" with no only where every statement
// stores into local names alone, or changes in place only values the body made, and all the
// code it may run reads: a Manim getter (`get_center`, `copy`), a builtin that reads with what
// it is given to call, the numeric functions that give a new value, and the project's
// functions, methods, special methods, generators, the scene's own methods and the defs and
// lambdas it calls, judged by their bodies. Code Python runs where no call is written counts
// where it may be what the receiver's classes run. Anything else may change.
class ChangeScan {
 public:
  ChangeScan(const InterpreterContext& context, const AbstractState& state, Aspect aspect)
      : ChangeScan(context, state, aspect, view_of(context)) {}

  bool local(const LocalBody& local) {
    // The wrapper a decorator of the project gave runs, which the reading does not follow.
    if (local.decorated) return true;
    if (!seen_.insert(body_key(local)).second) {
      judging_.met_again();
      return false;  // its own reading answers
    }
    const LocalKey key{.body = body_key(local),
                       .activation = local.activation,
                       .aspect = aspect_,
                       .own = runs_own(local),
                       .scene = local.captures_scene};
    if (const auto known = view_.locals.find(key); known != view_.locals.end())
      return known->second;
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
  bool called_here(const py::Expr& given, const frontend::names::CallArgument* stated) {
    if (const auto* lambda = py::node_as<py::Lambda>(&given))
      return local(make_local_body(context_, nullptr, lambda, state_));
    return callee_may_change(given, given_candidates(stated), nullptr, nullptr, here());
  }

  // What the running function's evaluation of `e` itself, its parts aside, runs that the run
  // does not follow: a property or `__getattr__`, a special method, a generator; and of a
  // generator expression, its body, which runs as it is read.
  bool evaluated_here(const py::Expr& e) {
    if (e.kind == py::NodeKind::GeneratorExp) return generator_may_change(e, here());
    std::vector<implicit::Use> uses;
    implicit::uses_of(e, uses);
    return implicit_may_change(uses, here());
  }

  // Testing, iterating or otherwise using a value as the construct does.
  bool used_here(const implicit::Use& use) { return implicit_use_may_change(use, here()); }

  // A numeric function the running function calls: what converting or iterating its arguments
  // runs.
  bool numeric_here(const py::Call& call) { return reads_may_run(call, here()); }

  bool definition_here(std::string_view qualified) {
    return definition_may_change(qualified, false);
  }

  // A builtin the running function calls, by what it runs itself: what it is handed to call,
  // what reading its arguments runs, and a generator expression's body it is given.
  bool builtin_here(const py::Call& call, const frontend::names::CallSite* record) {
    const auto* name = py::node_as<py::Name>(call.func);
    if (name == nullptr || builtin_call_may_change(name->id, &call, record, here())) return true;
    return std::any_of(call.args.begin(), call.args.end(), [&](const py::Expr* argument) {
      const auto* starred = py::node_as<py::Starred>(argument);
      const py::Expr& given = starred != nullptr ? *starred->value : *argument;
      return given.kind == py::NodeKind::GeneratorExp && evaluated_here(given);
    });
  }

  // The question asked under another view of the judgements than the scene's own: the run's
  // with every file in it.
  ChangeScan(const InterpreterContext& context, const AbstractState& state, Aspect aspect,
             ChangeJudgements& view)
      : context_(context),
        inputs_(*context.inputs),
        state_(state),
        view_(view),
        memo_(*view_.run),
        aspect_(aspect),
        own_(context.own_class),
        judging_(memo_.judged, view_.renders, context.inputs->project_index.renders) {}

 private:
  // Where a body runs. `own`: in the activation that made it, whose locals its free names read;
  // else in `enclosing`'s scope, or the module's where that is null and `scope_known`.
  // `scene`: its `self` is the scene.
  struct Where {
    source::FileId file = 0;
    bool own = false;
    bool scene = false;
    bool scope_known = true;
    const dependency::CallableDefinition* enclosing = nullptr;
    Binds binds;
  };

  // What the state holds, counted as a look at it.
  const Value* looked(const Value* value) {
    ++looked_at_state_;
    return value;
  }

  // Where the running function itself runs.
  Where here() const {
    Where where;
    where.file = context_.definition_site.file;
    where.own = true;
    where.scene = self_is_scene(state_);
    return where;
  }

  // The scene's view of the judgements of its thread's store for the run.
  static ChangeJudgements& view_of(const InterpreterContext& context) {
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
    view.order = run.scene_orders.try_emplace(std::move(order), run.scene_orders.size() + 1)
                     .first->second;
    return view;
  }

  static RunJudgements& thread_store(const CallableIndex& inputs) {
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
  bool runs_own(const LocalBody& local) const {
    return local.function == context_.definition_site && local.activation == context_.activation;
  }

  bool read_local(const LocalBody& local) {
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

  // The judgement of the key, completed by what the answer depends on besides: see `Judging`.
  std::optional<bool> open(JudgedKey key) {
    key.aspect = aspect_;
    key.own = own_;
    if (key.what == Judged::SceneDefinition) key.order = view_.order;
    return judging_.open(key);
  }

  bool close(bool changes) { return judging_.close(changes); }

  // Whether the renders the run is part of may load the file.
  bool in_run(source::FileId file) { return judging_.in_run(file); }

  // The outermost definition holding the def statement at `site`.
  const dependency::CallableDefinition* enclosing_definition(const AllocationSite& site) const {
    for (const auto& [qualified, definition] : inputs_.definitions) {
      if (definition.site.file == site.file && definition.site.start <= site.start &&
          site.end <= definition.site.end)
        return &definition;
    }
    return nullptr;
  }

  // Whether a name a body does not bind is bound around it, so that it is no builtin.
  bool bound_around(std::string_view name, const Where& where) {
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
  const Binds& around(const dependency::CallableDefinition& outer) {
    const auto [at, fresh] = memo_.around.try_emplace(&outer);
    if (fresh) at->second = binds_of(*outer.parameters, &outer.body, nullptr);
    return at->second;
  }

  bool defaults(const py::Arguments& parameters, const Where& maker) {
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

  bool body(const py::NodeList<py::Stmt>& statements, const Where& where) {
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
  bool statement(const py::Stmt& s, const Where& where) {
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
                  decorator->kind == py::NodeKind::Name && bound_as(where.binds,
                      py::node_as<py::Name>(decorator)->id) == nullptr &&
                          !(where.own && looked(state_.locals.find(std::string_view(
                                             py::node_as<py::Name>(decorator)->id))) != nullptr)
                      ? project_decorator(context_, module_of(where.file), where.file, *decorator)
                      : std::nullopt) {
            if (named->is_class ? class_construction_may_change(named->qualified)
                                : definition_may_change(named->qualified, false))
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

  bool expression(const py::Expr& e, const Where& where) {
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
            *call->func,
            record != nullptr ? record->callee.candidates : frontend::names::TextList(), call,
            record, where);
        if (changes) return;
      }
      uses.clear();
      implicit::uses_of(x, uses);
      changes = implicit_may_change(uses, where);
    });
    return changes;
  }

  bool definition_may_change(std::string_view qualified, bool scene) {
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
  std::string_view module_of(source::FileId file) const {
    const auto record = inputs_.project_index.module_paths.find(file);
    return record == inputs_.project_index.module_paths.end() ? std::string_view()
                                                              : std::string_view(record->second.name);
  }

  // Whether constructing an instance of the project's class may change something: what its
  // `__init__` and `__new__` run.
  bool class_construction_may_change(std::string_view cls) {
    for (const char* method : {".__init__", ".__new__"}) {
      const std::string qualified = std::string(cls).append(method);
      if (inputs_.definitions.contains(qualified) && definition_may_change(qualified, false))
        return true;
    }
    return false;
  }

  // A call of a definition the project's decorators wrap runs the wrapper they gave: a class's
  // instance runs code the reading does not see.
  bool decorators_may_change(const dependency::CallableDefinition& definition) {
    if (!definition.decorated || definition.decorators == nullptr) return false;
    for (const py::Expr* decorator : *definition.decorators) {
      const std::optional<ProjectDecorator> named =
          project_decorator(context_, definition.module, definition.site.file, *decorator);
      if (named && (named->is_class || definition_may_change(named->qualified, false)))
        return true;
    }
    return false;
  }

  // The classes of the project along a class's order; none where that order is not known whole.
  const std::optional<std::vector<std::string_view>>& order_of(std::string_view name) {
    if (const auto known = memo_.orders.find(name); known != memo_.orders.end())
      return known->second;
    const auto at = memo_.orders.emplace(std::string(name), std::nullopt).first;
    const auto cls = inputs_.project_index.classes.find(name);
    if (cls == inputs_.project_index.classes.end()) {
      // A class of a library runs none of the project's code.
      if (!inputs_.project_index.definitions.contains(name)) at->second.emplace();
      return at->second;
    }
    const mro::ProjectMro order = mro::project_mro(inputs_.project_index, name);
    if (order.incomplete || !cls->second.ancestors_complete) return at->second;
    std::vector<std::string_view> classes;
    for (const std::string& member : order.classes) {
      const auto found = inputs_.project_index.classes.find(member);
      if (found == inputs_.project_index.classes.end()) return at->second;
      classes.push_back(found->first);
    }
    at->second = std::move(classes);
    return at->second;
  }

  // Whether a method the project defines under this name may change something, whichever may
  // run on the receivers. `read`: the name is read, not called, which runs only a def that
  // decorators made into something else (a property, a descriptor).
  bool methods_may_change(std::string_view name, const Receivers& receivers, bool read = false) {
    if (!inputs_.project_defines(name)) return false;
    if (receivers.scene) {
      const auto defining = defining_class(context_, context_.mro.begin(), name);
      if (defining) {
        const std::string qualified = std::string(*defining).append(".").append(name);
        // The scene's own plain def read gives a bound method and runs nothing.
        const dependency::CallableDefinition* definition =
            read ? mro_definition(context_, qualified) : nullptr;
        if ((!read || definition == nullptr || definition->decorated) &&
            definition_may_change(qualified, true))
          return true;
      }
    }
    const std::span<const std::string_view> named = inputs_.definitions_named(name);
    if (named.empty()) return false;
    if (!receivers.any) return any_method_may_change(named, receivers, read);
    // Whatever the receiver is, the answer is the name's, kept for the run.
    if (const std::optional<bool> known =
            open({named.data(), read ? Judged::Descriptors : Judged::Methods}))
      return *known;
    return close(any_method_may_change(named, receivers, read));
  }

  // A method of the class whose body defines it, where a render of the run may load its file.
  // `read`: only a def that decorators made into something else runs where its name is read.
  bool method_may_change(std::string_view qualified, bool read) {
    const auto it = inputs_.definitions.find(qualified);
    return it != inputs_.definitions.end() && it->second.class_name &&
           (!read || it->second.decorated) && in_run(it->second.site.file) &&
           definition_may_change(qualified, false);
  }

  // Where each receiver's order is known, the methods of the classes along those orders alone;
  // else every method of the name that may change something with every file in the run.
  bool any_method_may_change(std::span<const std::string_view> named, const Receivers& receivers,
                             bool read) {
    std::vector<std::string_view> owners;
    bool whole = receivers.any;
    for (const std::string_view cls : receivers.classes) {
      if (whole) break;
      const auto& order = order_of(cls);
      if (!order) {
        whole = true;
        break;
      }
      for (const std::string_view member : *order) {
        if (std::find(owners.begin(), owners.end(), member) == owners.end())
          owners.push_back(member);
      }
    }
    if (!whole) {
      const auto& by_class = methods_by_class(named);
      for (const std::string_view owner : owners) {
        const auto found = by_class.find(owner);
        if (found == by_class.end()) continue;
        for (const std::string_view qualified : found->second) {
          if (method_may_change(qualified, read)) return true;
        }
      }
      return false;
    }
    return any_body(
        read ? Judged::Descriptors : Judged::Methods, named.data(), named.size(),
        [&](ChangeScan& scan, std::uint32_t i) { return scan.method_may_change(named[i], read); },
        [&](std::uint32_t i) { return named[i]; });
  }

  // The methods of one name by the class whose body defines them, grouped once a thread.
  const std::unordered_map<std::string_view, std::vector<std::string_view>>& methods_by_class(
      std::span<const std::string_view> named) {
    const auto [at, fresh] = memo_.methods_by_class.try_emplace(util::short_name(named.front()));
    if (!fresh) return at->second;
    for (const std::string_view qualified : named) {
      const auto it = inputs_.definitions.find(qualified);
      if (it != inputs_.definitions.end() && it->second.class_name)
        at->second[*it->second.class_name].push_back(qualified);
    }
    return at->second;
  }

  // Whether one of the `count` bodies of a list may change something (`judge`; `name` gives
  // its qualified name), by `Judging::any_body`: the live bodies are judged under the view of
  // the run with every file in it.
  template <typename Judge, typename Name>
  bool any_body(Judged list, const void* at, std::size_t count, const Judge& judge,
                const Name& name) {
    std::optional<ChangeScan> whole;
    const auto everywhere = [&](std::uint32_t i) {
      if (!whole) {
        if (!memo_.whole) {
          memo_.whole = std::make_shared<ChangeJudgements>();
          memo_.whole->run = &memo_;
        }
        memo_.whole->order = view_.order;
        whole.emplace(context_, state_, aspect_, *memo_.whole);
      }
      return judge(*whole, i);
    };
    const auto file_of = [&](std::uint32_t i) -> std::optional<source::FileId> {
      const auto it = inputs_.definitions.find(name(i));
      if (it == inputs_.definitions.end()) return std::nullopt;
      return it->second.site.file;
    };
    return judging_.any_body({at, list, aspect_, own_}, count,
                             [&](std::uint32_t i) { return judge(*this, i); }, everywhere,
                             file_of);
  }

  // The classes whose methods may run on the part of a value: none for a literal's or a def's,
  // nor for Python's own containers (a display, what a builtin makes), whose elements are what
  // they hold and what iterating them gives; an object's kinds and the scene's order for the
  // value itself; any for what the reading cannot tell, and for what an object holds.
  void receivers_of(const py::Expr* value, Part part, const Where& where, Receivers& out) {
    if (out.any) return;
    if (value == nullptr) {
      out.any = true;
      return;
    }
    const auto elements = [&](const py::NodeList<py::Expr>& list) {
      if (part == Part::Own) return;
      for (const py::Expr* element : list) {
        if (element == nullptr) continue;
        if (const auto* starred = py::node_as<py::Starred>(element)) {
          receivers_of(starred->value, Part::Elements, where, out);
          out.any = true;  // and what those hold
          continue;
        }
        receivers_of(element, Part::Own, where, out);
        receivers_of(element, Part::Held, where, out);
      }
    };
    switch (value->kind) {
      case py::NodeKind::Constant:
      case py::NodeKind::JoinedStr:
      case py::NodeKind::Lambda: return;
      case py::NodeKind::List:
      case py::NodeKind::Tuple: elements(py::node_as<py::Sequence>(value)->elts); return;
      case py::NodeKind::Set: elements(py::node_as<py::Set>(value)->elts); return;
      case py::NodeKind::Dict:
        elements(py::node_as<py::Dict>(value)->keys);
        if (part == Part::Held) elements(py::node_as<py::Dict>(value)->values);
        return;
      case py::NodeKind::IfExp:
        receivers_of(py::node_as<py::IfExp>(value)->body, part, where, out);
        receivers_of(py::node_as<py::IfExp>(value)->orelse, part, where, out);
        return;
      case py::NodeKind::NamedExpr:
        receivers_of(py::node_as<py::NamedExpr>(value)->value, part, where, out);
        return;
      case py::NodeKind::Name: break;
      case py::NodeKind::Call:
        // What Python's own builtins give is of its own classes; what it holds or gives when
        // iterated may be anything, a range's numbers aside.
        if (const auto* callee = builtin_called(*py::node_as<py::Call>(value), where)) {
          if (part == Part::Own || callee->id == "range" || callee->id == "len") return;
        }
        out.any = true;
        return;
      default: out.any = true; return;
    }
    const auto& name = *py::node_as<py::Name>(value);
    const bool free = bound_as(where.binds, name.id) == nullptr;
    // The scene's own methods; it is no container, and what iterating it gives may be anything.
    const auto scene = [&] {
      if (part == Part::Elements) out.any = true;
      if (part == Part::Own) out.scene = true;
    };
    if (where.scene && free && name.id == "self") return scene();
    const Value* held =
        where.own && free ? looked(state_.locals.find(std::string_view(name.id))) : nullptr;
    if (held == nullptr) {
      out.any = true;
      return;
    }
    switch (held->kind()) {
      case Value::Kind::Literal:
      case Value::Kind::Callable: return;
      case Value::Kind::SelfRef:
        if (!self_is_scene(state_)) break;
        return scene();
      case Value::Kind::Object: {
        const heap::ObjectState* object = state_.heap.get(held->object_id());
        if (part != Part::Own || object == nullptr || !object->kind.is_known()) break;
        for (const std::string& cls : object->kind.names()) out.classes.push_back(cls);
        return;
      }
      default: break;
    }
    out.any = true;
  }

  // The builtin the call names, where no name bound in or around the body shadows it.
  const py::Name* builtin_called(const py::Call& call, const Where& where) {
    const auto* callee = py::node_as<py::Name>(call.func);
    if (callee == nullptr || bound_as(where.binds, callee->id) != nullptr ||
        !(implicit::is_reading_builtin(callee->id) || callee->id == kMapBuiltin ||
          callee->id == kFilterBuiltin || callee->id == "next") ||
        bound_around(callee->id, where))
      return nullptr;
    return callee;
  }

  // The receivers of whose method a use runs.
  void receivers_for(const implicit::Use& use, implicit::Whose whose, const Where& where,
                     Receivers& out) {
    using implicit::Whose;
    switch (whose) {
      case Whose::Operand:
        return receivers_of(use.operand, use.elements ? Part::Elements : Part::Own, where, out);
      case Whose::Other: return receivers_of(use.other, Part::Own, where, out);
      case Whose::Held:
        if (use.elements) {
          out.any = true;
          return;
        }
        return receivers_of(use.operand, Part::Held, where, out);
      case Whose::OtherHeld: return receivers_of(use.other, Part::Held, where, out);
      case Whose::Elements:
        if (use.elements) {
          out.any = true;
          return;
        }
        return receivers_of(use.operand, Part::Elements, where, out);
      case Whose::Anyone: out.any = true; return;
      case Whose::Iterator: {
        // Python's and Manim's own iterables give Python's own iterators; a class of the
        // project that defines `__iter__` may give anything.
        Receivers iterable;
        receivers_for(use, Whose::Operand, where, iterable);
        if (iterable.any || defines_along(iterable, "__iter__") ||
            defines_along(iterable, "__aiter__"))
          out.any = true;
        return;
      }
    }
  }

  // Whether the project defines the method on a class along the receivers' orders.
  bool defines_along(const Receivers& receivers, std::string_view method) {
    if (!inputs_.project_defines(method)) return false;
    if (receivers.any) return true;
    if (receivers.scene && defining_class(context_, context_.mro.begin(), method)) return true;
    if (receivers.classes.empty()) return false;
    const std::span<const std::string_view> named = inputs_.definitions_named(method);
    if (named.empty()) return false;
    // Looked up along each order, so that the question costs the orders, not the name's methods.
    const auto& by_class = methods_by_class(named);
    for (const std::string_view cls : receivers.classes) {
      const auto& order = order_of(cls);
      if (!order) return true;
      for (const std::string_view member : *order) {
        if (by_class.contains(member)) return true;
      }
    }
    return false;
  }

  // Whether the methods Python runs for the uses, and the generators they iterate, may change
  // something.
  bool implicit_may_change(const std::vector<implicit::Use>& uses, const Where& where) {
    return std::any_of(uses.begin(), uses.end(),
                       [&](const implicit::Use& use) { return implicit_use_may_change(use, where); });
  }

  bool implicit_use_may_change(const implicit::Use& use, const Where& where) {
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
    return implicit::iterates(use.construct) && (use.operand == nullptr || use.elements
                                                     ? iterates_any_generator()
                                                     : iterates_generator(*use.operand, where));
  }

  // Whether reading the attribute of that name on the receivers and calling what it gives (a
  // mapping's `keys`) may change something: what reading an attribute runs, and the method.
  bool attribute_may_change(std::string_view name, const Receivers& receivers) {
    implicit::Use read;
    read.construct = implicit::Construct::AttributeRead;
    read.attribute = name;
    for (const implicit::Method& method : implicit::methods(read)) {
      Receivers any;
      any.any = true;
      if (methods_may_change(method.name.empty() ? name : method.name,
                             method.whose == implicit::Whose::Anyone ? any : receivers))
        return true;
    }
    return false;
  }

  // Whether the project's special methods that the run may load, any of which an operator, a
  // test, an item, a conversion or an iteration of a value of any class may run, may change
  // something.
  bool specials_may_change() {
    if (const std::optional<bool> known = open({nullptr, Judged::Specials})) return *known;
    const std::span<const std::string_view> specials = inputs_.special_methods();
    return close(any_body(
        Judged::Specials, nullptr, specials.size(),
        [&](ChangeScan& scan, std::uint32_t i) { return scan.special_may_change(specials[i]); },
        [&](std::uint32_t i) { return specials[i]; }));
  }

  // One the index holds no definition of may change anything.
  bool special_may_change(std::string_view qualified) {
    if (!implicit::runs_implicitly(util::short_name(qualified))) return false;
    const auto it = inputs_.definitions.find(qualified);
    return it == inputs_.definitions.end() ||
           (in_run(it->second.site.file) && definition_may_change(qualified, false));
  }

  // Whether iterating the value may run a generator of the project that may change something,
  // or the body of a generator expression the running function made before and holds.
  bool iterates_generator(const py::Expr& value, const Where& where) {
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
  bool generator_may_change(const py::Expr& e, Where where) {
    static const py::Arguments kNoParameters{};
    const auto& comp = *py::node_as<py::Comp>(&e);
    where.binds = binds_of(kNoParameters, nullptr, &e);
    if (expression(*comp.elt, where)) return true;
    for (const py::Comprehension* generator : comp.generators) {
      if (generator != comp.generators.front() && expression(*generator->iter, where))
        return true;
      for (const py::Expr* test : generator->ifs) {
        if (expression(*test, where)) return true;
      }
    }
    std::vector<implicit::Use> uses;
    implicit::uses_of(e, uses);
    return implicit_may_change(uses, where);
  }

  // Whether a generator of the project the run may load may change something, iterated.
  bool iterates_any_generator() {
    if (inputs_.generators().empty()) return false;
    if (const std::optional<bool> known = open({nullptr, Judged::Generators})) return *known;
    const std::span<const GeneratorDef> generators = inputs_.generators();
    return close(any_body(
        Judged::Generators, nullptr, generators.size(),
        [&](ChangeScan& scan, std::uint32_t i) { return scan.generator_may_change(generators[i]); },
        [&](std::uint32_t i) { return generators[i].definition; }));
  }

  bool generator_may_change(const GeneratorDef& generator) {
    const auto it = inputs_.definitions.find(generator.definition);
    if (it != inputs_.definitions.end() && !in_run(it->second.site.file)) return false;
    if (generator.nested == nullptr) return definition_may_change(generator.definition, false);
    return it != inputs_.definitions.end() &&
           nested_generator_may_change(*generator.nested, it->second);
  }

  bool nested_generator_may_change(const py::FunctionDef& nested,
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
  bool may_be_generator(const py::Expr& value, const Where& where) {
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
  bool callee_may_change(const py::Expr& callee, const frontend::names::TextList& candidates,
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
      const Value* held = owner != nullptr && where.own &&
                                  bound_as(where.binds, owner->id) == nullptr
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
    receivers_of(method->value, Part::Own, where, receivers);
    return methods_may_change(method->attr, receivers);
  }

  // Whether calling what the value is, or holds, may change something: a def or lambda by its
  // body, a function or a method of the scene by its body, a bound method of an object as a call
  // of that method, any of those a display holds; anything else may change anything.
  bool value_call_may_change(const Value& value) {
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
  bool copies_attributes(const py::Expr& decorator, const Where& where) const {
    const auto* call = py::node_as<py::Call>(&decorator);
    return call != nullptr &&
           copies_def_attributes(inputs_,
                                 inputs_.names.last_call_at(where.file, call->start, call->end));
  }

  std::optional<bool> changes_one_aspect(std::string_view method) const {
    return exec::changes_one_aspect(inputs_, aspect_, method, memo_.keeping_redefined);
  }

  // A value made here that nothing else holds: a display, a comprehension, or what `list`,
  // `sorted` or `tuple` makes.
  bool new_list(const py::Expr& value, const Where& where) {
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
  bool builtin_call_may_change(std::string_view name, const py::Call* call,
                               const frontend::names::CallSite* record, const Where& where) {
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
  bool hasattr_may_change(const py::Call& call, const Where& where) {
    if (call.args.size() != 2 || !call.keywords.empty()) return true;
    const auto* attribute = py::node_as<py::Constant>(call.args[1]);
    if (attribute == nullptr || attribute->value_kind != py::ConstantKind::Str) return true;
    return reads_may_run(call, where);
  }

  // A function that reads what it is given converts or iterates it: the special methods of
  // what it is given may run, and of what that holds but for a length, a truth, a number or an
  // iteration, and a generator given.
  bool reads_may_run(const py::Call& call, const Where& where) {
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
  bool handed_may_change(const py::Call& call, const Where& where) {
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

  const InterpreterContext& context_;
  const CallableIndex& inputs_;
  const AbstractState& state_;
  ChangeJudgements& view_;
  RunJudgements& memo_;
  const Aspect aspect_;
  const void* const own_;
  Judging judging_;
  // The defs and lambdas of the run read or being read for this question.
  std::unordered_set<const void*> seen_;
  // How often the reading looked at what the state holds.
  std::size_t looked_at_state_ = 0;
};

}  // namespace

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
            return !run.qualified.empty() && scan.definition_here(run.qualified);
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
