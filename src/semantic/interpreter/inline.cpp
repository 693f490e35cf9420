// Helper inlining: the decision for a helper reached through `self`, the run of a helper's body
// in place, the fallback log, and the memo that keeps nested helpers from being re-run from
// scratch in every fixed-point pass of every enclosing helper.

#include "semantic/interpreter/inline.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

#include "semantic/interpreter/callable_index.hpp"
#include "semantic/interpreter/exec.hpp"
#include "semantic/interpreter/models.hpp"
#include "frontend/names/name_walkers.hpp"
#include "python/walkers.hpp"
#include "util/dotted_name.hpp"
#include "util/invariant.hpp"

namespace vesk::semantic::interpreter {

namespace py = python;

// Inlined runs that recorded nothing, by the call and the caller's state before it. A run that
// records nothing changes only the caller's state and the play counter, so replaying those gives
// what running again would; without it, a chain of d helpers costs 2^d body runs, since every
// fixed-point pass of a helper re-runs the helpers it calls.
struct InlineMemo {
  struct Key {
    std::string callee;
    AllocationSite site;
    heap::CallContextId call_context;
    std::vector<std::string> stack;  // the callees being inlined, outermost first
    std::tuple<std::optional<std::int64_t>, std::uint32_t, std::uint32_t, bool, bool> position;
    std::optional<Presence> certainty_override;
    bool bound = false;
    auto operator<=>(const Key&) const = default;
  };
  struct Run {
    AbstractState before;
    AbstractState after;
    // What the run's module globals held before and after (`InterpreterContext::module_held`).
    util::FlatSet<ObjectId> held_before;
    util::FlatSet<ObjectId> held_after;
    Value value;
    std::uint64_t plays = 0;
  };
  // Runs kept per key; older ones give way, so loops that keep changing a state stay bounded.
  static constexpr std::size_t kRunsPerKey = 8;
  std::map<Key, std::vector<Run>> runs;

  // Runs of a local def or lambda while the run records, from any of the maker's calls of it,
  // that changed nothing and recorded nothing but their own body's snapshots and statement
  // states: one from an entry seen before would take the same steps again to the same states,
  // and record again what is recorded, so it is only charged as a run and not run. Without them
  // a def of n statements called n times costs n^2 statements.
  struct RecordedKey {
    Key key;  // `site`: the def's
    AllocationSite maker;
    std::uint64_t activation = 0;
    bool recording = false;
    bool snapshots = false;
    auto operator<=>(const RecordedKey&) const = default;
  };
  struct RecordedRun {
    AbstractState entry;
    util::FlatSet<ObjectId> held;
    Value value;
    std::uint64_t activations = 0;
  };
  std::map<RecordedKey, std::vector<RecordedRun>> recorded;
};

namespace inlining {

namespace {

std::vector<const py::Arg*> positional_parameters(const py::Arguments& parameters) {
  std::vector<const py::Arg*> out;
  out.reserve(parameters.posonlyargs.size() + parameters.args.size());
  for (const py::Arg* arg : parameters.posonlyargs) out.push_back(arg);
  for (const py::Arg* arg : parameters.args) out.push_back(arg);
  return out;
}

InlineMemo::Key memo_key(const InterpreterContext& context, std::string_view callee,
                         const AllocationSite& site, bool bound) {
  InlineMemo::Key key;
  key.callee = std::string(callee);
  key.site = site;
  key.call_context = context.call_context;
  key.stack.reserve(context.inline_stack.size());
  for (const InlineFrame& frame : context.inline_stack) key.stack.push_back(frame.callee);
  const ExecutionPosition& p = context.position;
  key.position = {p.repetitions, p.loop_depth, p.branch_depth, p.in_definite_loop,
                  p.in_comprehension};
  key.certainty_override = context.certainty_override;
  key.bound = bound;
  return key;
}

// The context fields a helper's run replaces, restored when it returns.
struct SavedContext {
  source::FileId current_file;
  std::string module_name;
  std::optional<std::string> current_class;
  std::string function_name;
  AllocationSite definition_site;
  std::uint64_t activation;
  heap::CallContextId call_context;
  ExecutionPosition position;
  ExecutionPosition base_position;
  std::optional<Presence> certainty_override;
  std::vector<std::string> declared_globals;

  explicit SavedContext(InterpreterContext& c)
      : current_file(c.current_file),
        module_name(std::move(c.module_name)),
        current_class(std::move(c.current_class)),
        function_name(std::move(c.function_name)),
        definition_site(c.definition_site),
        activation(c.activation),
        call_context(c.call_context),
        position(c.position),
        base_position(c.base_position),
        certainty_override(c.certainty_override),
        declared_globals(std::move(c.declared_globals)) {
    c.declared_globals.clear();
  }

  void restore(InterpreterContext& c) {
    c.current_file = current_file;
    c.module_name = std::move(module_name);
    c.current_class = std::move(current_class);
    c.function_name = std::move(function_name);
    c.definition_site = definition_site;
    c.activation = activation;
    c.call_context = call_context;
    c.position = position;
    c.base_position = base_position;
    c.certainty_override = certainty_override;
    c.declared_globals = std::move(declared_globals);
  }
};

// The names a local def declares `nonlocal`: a run in place may rebind them in its maker.
std::vector<std::string_view> nonlocal_names(const py::NodeList<py::Stmt>& body) {
  std::vector<std::string_view> out;
  util::walk_statements_with_function_depth(body, 0, [&](const py::Stmt& s, std::uint32_t depth) {
    if (depth != 0 || s.kind != py::NodeKind::Nonlocal) return;
    for (const py::Identifier name : py::node_as<py::Global>(&s)->names) out.push_back(name);
  });
  return out;
}

// Whether calling the def makes a generator or a coroutine rather than running its body.
bool makes_generator(const py::FunctionDef& def) {
  return def.is_async() || util::yields(def.body);
}

// Whether a `return` in a `finally` may replace what the body returned. The body's graph runs a
// `finally` only after a try body that falls through, so such a call's result is not followed.
bool returns_in_finally(const py::NodeList<py::Stmt>& body) {
  bool found = false;
  util::walk_statements_with_function_depth(body, 0, [&](const py::Stmt& s, std::uint32_t depth) {
    if (depth != 0 || found || (s.kind != py::NodeKind::Try && s.kind != py::NodeKind::TryStar))
      return;
    util::walk_statements_with_function_depth(
        py::node_as<py::Try>(&s)->finalbody, 0, [&](const py::Stmt& inner, std::uint32_t d) {
          found |= d == 0 && inner.kind == py::NodeKind::Return;
        });
  });
  return found;
}

// What a call passes to a helper's parameters.
struct PassedArguments {
  std::vector<Value> slots;  // one per positional parameter
  std::vector<bool> given;   // whether the call passes that parameter
  std::vector<std::pair<std::string_view, Value>> keyword_only;
  // What `*args` and `**kwargs` may hold: the arguments no named parameter takes. Behind a
  // splat, any positional argument may land anywhere.
  std::vector<ObjectId> extra_positional;
  std::vector<ObjectId> extra_keywords;
};

Value holding(std::vector<ObjectId> identities) {
  return Value::opaque(util::FlatSet<ObjectId>::from_unsorted(std::move(identities)));
}

PassedArguments pass_arguments(InterpreterContext& context, const py::Call& call,
                               const py::Arguments& parameters,
                               const std::vector<const py::Arg*>& positional, bool bound,
                               AbstractState& state) {
  PassedArguments out;
  out.slots.resize(positional.size());
  out.given.assign(positional.size(), false);
  bool any_starred = false;
  for (const py::Expr* argument : call.args) any_starred |= argument->kind == py::NodeKind::Starred;
  std::size_t k = bound ? 1 : 0;
  for (const py::Expr* argument : call.args) {
    if (const auto* starred = py::node_as<py::Starred>(argument)) {
      exec::eval_splat(context, *starred, state).collect_identities(out.extra_positional);
      continue;
    }
    Value value = exec::eval_expr(context, *argument, state);
    if (any_starred || k >= out.slots.size()) value.collect_identities(out.extra_positional);
    if (!any_starred && k < out.slots.size()) {
      out.slots[k] = std::move(value);
      out.given[k] = true;
    }
    ++k;
  }
  if (any_starred) {
    const Value any = holding(out.extra_positional);
    for (std::size_t i = bound ? 1 : 0; i < out.slots.size(); ++i) out.slots[i] = any;
  }
  for (const py::Keyword* keyword : call.keywords) {
    Value value = exec::eval_keyword(context, *keyword, state);
    if (keyword->arg.empty()) {
      value.collect_identities(out.extra_keywords);
      continue;
    }
    bool placed = false;
    for (std::size_t i = 0; i < positional.size(); ++i) {
      if (positional[i]->arg == keyword->arg) {
        out.slots[i] = std::move(value);
        out.given[i] = true;
        placed = true;
        break;
      }
    }
    if (placed) continue;
    for (const py::Arg* arg : parameters.kwonlyargs) {
      if (arg->arg == keyword->arg) {
        out.keyword_only.emplace_back(arg->arg, std::move(value));
        placed = true;
        break;
      }
    }
    if (!placed) value.collect_identities(out.extra_keywords);
  }
  return out;
}

// A parameter of a local def or lambda that the call leaves out takes its default, made with
// the def: it may be what the default named then.
void take_defaults(const py::Arguments& parameters, const LocalBody* local,
                   PassedArguments& passed) {
  if (local == nullptr || local->defaults.empty()) return;
  const std::size_t count = passed.slots.size();
  const std::size_t first = count - std::min(count, parameters.defaults.size());
  for (std::size_t i = first; i < count; ++i) {
    if (passed.given[i]) continue;
    passed.slots[i] =
        Value::opaque(util::FlatSet<ObjectId>::unite(passed.slots[i].identities(), local->defaults));
  }
}

// The helper's own names on entry: its parameters, over the caller's locals for a local def or
// lambda.
Bindings parameter_bindings(const py::Arguments& parameters,
                            const std::vector<const py::Arg*>& positional,
                            const PassedArguments& passed, bool bound, const LocalBody* local,
                            const AbstractState& state) {
  Bindings locals = local != nullptr ? state.locals : Bindings();
  for (std::size_t i = 0; i < parameters.kwonlyargs.size(); ++i) {
    const bool defaults = local != nullptr && i < parameters.kw_defaults.size() &&
                          parameters.kw_defaults[i] != nullptr;
    locals.insert_or_assign(std::string(parameters.kwonlyargs[i]->arg),
                            defaults ? Value::opaque(local->defaults) : Value::opaque());
  }
  for (std::size_t i = 0; i < positional.size(); ++i)
    locals.insert_or_assign(std::string(positional[i]->arg), passed.slots[i]);
  for (const auto& [name, value] : passed.keyword_only)
    locals.insert_or_assign(std::string(name), value);
  if (parameters.vararg != nullptr)
    locals.insert_or_assign(std::string(parameters.vararg->arg), holding(passed.extra_positional));
  if (parameters.kwarg != nullptr)
    locals.insert_or_assign(std::string(parameters.kwarg->arg), holding(passed.extra_keywords));
  if (bound && !positional.empty())
    locals.insert_or_assign(std::string(positional.front()->arg), Value::self_ref());
  return locals;
}

// What a `return` in a `finally` may give back, which the run never reached: what the names its
// value is made of hold at the body's exit, or what the call passed where that is a parameter.
Value finally_reach(const InterpreterContext& context,
                    const dependency::CallableDefinition& definition,
                    const PassedArguments& passed, std::vector<ObjectId> reach,
                    const AbstractState& exit) {
  bool parameters = false;
  const util::FlatSet<ObjectId> named =
      exec::body_gives(context, *definition.parameters, definition.body, exit, parameters);
  reach.insert(reach.end(), named.begin(), named.end());
  if (parameters) {
    for (const Value& slot : passed.slots) slot.collect_held(reach);
    reach.insert(reach.end(), passed.extra_positional.begin(), passed.extra_positional.end());
    reach.insert(reach.end(), passed.extra_keywords.begin(), passed.extra_keywords.end());
  }
  return holding(std::move(reach));
}

// What a local def or lambda rebinds in its maker's names (`nonlocal`) or widens there (a list
// it appends to) reaches the caller's names; its parameters shadow them.
void carry_back_names(const LocalBody& local, const py::Arguments& parameters,
                      const std::vector<const py::Arg*>& positional, const AbstractState& exit,
                      AbstractState& state) {
  std::vector<std::string_view> rebound;
  if (local.def != nullptr) rebound = nonlocal_names(local.def->body);
  std::vector<std::pair<std::string, Value>> changed;
  Bindings::diff(
      state.locals, exit.locals, [](const Value& a, const Value& b) { return a == b; },
      [&](const std::string& name, const Value* before, const Value* after) {
        if (before == nullptr || after == nullptr) return;
        // Every kind of parameter shadows the caller's name, not only the positional ones.
        const auto named = [&](const py::Arg* arg) { return arg != nullptr && arg->arg == name; };
        const bool parameter =
            std::any_of(positional.begin(), positional.end(), named) ||
            std::any_of(parameters.kwonlyargs.begin(), parameters.kwonlyargs.end(), named) ||
            named(parameters.vararg) || named(parameters.kwarg);
        const bool declared =
            std::find(rebound.begin(), rebound.end(), std::string_view(name)) != rebound.end();
        if (declared || (!parameter && before->is(Value::Kind::Opaque)))
          changed.emplace_back(name, Value::join(*before, *after));
      });
  for (auto& [name, value] : changed) state.locals.insert_or_assign(name, std::move(value));
}

// What a run may add to its scene's recording besides the snapshots and statement states.
std::array<std::size_t, 16> recorded_sizes(const InterpreterContext& context) {
  const RunRecording& r = *context.recording;
  return {r.events.size(),           r.plays.size(),          r.updaters.size(),
          r.updater_removals.size(), r.preparation_checks.size(), r.scene_removals.size(),
          r.scene_replaces.size(),   r.fixed_membership.size(),   r.inline_fallbacks.size(),
          r.builders.size(),         r.builder_sites.size(),      r.open_builders.size(),
          r.summarized_plays.size(), r.shared_events.size(),      r.builder_updates,
          context.iterable_writes};
}

// `local`: a def or lambda of the calling activation, which sees the caller's locals.
Value run_helper(InterpreterContext& context, std::string_view callee,
                 const dependency::CallableDefinition& definition, const py::Call& call, bool bound,
                 AbstractState& state, const LocalBody* local = nullptr) {
  context.recording->inline_work += kHelperRunWork;
  const py::Arguments& parameters = *definition.parameters;
  const std::vector<const py::Arg*> positional = positional_parameters(parameters);
  PassedArguments passed = pass_arguments(context, call, parameters, positional, bound, state);
  take_defaults(parameters, local, passed);
  Bindings locals = parameter_bindings(parameters, positional, passed, bound, local, state);

  const AllocationSite call_site = exec::site_of(context, call);
  const heap::CallContextId frames = heap::CallContextId::push(context.call_context, call_site);

  AbstractState entry = state;
  entry.locals = std::move(locals);
  entry.super_call = AbstractState::kNo;

  // A run from an entry seen before replays; the call's own site is no part of the key, since a
  // run that changed nothing made no identity in its call's context.
  std::vector<InlineMemo::RecordedRun>* recorded = nullptr;
  const bool records = context.recording_on || context.snapshots_on;
  if (local != nullptr && records &&
      (context.family_shortcuts == nullptr || context.family_shortcuts->replays_on)) {
    if (!context.inline_memo) context.inline_memo = std::make_shared<InlineMemo>();
    InlineMemo::RecordedKey key{memo_key(context, callee, definition.site, bound),
                                context.definition_site, context.activation,
                                context.recording_on, context.snapshots_on};
    recorded = &context.inline_memo->recorded[std::move(key)];
    for (const InlineMemo::RecordedRun& run : *recorded) {
      if (!(run.entry == entry) || !(run.held == context.module_held)) continue;
      context.activations += run.activations;
      if (context.family_shortcuts != nullptr) ++context.family_shortcuts->local_replays;
      return run.value;
    }
  }
  const std::uint64_t work = context.recording->inline_work;
  const std::uint64_t activations = context.activations;
  const std::uint64_t plays = context.play_counter;
  const util::FlatSet<ObjectId> held = context.module_held;
  const std::array<std::size_t, 16> sizes = recorded_sizes(context);
  std::optional<AbstractState> before;
  if (recorded != nullptr) before = state;

  const AllocationSite maker_site = context.definition_site;
  const std::uint64_t maker_activation = context.activation;
  SavedContext saved(context);
  context.module_name = definition.module;
  context.current_class = definition.class_name;
  context.function_name = std::string(util::short_name(callee));
  context.call_context = frames;
  context.base_position = context.position;
  context.certainty_override.reset();
  context.current_file = definition.site.file;
  context.definition_site = definition.site;
  context.activation = ++context.activations;
  InlineFrame pushed;
  pushed.callee = std::string(callee);
  pushed.site = call_site;
  pushed.call = &call;
  pushed.definition = &definition;
  if (local != nullptr) {
    pushed.local = local;
    pushed.activation = context.activation;
    pushed.maker_site = maker_site;
    pushed.maker_activation = maker_activation;
  }
  context.inline_stack.push_back(std::move(pushed));

  exec::record_snapshot(context, entry);
  // What the helper returns and whether it falls off its end belong to it, not to the caller.
  RunRecording& recording = *context.recording;
  const std::size_t returns = recording.returns.size();
  const bool reaches_end = recording.reaches_end;
  const bool lambda = local != nullptr && local->lambda != nullptr;
  std::optional<AbstractState> kept_entry;
  if (recorded != nullptr) kept_entry = entry;
  AbstractState exit = lambda ? entry : exec::run_to_fixed_point(context, definition.body, entry);
  std::optional<Value> lambda_value;
  if (lambda) lambda_value = exec::eval_expr(context, *local->lambda->body, exit);
  recording.returns.resize(returns);
  recording.reaches_end = reaches_end;

  InlineFrame& frame = context.inline_stack.back();
  std::vector<ObjectId> returned = std::move(frame.returned);
  std::optional<Value> unfollowed;
  if (!lambda && returns_in_finally(definition.body))
    unfollowed = finally_reach(context, definition, passed, returned, exit);
  // A local def that returns one object on every path gives that object, as a project helper's
  // summary would; a generator or coroutine gives something else.
  std::optional<ObjectId> returned_object;
  if (local != nullptr && local->def != nullptr && !frame.returned_other &&
      !makes_generator(*local->def)) {
    returned_object = frame.returned_object;
  }
  // A def or lambda given back on every path stays what it is: a call of it, or a call handed
  // it, is judged by its body as any call the run does not follow is, so one that only reads
  // changes nothing through it and one that may change something changes what it reaches.
  std::optional<Value> returned_closure;
  if (!unfollowed && !frame.returned_no_closure && frame.returned_closure &&
      !(local != nullptr && local->def != nullptr && makes_generator(*local->def))) {
    returned_closure = std::move(frame.returned_closure);
  }
  // A tuple or list given back on every path keeps its positions.
  std::optional<Value> returned_sequence;
  if (!unfollowed && !lambda && !frame.returned_no_sequence && frame.returned_sequence)
    returned_sequence = std::move(frame.returned_sequence);
  context.inline_stack.pop_back();
  saved.restore(context);

  if (local != nullptr) carry_back_names(*local, parameters, positional, exit, state);
  state.heap = std::move(exit.heap);
  state.animations = std::move(exit.animations);
  state.object_links = std::move(exit.object_links);
  state.self_attributes = std::move(exit.self_attributes);
  state.attribute_stores = std::move(exit.attribute_stores);
  state.definite_children = std::move(exit.definite_children);

  const auto result = [&]() -> Value {
    if (lambda_value) return *lambda_value;
    if (unfollowed) return *unfollowed;
    if (returned_object) return Value::object(*returned_object);
    if (returned_closure) {
      CallableValue closure = returned_closure->callable();
      closure.local->given_back = true;
      return Value::callable(std::move(closure));
    }
    if (returned_sequence) return *returned_sequence;
    // A shadowed class's own method has no summary: the table's is the later class's method.
    const summaries::MethodSummary* summary =
        local != nullptr || exec::is_own_method(context, callee) ? nullptr
                                                                : find_summary(context, callee);
    Value value = summary == nullptr ? Value::opaque()
                                     : return_value(context, summary->returns, Value::self_ref(),
                                                    passed.slots, frames, state);
    // A value the summary cannot name (`return dot, label`) may still be, or hold, what the
    // body returned.
    if (value.is(Value::Kind::Opaque) && value.reach().empty())
      return holding(std::move(returned));
    return value;
  };
  Value value = result();
  // Kept for a replay: a run that ran no helper (its work is its own unit, so none that a later
  // cap would stop), changed no state, recorded nothing and gives back no identity, which leaves
  // its call's context, and which activations it numbered, out of what it did.
  const bool plain = (value.is(Value::Kind::Opaque) || value.is(Value::Kind::Literal)) &&
                     value.reach().empty();
  if (recorded != nullptr && plain && context.recording->inline_work == work &&
      context.play_counter == plays && context.module_held == held &&
      recorded_sizes(context) == sizes && state == *before) {
    if (recorded->size() >= InlineMemo::kRunsPerKey) recorded->erase(recorded->begin());
    recorded->push_back(InlineMemo::RecordedRun{std::move(*kept_entry), held, value,
                                                context.activations - activations});
  }
  return value;
}

// Every name the def or lambda may bind in its own scope or in one inside it: its parameters,
// what it assigns, defines, imports, catches, matches or declares.
std::vector<std::string_view> stored_names(const LocalBody& local) {
  std::vector<std::string_view> out;
  const auto in_expression = [&](const py::Expr& e) {
    util::walk_expression(e, [&](const py::Expr& x) {
      if (const auto* name = py::node_as<py::Name>(&x)) {
        if (name->ctx != py::ExprContext::Load) out.push_back(name->id);
      } else if (const auto* lambda = py::node_as<py::Lambda>(&x)) {
        frontend::names::collect_parameter_names(*lambda->args, out);
      }
    });
  };
  if (local.lambda != nullptr) {
    frontend::names::collect_parameter_names(*local.lambda->args, out);
    in_expression(*local.lambda->body);
    return out;
  }
  frontend::names::collect_parameter_names(*local.def->args, out);
  util::walk_statements(local.def->body, [&](const py::Stmt& s) {
    switch (s.kind) {
      case py::NodeKind::FunctionDef:
      case py::NodeKind::AsyncFunctionDef: {
        const auto& def = *py::node_as<py::FunctionDef>(&s);
        out.push_back(def.name);
        frontend::names::collect_parameter_names(*def.args, out);
        break;
      }
      case py::NodeKind::ClassDef: out.push_back(py::node_as<py::ClassDef>(&s)->name); break;
      case py::NodeKind::Import:
        for (const py::Alias* alias : py::node_as<py::Import>(&s)->names) {
          const std::string_view name = alias->asname.empty() ? alias->name : alias->asname;
          out.push_back(name.substr(0, name.find('.')));
        }
        break;
      case py::NodeKind::ImportFrom:
        for (const py::Alias* alias : py::node_as<py::ImportFrom>(&s)->names)
          out.push_back(alias->asname.empty() ? alias->name : alias->asname);
        break;
      case py::NodeKind::Global:
      case py::NodeKind::Nonlocal:
        for (const py::Identifier name : py::node_as<py::Global>(&s)->names) out.push_back(name);
        break;
      case py::NodeKind::Try:
      case py::NodeKind::TryStar:
        for (const py::ExceptHandler* handler : py::node_as<py::Try>(&s)->handlers) {
          if (!handler->name.empty()) out.push_back(handler->name);
        }
        break;
      case py::NodeKind::Match:
        for (const py::MatchCase* arm : py::node_as<py::Match>(&s)->cases)
          frontend::names::collect_pattern_names(*arm->pattern, out);
        break;
      default: break;
    }
    for (const py::Expr* e : util::statement_expressions(s)) in_expression(*e);
  });
  return out;
}

// Names the def or lambda surely binds in its own scope: its parameters, and the plain names its
// own statements assign, define or import.
frontend::TextSet own_names(const LocalBody& local) {
  frontend::TextSet out;
  frontend::names::collect_parameter_names(
      local.lambda != nullptr ? *local.lambda->args : *local.def->args, out);
  if (local.def != nullptr) frontend::names::collect_bound_names(local.def->body, out);
  return out;
}

// The names the body of the def or lambda reads or writes, in it or in a scope inside it, but
// for those its own scope binds.
std::vector<std::string_view> free_in(const LocalBody& local) {
  std::vector<std::string_view> out;
  const frontend::TextSet own = own_names(local);
  const auto in_expression = [&](const py::Expr& e) {
    util::walk_expression(e, [&](const py::Expr& x) {
      const auto* name = py::node_as<py::Name>(&x);
      if (name != nullptr && !own.contains(std::string_view(name->id))) out.push_back(name->id);
    });
  };
  if (local.lambda != nullptr) {
    in_expression(*local.lambda->body);
    return out;
  }
  util::walk_statements(local.def->body, [&](const py::Stmt& s) {
    for (const py::Expr* e : util::statement_expressions(s)) in_expression(*e);
  });
  return out;
}

// Whether a def or lambda made by an activation the running one sits in runs here as in its
// maker: each run from the maker up is that of a def or lambda run in place on the locals of
// the run below it, and none of them binds a name the body reads, so every name it reads holds
// here what the maker's holds. One that rebinds its maker's names (`nonlocal`) is run only by its
// maker, and one running already is not run again.
bool seen_from_run(const InterpreterContext& context, const LocalBody& local) {
  if (local.def != nullptr && !nonlocal_names(local.def->body).empty()) return false;
  std::uint64_t activation = context.activation;
  std::vector<const LocalBody*> between;
  for (auto frame = context.inline_stack.rbegin(); frame != context.inline_stack.rend();
       ++frame) {
    if (frame->local == nullptr || frame->activation != activation) return false;
    // A def already running calls itself: like a helper's, the call is not followed.
    if (frame->local->def == local.def && frame->local->lambda == local.lambda) return false;
    between.push_back(frame->local);
    if (frame->maker_site == local.function && frame->maker_activation == local.activation) {
      const std::vector<std::string_view> read = free_in(local);
      return std::none_of(between.begin(), between.end(), [&](const LocalBody* run) {
        const std::vector<std::string_view> bound = stored_names(*run);
        return std::any_of(read.begin(), read.end(), [&](std::string_view name) {
          return std::find(bound.begin(), bound.end(), name) != bound.end();
        });
      });
    }
    activation = frame->maker_activation;
  }
  return false;
}

}  // namespace

Value inline_helper(InterpreterContext& context, std::string_view callee,
                    dependency::CallableDefinition definition, const py::Call& call, bool bound,
                    AbstractState& state, const LocalBody* local) {
  // Only nested helpers are re-run with the same entry state; a call from the lifecycle method
  // itself runs once per change of its block, so a memo there would only cost.
  if (context.recording_on || context.snapshots_on || context.inline_stack.empty())
    return run_helper(context, callee, definition, call, bound, state, local);

  if (!context.inline_memo) context.inline_memo = std::make_shared<InlineMemo>();
  InlineMemo::Key key = memo_key(context, callee, exec::site_of(context, call), bound);
  if (const auto it = context.inline_memo->runs.find(key); it != context.inline_memo->runs.end()) {
    for (const InlineMemo::Run& run : it->second) {
      if (!(run.before == state) || !(run.held_before == context.module_held)) continue;
      state = run.after;
      context.module_held = run.held_after;
      context.play_counter += run.plays;
      return run.value;
    }
  }
  InlineMemo::Run run;
  run.before = state;
  run.held_before = context.module_held;
  const std::uint64_t plays = context.play_counter;
  run.value = run_helper(context, callee, definition, call, bound, state, local);
  run.plays = context.play_counter - plays;
  run.after = state;
  run.held_after = context.module_held;
  Value value = run.value;
  // The nested runs may have added keys: look the slot up again.
  std::vector<InlineMemo::Run>& runs = context.inline_memo->runs[std::move(key)];
  if (runs.size() >= InlineMemo::kRunsPerKey) runs.erase(runs.begin());
  runs.push_back(std::move(run));
  return value;
}

void log_fallback(InterpreterContext& context, std::string_view callee, std::uint32_t start,
                  std::uint32_t end, FallbackReason reason) {
  if (!context.recording_on) return;
  context.recording->inline_fallbacks.push_back(
      InlineFallback{std::string(callee), {context.current_file, start, end}, reason});
}

std::optional<FallbackReason> fallback_reason(const InterpreterContext& context,
                                              std::string_view callee) {
  for (const InlineFrame& frame : context.inline_stack) {
    if (frame.callee == callee) return FallbackReason::Recursion;
  }
  if (context.inline_stack.size() >= kMaxInlineDepth) return FallbackReason::DepthCap;
  if (context.recording->inline_work >= kMaxInlineWork) return FallbackReason::DepthCap;
  if (exec::mro_definition(context, callee) == nullptr)
    return FallbackReason::UnavailableDefinition;
  return std::nullopt;
}

Value inline_or_apply(InterpreterContext& context, std::string_view callee,
                      std::optional<Value> receiver, const py::Call& call,
                      const frontend::names::CallSite* record, AbstractState& state) {
  if (!context.inlining_on)
    return apply_summary(context, callee, std::move(receiver), call, record, state);
  if (const std::optional<FallbackReason> reason = fallback_reason(context, callee)) {
    log_fallback(context, callee, call.start, call.end, *reason);
    if (exec::is_own_method(context, callee))
      return exec::eval_unknown_call(context, call, state, receiver ? &*receiver : nullptr);
    return apply_summary(context, callee, std::move(receiver), call, record, state);
  }
  const dependency::CallableDefinition* definition = exec::mro_definition(context, callee);
  VESK_ASSERT(definition != nullptr, "inline_fallback_reason checked the definition exists");
  return inline_helper(context, callee, *definition, call, receiver.has_value(), state);
}

Value call_local(InterpreterContext& context, const CallableValue& callable, const py::Call& call,
                 AbstractState& state) {
  const LocalBody& local = *callable.local;
  // Only the activation that made it knows the locals it sees, and the runs in place inside it
  // that bind none of the names it reads; elsewhere, and past the caps that bound helpers, it may
  // do anything to what it is given or captured.
  const bool own = (local.function == context.definition_site &&
                    local.activation == context.activation) ||
                   seen_from_run(context, local);
  if (local.wrapped || local.decorated || !context.inlining_on || !own ||
      context.inline_stack.size() >= kMaxInlineDepth ||
      context.recording->inline_work >= kMaxInlineWork) {
    return exec::eval_unfollowed_local_call(context, call, local, state);
  }
  dependency::CallableDefinition definition;
  definition.module = context.module_name;
  definition.class_name = context.current_class;
  if (local.def != nullptr) {
    definition.parameters = local.def->args;
    definition.body = local.def->body;
    definition.site = exec::site_of(context, *local.def);
    return inline_helper(context, callable.target.name, definition, call, false, state, &local);
  }
  definition.parameters = local.lambda->args;
  definition.site = callable.target.site;
  return inline_helper(context, "<lambda>", definition, call, false, state, &local);
}

Value try_inline(InterpreterContext& context, std::string_view callee, const py::Call& call,
                 const frontend::names::CallSite* record, AbstractState& state) {
  return inline_or_apply(context, callee, Value::self_ref(), call, record, state);
}

}  // namespace inlining

}  // namespace vesk::semantic::interpreter
