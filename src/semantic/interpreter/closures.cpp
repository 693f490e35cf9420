// The defs and lambdas a run makes: what they capture, what a call of one may reach, and what
// such a call may give back where the run does not follow it.

#include <algorithm>
#include <array>
#include <deque>
#include <initializer_list>
#include <unordered_map>
#include <utility>

#include "frontend/names/name_walkers.hpp"
#include "knowledge/api_facts.hpp"
#include "python/walkers.hpp"
#include "semantic/interpreter/callable_index.hpp"
#include "semantic/interpreter/exec.hpp"
#include "semantic/interpreter/local_syntax.hpp"
#include "util/dotted_name.hpp"

namespace vesk::semantic::interpreter::exec {

namespace py = python;
namespace api = knowledge::api;

// The defaults of a def's or lambda's parameters, evaluated where it is made.
void for_each_default(const py::Arguments& parameters,
                      util::FunctionRef<void(const py::Expr&)> visit) {
  for (const py::Expr* e : parameters.defaults) visit(*e);
  for (const py::Expr* e : parameters.kw_defaults) {
    if (e != nullptr) visit(*e);
  }
}

const py::Arguments& parameters_of(const LocalBody& local) {
  return local.lambda != nullptr ? *local.lambda->args : *local.def->args;
}

const void* body_key(const LocalBody& local) {
  return local.def != nullptr ? static_cast<const void*>(local.def)
                              : static_cast<const void*>(local.lambda);
}

const LocalBody* local_body(const Value* value) {
  if (value == nullptr || !value->is(Value::Kind::Callable) || !value->callable().local)
    return nullptr;
  return &*value->callable().local;
}

namespace {

// Every expression in the body of a def or lambda, its nested defs' included.
void for_each_body_expression(const LocalBody& local,
                              util::FunctionRef<void(const py::Expr&)> visit) {
  if (local.lambda != nullptr) {
    util::walk_expression(*local.lambda->body, visit);
  } else {
    util::walk_statements(local.def->body, [&](const py::Stmt& s) {
      for (const py::Expr* e : util::statement_expressions(s)) util::walk_expression(*e, visit);
    });
  }
}

// Every name the body of a def or lambda reads.
void for_each_body_name(const LocalBody& local, util::FunctionRef<void(const py::Name&)> visit) {
  for_each_body_expression(local, [&](const py::Expr& e) {
    if (const auto* n = py::node_as<py::Name>(&e)) visit(*n);
  });
}

// The names a body calls (`g(...)`), hands to `map` or `filter` or as a `key`, which call it,
// or decorates with, which is a call.
void for_each_called_name(const LocalBody& local, util::FunctionRef<void(std::string_view)> visit) {
  for_each_body_expression(local, [&](const py::Expr& e) {
    const auto* c = py::node_as<py::Call>(&e);
    if (c == nullptr) return;
    for (const py::Keyword* keyword : c->keywords) {
      const auto* given = py::node_as<py::Name>(keyword->value);
      if (given != nullptr && keyword->arg == kKeyKeyword) visit(given->id);
    }
    const auto* callee = py::node_as<py::Name>(c->func);
    if (callee == nullptr) return;
    visit(callee->id);
    if ((callee->id == kMapBuiltin || callee->id == kFilterBuiltin) && !c->args.empty()) {
      if (const auto* given = py::node_as<py::Name>(c->args.front())) visit(given->id);
    }
  });
  if (local.def == nullptr) return;
  util::walk_statements(local.def->body, [&](const py::Stmt& s) {
    const auto* def = py::node_as<py::FunctionDef>(&s);
    if (def == nullptr) return;
    for (const py::Expr* decorator : def->decorator_list) {
      if (const auto* name = py::node_as<py::Name>(decorator)) visit(name->id);
    }
  });
}

// ---- What a call may give back, read from the syntax ----

// The names a def's or lambda's result may be made of: a free name, an attribute of a free
// `self`, or a parameter. Names the body binds are followed to what binds them; a name a
// comprehension or a nested lambda binds for itself gives nothing of the outer call's.
struct GivenNames {
  std::vector<std::string_view> free;
  std::vector<std::string_view> self_attributes;
  bool parameters = false;
};

// A function scope of the walk: its parameters and what its body binds, each name with the
// values or the nested defs that bind it. A name bound in a way the walk does not follow (an
// import, a class, an exception, a pattern) gives nothing that the heap holds.
struct Scope {
  const Scope* parent = nullptr;
  std::vector<std::string_view> parameters;
  std::vector<std::string_view> outside;  // declared global or nonlocal
  frontend::TextSet bound;
  std::vector<std::pair<std::string_view, const py::Expr*>> values;
  std::vector<std::pair<std::string_view, const py::FunctionDef*>> defs;
};

bool holds(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Names a comprehension binds for its own elements, over those of the comprehensions around.
struct Shadow {
  const Shadow* parent = nullptr;
  std::vector<std::string_view> names;
};

bool shadowed(const Shadow* shadow, std::string_view name) {
  for (; shadow != nullptr; shadow = shadow->parent) {
    if (holds(shadow->names, name)) return true;
  }
  return false;
}

// What a method call gives back: its receiver, and its arguments too where the method may give
// one back or keep it. A mobject method the profile curates gives its receiver (`move_to`) or
// what its receiver holds (`get_family`, `copy`), never an argument but for `add`, which keeps
// them as children; a mobject's centre and a tracker's number give neither.
struct MethodFlow {
  bool receiver = true;
  bool arguments = true;
};

MethodFlow method_flow(const CallableIndex& inputs, std::string_view method) {
  if (method == api::kCenterMethod || method == api::kTrackerValueMethod) return {false, false};
  if (method == util::short_name(api::kMobjectAdd)) return {};
  const auto hit = inputs.resolve_profile_method(api::kVMobject, method);
  if (!hit || !hit->second->returns_self) return {};
  return {true, false};
}

// The name whose object an item or attribute target, or a method's receiver, belongs to:
// `x` of `x[0]`, `x.a.b`, `x.submobjects.append`.
const py::Name* stored_into(const py::Expr& target) {
  const py::Expr* owner = nullptr;
  if (const auto* attribute = py::node_as<py::Attribute>(&target)) {
    owner = attribute->value;
  } else if (const auto* item = py::node_as<py::Subscript>(&target)) {
    owner = item->value;
  } else {
    return nullptr;
  }
  while (true) {
    if (const auto* name = py::node_as<py::Name>(owner)) return name;
    if (const auto* attribute = py::node_as<py::Attribute>(owner)) {
      owner = attribute->value;
    } else if (const auto* item = py::node_as<py::Subscript>(owner)) {
      owner = item->value;
    } else {
      return nullptr;
    }
  }
}

class GivenWalk {
 public:
  explicit GivenWalk(const CallableIndex& inputs) : inputs_(inputs) {}

  GivenNames walk(const LocalBody& local) {
    if (local.lambda != nullptr) {
      const Scope& root = lambda_scope(*local.lambda, nullptr);
      pending_.push_back({local.lambda->body, &root, nullptr});
      return finish();
    }
    return walk(*local.def->args, local.def->body);
  }

  GivenNames walk(const py::Arguments& parameters, const py::NodeList<py::Stmt>& body) {
    enter(parameters, body, nullptr);
    return finish();
  }

 private:
  struct Item {
    const py::Expr* expression;
    const Scope* scope;
    const Shadow* shadow;
  };

  GivenNames finish() {
    while (!pending_.empty()) {
      const Item item = pending_.back();
      pending_.pop_back();
      flow(*item.expression, *item.scope, item.shadow);
    }
    return std::move(out_);
  }

  const Scope& lambda_scope(const py::Lambda& lambda, const Scope* parent) {
    Scope& scope = scopes_.emplace_back();
    scope.parent = parent;
    frontend::names::collect_parameter_names(*lambda.args, scope.parameters);
    return scope;
  }

  // A def's scope, and its `return` values and `yield`s as what it gives.
  void enter(const py::Arguments& parameters, const py::NodeList<py::Stmt>& body,
             const Scope* parent) {
    if (std::find(entered_.begin(), entered_.end(), &body) != entered_.end()) return;
    entered_.push_back(&body);
    Scope& scope = scopes_.emplace_back();
    scope.parent = parent;
    frontend::names::collect_parameter_names(parameters, scope.parameters);
    frontend::names::collect_bound_names(body, scope.bound);
    std::vector<const py::Expr*> given;
    const auto bind = [&](const py::Expr& target, const py::Expr* value) {
      // `x[k] = v` and `x.a = v` put `v` into what `x` holds: one of its values.
      if (const py::Name* held_in = stored_into(target)) {
        scope.values.emplace_back(held_in->id, value);
        return;
      }
      std::vector<std::string_view> names;
      frontend::names::collect_target_names(target, names);
      for (const std::string_view name : names) {
        scope.bound.emplace(name);
        scope.values.emplace_back(name, value);
      }
    };
    util::walk_statements_with_function_depth(
        body, 0, [&](const py::Stmt& s, std::uint32_t depth) {
          if (depth != 0) return;
          switch (s.kind) {
            case py::NodeKind::Return:
              if (const py::Expr* value = py::node_as<py::Return>(&s)->value)
                given.push_back(value);
              break;
            case py::NodeKind::Assign: {
              const auto& assign = *py::node_as<py::Assign>(&s);
              for (const py::Expr* target : assign.targets) bind(*target, assign.value);
              break;
            }
            case py::NodeKind::AugAssign: {
              const auto& assign = *py::node_as<py::AugAssign>(&s);
              bind(*assign.target, assign.value);
              break;
            }
            case py::NodeKind::AnnAssign: {
              const auto& assign = *py::node_as<py::AnnAssign>(&s);
              if (assign.value != nullptr) bind(*assign.target, assign.value);
              break;
            }
            case py::NodeKind::For:
            case py::NodeKind::AsyncFor: {
              const auto& loop = *py::node_as<py::For>(&s);
              bind(*loop.target, loop.iter);
              break;
            }
            case py::NodeKind::With:
            case py::NodeKind::AsyncWith:
              for (const py::WithItem* item : py::node_as<py::With>(&s)->items) {
                if (item->optional_vars != nullptr) bind(*item->optional_vars, item->context_expr);
              }
              break;
            case py::NodeKind::FunctionDef:
            case py::NodeKind::AsyncFunctionDef: {
              const auto* nested = py::node_as<py::FunctionDef>(&s);
              scope.defs.emplace_back(nested->name, nested);
              break;
            }
            case py::NodeKind::Global:
            case py::NodeKind::Nonlocal:
              for (const py::Identifier name : py::node_as<py::Global>(&s)->names)
                scope.outside.push_back(name);
              break;
            default: break;
          }
          for (const py::Expr* e : util::statement_expressions(s)) {
            util::walk_expression(*e, [&](const py::Expr& x) {
              if (x.kind == py::NodeKind::Yield || x.kind == py::NodeKind::YieldFrom) {
                if (const py::Expr* value = py::node_as<py::Await>(&x)->value)
                  given.push_back(value);
              } else if (const auto* named = py::node_as<py::NamedExpr>(&x)) {
                bind(*named->target, named->value);
              } else if (const auto* call = py::node_as<py::Call>(&x)) {
                // `x.add(v)`, `x.append(v)`: a method that may keep its arguments puts them
                // into what `x` holds.
                const auto* method = py::node_as<py::Attribute>(call->func);
                const py::Name* held_in = method != nullptr ? stored_into(*method) : nullptr;
                if (held_in == nullptr || !method_flow(inputs_, method->attr).arguments) return;
                for (const py::Expr* argument : call->args)
                  scope.values.emplace_back(held_in->id, argument);
                for (const py::Keyword* keyword : call->keywords)
                  scope.values.emplace_back(held_in->id, keyword->value);
              }
            });
          }
        });
    for (const py::Expr* e : given) pending_.push_back({e, &scope, nullptr});
  }

  enum class Found : std::uint8_t { Nothing, Parameter, Bound, Free };

  // Where a name read in `scope` is bound: the scope that binds it, or none for a free name.
  std::pair<Found, const Scope*> find(std::string_view name, const Scope& scope,
                                      const Shadow* shadow) const {
    if (shadowed(shadow, name)) return {Found::Nothing, nullptr};
    for (const Scope* s = &scope; s != nullptr; s = s->parent) {
      if (holds(s->outside, name)) continue;
      if (holds(s->parameters, name)) return {Found::Parameter, s};
      if (s->bound.contains(name)) return {Found::Bound, s};
    }
    return {Found::Free, nullptr};
  }

  void name(std::string_view name, const Scope& scope, const Shadow* shadow) {
    const auto [found, owner] = find(name, scope, shadow);
    switch (found) {
      case Found::Nothing: return;
      case Found::Parameter:
        // The outer call's own arguments; an inner def's are given at its own call.
        if (owner->parent == nullptr) out_.parameters = true;
        return;
      case Found::Bound: {
        const std::pair<const Scope*, std::string_view> key{owner, name};
        if (std::find(followed_.begin(), followed_.end(), key) != followed_.end()) return;
        followed_.push_back(key);
        for (const auto& [bound, value] : owner->values) {
          if (bound == name) pending_.push_back({value, owner, nullptr});
        }
        for (const auto& [bound, def] : owner->defs) {
          if (bound == name) enter(*def->args, def->body, owner);
        }
        return;
      }
      case Found::Free:
        if (!holds(out_.free, name)) out_.free.push_back(name);
        return;
    }
  }

  void flow(const py::Expr& e, const Scope& scope, const Shadow* shadow) {
    const auto push = [&](const py::Expr* x) {
      if (x != nullptr) pending_.push_back({x, &scope, shadow});
    };
    const auto push_all = [&](const py::NodeList<py::Expr>& list) {
      for (const py::Expr* x : list) push(x);
    };
    switch (e.kind) {
      case py::NodeKind::Name: name(py::node_as<py::Name>(&e)->id, scope, shadow); return;
      case py::NodeKind::Attribute: {
        const auto& attribute = *py::node_as<py::Attribute>(&e);
        // `self.x` where `self` is the scene the maker or the helper runs on.
        const auto* owner = py::node_as<py::Name>(attribute.value);
        const auto self = [&] {
          const auto [found, bound] = find(owner->id, scope, shadow);
          return found == Found::Free ||
                 (found == Found::Parameter && bound->parent == nullptr);
        };
        if (owner != nullptr && owner->id == "self" && self()) {
          if (!holds(out_.self_attributes, attribute.attr))
            out_.self_attributes.push_back(attribute.attr);
          return;
        }
        // A submobject list or any other attribute may be or hold what its owner may.
        push(attribute.value);
        return;
      }
      case py::NodeKind::Subscript: push(py::node_as<py::Subscript>(&e)->value); return;
      case py::NodeKind::Starred: push(py::node_as<py::Starred>(&e)->value); return;
      case py::NodeKind::Await: push(py::node_as<py::Await>(&e)->value); return;
      case py::NodeKind::NamedExpr: push(py::node_as<py::NamedExpr>(&e)->value); return;
      case py::NodeKind::BinOp:
        push(py::node_as<py::BinOp>(&e)->left);
        push(py::node_as<py::BinOp>(&e)->right);
        return;
      case py::NodeKind::BoolOp: push_all(py::node_as<py::BoolOp>(&e)->values); return;
      case py::NodeKind::IfExp:
        push(py::node_as<py::IfExp>(&e)->body);
        push(py::node_as<py::IfExp>(&e)->orelse);
        return;
      case py::NodeKind::List:
      case py::NodeKind::Tuple: push_all(py::node_as<py::Sequence>(&e)->elts); return;
      case py::NodeKind::Set: push_all(py::node_as<py::Set>(&e)->elts); return;
      case py::NodeKind::Dict:
        push_all(py::node_as<py::Dict>(&e)->keys);
        push_all(py::node_as<py::Dict>(&e)->values);
        return;
      case py::NodeKind::ListComp:
      case py::NodeKind::SetComp:
      case py::NodeKind::GeneratorExp: {
        const auto& comp = *py::node_as<py::Comp>(&e);
        comprehension(comp.generators, {comp.elt}, scope, shadow);
        return;
      }
      case py::NodeKind::DictComp: {
        const auto& comp = *py::node_as<py::DictComp>(&e);
        comprehension(comp.generators, {comp.key, comp.value}, scope, shadow);
        return;
      }
      // A lambda given back gives, when called, what its body may.
      case py::NodeKind::Lambda: {
        const auto& lambda = *py::node_as<py::Lambda>(&e);
        pending_.push_back({lambda.body, &lambda_scope(lambda, &scope), shadow});
        return;
      }
      case py::NodeKind::Call: {
        const auto& call = *py::node_as<py::Call>(&e);
        MethodFlow given;
        if (const auto* method = py::node_as<py::Attribute>(call.func)) {
          given = method_flow(inputs_, method->attr);
          if (given.receiver) push(method->value);
        } else {
          push(call.func);
        }
        if (!given.arguments) return;
        push_all(call.args);
        for (const py::Keyword* keyword : call.keywords) push(keyword->value);
        return;
      }
      default: return;
    }
  }

  void comprehension(const py::NodeList<py::Comprehension>& generators,
                     std::initializer_list<const py::Expr*> elements, const Scope& scope,
                     const Shadow* shadow) {
    Shadow& inner = shadows_.emplace_back();
    inner.parent = shadow;
    for (const py::Comprehension* generator : generators) {
      // The first iterable is read outside the comprehension, the others inside it.
      pending_.push_back({generator->iter, &scope, inner.names.empty() ? shadow : &inner});
      frontend::names::collect_target_names(*generator->target, inner.names);
    }
    for (const py::Expr* element : elements) pending_.push_back({element, &scope, &inner});
  }

  const CallableIndex& inputs_;
  std::deque<Scope> scopes_;
  std::deque<Shadow> shadows_;
  std::vector<Item> pending_;
  std::vector<const py::NodeList<py::Stmt>*> entered_;
  std::vector<std::pair<const Scope*, std::string_view>> followed_;
  GivenNames out_;
};

// What the free names and the attributes of `self` that a call may give back hold in `state`; a
// def or lambda among them gives what its own call may.
void resolve_given(const GivenNames& given, const AbstractState& state,
                   std::vector<ObjectId>& out) {
  for (const std::string_view name : given.free) {
    if (const Value* value = state.locals.find(name)) value->collect_held(out);
  }
  if (given.self_attributes.empty()) return;
  if (!self_is_scene(state)) {
    // Another object's attribute may be or hold what the object may.
    if (const Value* self = state.locals.find(std::string_view("self")))
      self->collect_identities(out);
    return;
  }
  for (const std::string_view attribute : given.self_attributes) {
    if (const Value* value = state.self_attributes.find(attribute)) value->collect_held(out);
  }
}

// The same for a local def or lambda, whose parameters left out give their defaults.
void resolve_given(const GivenNames& given, const LocalBody& local, const AbstractState& state,
                   std::vector<ObjectId>& out) {
  resolve_given(given, state, out);
  if (given.parameters) out.insert(out.end(), local.defaults.begin(), local.defaults.end());
}

}  // namespace

namespace {

// What the defs and lambdas a display or other value holds captured and give back, appended to
// `out`, which a body that reads the value may reach by calling one (`acts["zap"]()`); whether
// one of them reaches the scene, or is a method of it.
bool held_callables_reach(const Value& value, std::vector<ObjectId>& out) {
  if (!value.is(Value::Kind::Opaque)) return false;
  std::vector<CallableValue> held;
  value.collect_callables(held);
  bool scene = false;
  for (const CallableValue& callable : held) {
    scene = scene || callable.target.scene_method;
    if (!callable.local) continue;
    out.insert(out.end(), callable.local->captured.begin(), callable.local->captured.end());
    out.insert(out.end(), callable.local->gives.begin(), callable.local->gives.end());
    scene = scene || callable.local->captures_scene;
  }
  return scene;
}

// Whether the value is a method of the scene read off `self`, which a call runs on the scene.
bool calls_scene_method(const Value* value) {
  return value != nullptr && value->is(Value::Kind::Callable) &&
         value->callable().target.scene_method;
}

}  // namespace

LocalBody make_local_body(const InterpreterContext& context, const py::FunctionDef* def,
                          const py::Lambda* lambda, const AbstractState& state) {
  LocalBody local{def, lambda, context.definition_site, context.activation, {}, {}, {}, false, false};
  std::vector<ObjectId> captured;
  std::vector<ObjectId> defaults;
  // A body gets hold of what its names are; of a def or lambda it names, of what that captured
  // and gives back only by calling it: a closure it merely hands on (`d.add_updater(f)`) runs
  // elsewhere, if at all.
  const auto bound = [&](const py::Name& n, std::vector<ObjectId>& out) {
    const Value* value = state.locals.find(std::string_view(n.id));
    if (value == nullptr) return;
    value->collect_identities(out);
    if (value->is(Value::Kind::SelfRef) ||
        (value->is(Value::Kind::Callable) && value->callable().local &&
         value->callable().local->captures_scene)) {
      local.captures_scene = true;
    }
    local.captures_scene = local.captures_scene || held_callables_reach(*value, out);
  };
  for_each_body_name(local, [&](const py::Name& n) { bound(n, captured); });
  for_each_called_name(local, [&](std::string_view name) {
    const Value* value = state.locals.find(name);
    if (const LocalBody* called = local_body(value)) {
      captured.insert(captured.end(), called->captured.begin(), called->captured.end());
      captured.insert(captured.end(), called->gives.begin(), called->gives.end());
    }
    if (calls_scene_method(value)) local.captures_scene = true;
  });
  for_each_default(parameters_of(local), [&](const py::Expr& e) {
    util::walk_expression(e, [&](const py::Expr& x) {
      if (const auto* n = py::node_as<py::Name>(&x)) bound(*n, defaults);
    });
  });
  captured.insert(captured.end(), defaults.begin(), defaults.end());
  local.captured = util::FlatSet<ObjectId>::from_unsorted(std::move(captured));
  local.defaults = util::FlatSet<ObjectId>::from_unsorted(std::move(defaults));
  std::vector<ObjectId> gives;
  resolve_given(GivenWalk(*context.inputs).walk(local), local, state, gives);
  local.gives = util::FlatSet<ObjectId>::from_unsorted(std::move(gives));
  return local;
}

ClosureReach closure_reach(const LocalBody& local, const AbstractState& state) {
  ClosureReach out;
  out.scene = local.captures_scene;
  std::vector<ObjectId> held(local.captured.begin(), local.captured.end());
  // A closure reads its free names when it runs: a def made after it, or a name rebound since,
  // is what it finds. Each def or lambda it calls is walked once.
  std::vector<const LocalBody*> pending{&local};
  std::vector<const void*> seen{body_key(local)};
  while (!pending.empty()) {
    const LocalBody* body = pending.back();
    pending.pop_back();
    for_each_body_name(*body, [&](const py::Name& n) {
      const Value* value = state.locals.find(std::string_view(n.id));
      if (value == nullptr) return;
      value->collect_identities(held);
      if (value->is(Value::Kind::SelfRef)) out.scene = true;
      if (const LocalBody* named = local_body(value)) out.scene |= named->captures_scene;
      out.scene = held_callables_reach(*value, held) || out.scene;
    });
    for_each_called_name(*body, [&](std::string_view name) {
      const Value* value = state.locals.find(name);
      if (calls_scene_method(value)) out.scene = true;
      const LocalBody* called = local_body(value);
      if (called == nullptr) return;
      held.insert(held.end(), called->captured.begin(), called->captured.end());
      held.insert(held.end(), called->gives.begin(), called->gives.end());
      if (std::find(seen.begin(), seen.end(), body_key(*called)) != seen.end()) return;
      seen.push_back(body_key(*called));
      pending.push_back(called);
    });
  }
  out.reach = util::FlatSet<ObjectId>::from_unsorted(std::move(held));
  return out;
}

// What a def's or lambda's syntax gives back, walked once a run for each body on each thread:
// a def handed on at many calls is read at each.
const GivenNames& given_names(const CallableIndex& inputs, const LocalBody& body) {
  struct Walked {
    std::uint64_t run = 0;
    std::unordered_map<const void*, GivenNames> by_body;
  };
  thread_local Walked walked;
  const std::uint64_t run = inputs.run_number();
  if (walked.run != run) {
    walked.by_body.clear();
    walked.run = run;
  }
  const auto [at, fresh] = walked.by_body.try_emplace(body_key(body));
  if (fresh) at->second = GivenWalk(inputs).walk(body);
  return at->second;
}

util::FlatSet<ObjectId> closure_gives(const InterpreterContext& context, const LocalBody& local,
                                      const AbstractState& state) {
  std::vector<ObjectId> out(local.gives.begin(), local.gives.end());
  // Read again at the call, a name may hold a def made after this one: what that gives is
  // read at the call too. Each def or lambda is walked once.
  std::vector<const LocalBody*> pending{&local};
  std::vector<const void*> seen{body_key(local)};
  while (!pending.empty()) {
    const LocalBody& body = *pending.back();
    pending.pop_back();
    const GivenNames& given = given_names(*context.inputs, body);
    resolve_given(given, body, state, out);
    for (const std::string_view name : given.free) {
      const LocalBody* inner = local_body(state.locals.find(name));
      if (inner == nullptr || std::find(seen.begin(), seen.end(), body_key(*inner)) != seen.end())
        continue;
      seen.push_back(body_key(*inner));
      pending.push_back(inner);
    }
  }
  return util::FlatSet<ObjectId>::from_unsorted(std::move(out));
}

util::FlatSet<ObjectId> body_gives(const InterpreterContext& context,
                                   const py::Arguments& parameters,
                                   const py::NodeList<py::Stmt>& body, const AbstractState& state,
                                   bool& gives_parameters) {
  const GivenNames given = GivenWalk(*context.inputs).walk(parameters, body);
  std::vector<ObjectId> out;
  resolve_given(given, state, out);
  gives_parameters = given.parameters;
  return util::FlatSet<ObjectId>::from_unsorted(std::move(out));
}

}  // namespace vesk::semantic::interpreter::exec
