// The defs and lambdas a run makes: what they capture, what a call of one may reach, and what
// such a call may give back where the run does not follow it.

#include <algorithm>
#include <array>
#include <deque>
#include <initializer_list>
#include <utility>

#include "frontend/names/name_walkers.hpp"
#include "knowledge/api_facts.hpp"
#include "python/walkers.hpp"
#include "semantic/interpreter/callable_index.hpp"
#include "semantic/interpreter/exec.hpp"
#include "util/dotted_name.hpp"

namespace vesk::semantic::interpreter::exec {

namespace py = python;
namespace api = knowledge::api;

namespace {

// The defaults of a def's or lambda's parameters, evaluated where it is made.
void for_each_default(const py::Arguments& parameters,
                      util::FunctionRef<void(const py::Expr&)> visit) {
  for (const py::Expr* e : parameters.defaults) visit(*e);
  for (const py::Expr* e : parameters.kw_defaults) {
    if (e != nullptr) visit(*e);
  }
}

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

const py::Arguments& parameters_of(const LocalBody& local) {
  return local.lambda != nullptr ? *local.lambda->args : *local.def->args;
}

const void* body_key(const LocalBody& local) {
  return local.def != nullptr ? static_cast<const void*>(local.def)
                              : static_cast<const void*>(local.lambda);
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

const LocalBody* local_body(const Value* value) {
  if (value == nullptr || !value->is(Value::Kind::Callable) || !value->callable().local)
    return nullptr;
  return &*value->callable().local;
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

// ---- Whether a call may change anything, read from the syntax ----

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
using Binds = std::vector<std::pair<std::string_view, Bound>>;

void bind(Binds& binds, std::string_view name, Bound how) {
  for (auto& [bound, was] : binds) {
    if (bound != name) continue;
    if (was != how) was = Bound::Other;
    return;
  }
  binds.emplace_back(name, how);
}

const Bound* bound_as(const Binds& binds, std::string_view name) {
  for (const auto& [bound, how] : binds) {
    if (bound == name) return &how;
  }
  return nullptr;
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
           value.kind == py::NodeKind::Lambda ? Bound::Made
           : fresh_value(value)               ? Bound::Fresh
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

// Whether Python may run the project's special methods of this name where no call is written:
// not those that run only where a call, a store, a `with` or a construction is written, which
// the reading judges by what is written.
bool runs_unwritten(std::string_view special) {
  static constexpr std::array<std::string_view, 17> kWritten = {
      "__aenter__",        "__aexit__",   "__call__",      "__del__",  "__delattr__",
      "__delete__",        "__delitem__", "__enter__",     "__exit__", "__init__",
      "__init_subclass__", "__new__",     "__post_init__", "__set__",  "__set_name__",
      "__setattr__",       "__setitem__"};
  return std::find(kWritten.begin(), kWritten.end(), special) == kWritten.end();
}

// Whether evaluating the expression itself, its parts aside, may run special methods: an
// operator, a test, an item, a conversion to text, an iteration.
bool runs_special(const py::Expr& e) {
  switch (e.kind) {
    case py::NodeKind::BinOp:
    case py::NodeKind::UnaryOp:
    case py::NodeKind::BoolOp:
    case py::NodeKind::IfExp:
    case py::NodeKind::Compare:
    case py::NodeKind::Subscript:
    case py::NodeKind::Starred:
    case py::NodeKind::FormattedValue:
    case py::NodeKind::ListComp:
    case py::NodeKind::SetComp:
    case py::NodeKind::DictComp:
    case py::NodeKind::GeneratorExp:
    case py::NodeKind::YieldFrom: return true;
    case py::NodeKind::Set: return !py::node_as<py::Set>(&e)->elts.empty();
    case py::NodeKind::Dict: return !py::node_as<py::Dict>(&e)->keys.empty();
    default: return false;
  }
}

// The same of a statement: a loop, a test, an in-place operator, an unpacking.
bool runs_special(const py::Stmt& s) {
  switch (s.kind) {
    case py::NodeKind::For:
    case py::NodeKind::AsyncFor:
    case py::NodeKind::While:
    case py::NodeKind::If:
    case py::NodeKind::Assert:
    case py::NodeKind::Match:
    case py::NodeKind::AugAssign: return true;
    case py::NodeKind::Assign:
      for (const py::Expr* target : py::node_as<py::Assign>(&s)->targets) {
        if (target->kind != py::NodeKind::Name) return true;
      }
      return false;
    default: return false;
  }
}

// The expressions whose values the statement iterates: a loop's, an unpacked value, a matched
// subject.
std::vector<const py::Expr*> iterated(const py::Stmt& s) {
  switch (s.kind) {
    case py::NodeKind::For:
    case py::NodeKind::AsyncFor: return {py::node_as<py::For>(&s)->iter};
    case py::NodeKind::Match: return {py::node_as<py::Match>(&s)->subject};
    case py::NodeKind::Assign: {
      const auto& assign = *py::node_as<py::Assign>(&s);
      for (const py::Expr* target : assign.targets) {
        if (target->kind != py::NodeKind::Name) return {assign.value};
      }
      return {};
    }
    default: return {};
  }
}

// The same of an expression: a comprehension's iterables, a splat's value, what `yield from` or
// a test with `in` goes through.
std::vector<const py::Expr*> iterated(const py::Expr& e) {
  std::vector<const py::Expr*> out;
  const auto clauses = [&](const py::NodeList<py::Comprehension>& generators) {
    for (const py::Comprehension* generator : generators) out.push_back(generator->iter);
  };
  if (const auto* comp = py::node_as<py::Comp>(&e)) {
    clauses(comp->generators);
  } else if (const auto* dict = py::node_as<py::DictComp>(&e)) {
    clauses(dict->generators);
  } else if (const auto* starred = py::node_as<py::Starred>(&e)) {
    out.push_back(starred->value);
  } else if (e.kind == py::NodeKind::YieldFrom) {
    out.push_back(py::node_as<py::Await>(&e)->value);
  } else if (const auto* compare = py::node_as<py::Compare>(&e)) {
    for (std::size_t i = 0; i < compare->ops.size() && i < compare->comparators.size(); ++i) {
      if (compare->ops[i] == py::CmpOperator::In || compare->ops[i] == py::CmpOperator::NotIn)
        out.push_back(compare->comparators[i]);
    }
  }
  return out;
}

bool has_keyword(const py::Call& call, std::string_view keyword) {
  return std::any_of(call.keywords.begin(), call.keywords.end(),
                     [&](const py::Keyword* k) { return k->arg == keyword; });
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

// A reading of a body that answers "may it change something" with no only where every statement
// stores into local names alone, or changes in place only values the body made, and all the
// code it may run reads: a Manim getter (`get_center`, `copy`), a builtin that reads with what
// it is given to call, the numeric functions that give a new value, and the project's
// functions, methods, special methods, generators, the scene's own methods and the defs and
// lambdas it calls, judged by their bodies. Anything else may change.
class ChangeScan {
 public:
  ChangeScan(const InterpreterContext& context, const AbstractState& state)
      : context_(context), inputs_(*context.inputs), state_(state) {}

  bool local(const LocalBody& local) {
    if (const std::optional<bool> known = enter(body_key(local))) return *known;
    Where where;
    where.file = local.function.file;
    where.own =
        local.function == context_.definition_site && local.activation == context_.activation;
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
    Where where = here();
    if (const auto* attribute = py::node_as<py::Attribute>(&e))
      return attribute_may_change(*attribute, where);
    if (e.kind == py::NodeKind::GeneratorExp) {
      static const py::Arguments kNoParameters{};
      const auto& comp = *py::node_as<py::Comp>(&e);
      where.binds = binds_of(kNoParameters, nullptr, &e);
      if (expression(*comp.elt, where)) return true;
      for (const py::Comprehension* generator : comp.generators) {
        // The first iterable is evaluated where the expression is.
        if (generator != comp.generators.front() && expression(*generator->iter, where))
          return true;
        for (const py::Expr* test : generator->ifs) {
          if (expression(*test, where)) return true;
        }
      }
    }
    if (runs_special(e) && specials_may_change()) return true;
    const std::vector<const py::Expr*> values = iterated(e);
    return std::any_of(values.begin(), values.end(),
                       [&](const py::Expr* value) { return iterates_generator(*value, where); });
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

 private:
  // Each body is read once; past a budget the answer is that it may change something.
  static constexpr std::size_t kBodies = 64;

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

  // Where the running function itself runs.
  Where here() const {
    Where where;
    where.file = context_.definition_site.file;
    where.own = true;
    where.scene = self_is_scene(state_);
    return where;
  }

  // The answer without reading the body: none for one to read now, no for one already read or
  // being read (its own reading answers), yes past the budget.
  std::optional<bool> enter(const void* key) {
    if (std::find(seen_.begin(), seen_.end(), key) != seen_.end()) return false;
    if (seen_.size() >= kBodies) return true;
    seen_.push_back(key);
    return std::nullopt;
  }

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
    if (where.own && state_.locals.find(name) != nullptr) return true;
    if (where.enclosing != nullptr && bound_as(around(*where.enclosing), name) != nullptr)
      return true;
    const auto record = inputs_.project_index.module_paths.find(where.file);
    if (record == inputs_.project_index.module_paths.end()) return false;
    const auto module = inputs_.project_index.modules.find(record->second.name);
    return module != inputs_.project_index.modules.end() &&
           module->second.bindings.find(name) != nullptr;
  }

  // What a definition binds anywhere in it, each definition read once.
  const Binds& around(const dependency::CallableDefinition& outer) {
    for (const auto& [definition, binds] : around_) {
      if (definition == &outer) return binds;
    }
    return around_.emplace_back(&outer, binds_of(*outer.parameters, &outer.body, nullptr)).second;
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
    util::walk_statements(statements, [&](const py::Stmt& s) {
      if (changes) return;
      changes = statement(s, where) || (runs_special(s) && specials_may_change());
      for (const py::Expr* value : iterated(s))
        changes = changes || iterates_generator(*value, where);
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
    switch (s.kind) {
      case py::NodeKind::Assign:
        for (const py::Expr* target : py::node_as<py::Assign>(&s)->targets) {
          if (!names_only(*target)) return true;
        }
        return false;
      case py::NodeKind::AugAssign: {
        // In place, unless the name holds a value the body made.
        const auto* name = py::node_as<py::Name>(py::node_as<py::AugAssign>(&s)->target);
        const Bound* how = name != nullptr ? bound_as(where.binds, name->id) : nullptr;
        return how == nullptr || *how != Bound::Fresh;
      }
      case py::NodeKind::AnnAssign: return !names_only(*py::node_as<py::AnnAssign>(&s)->target);
      case py::NodeKind::For:
      case py::NodeKind::AsyncFor: return !names_only(*py::node_as<py::For>(&s)->target);
      case py::NodeKind::FunctionDef:
      case py::NodeKind::AsyncFunctionDef:
        // A decorator is called with the def; one that is itself a call gives what is called.
        for (const py::Expr* decorator : py::node_as<py::FunctionDef>(&s)->decorator_list) {
          if (decorator->kind == py::NodeKind::Call ||
              callee_may_change(*decorator, {}, nullptr, nullptr, where))
            return true;
        }
        return false;
      case py::NodeKind::With:
      case py::NodeKind::AsyncWith:
        // Entering and leaving a context runs code the reading does not see.
        return true;
      case py::NodeKind::Delete:
        for (const py::Expr* target : py::node_as<py::Delete>(&s)->targets) {
          if (!names_only(*target)) return true;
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
    util::walk_expression(e, [&](const py::Expr& x) {
      if (changes) return;
      if (x.kind == py::NodeKind::Await) {
        changes = true;
      } else if (const auto* call = py::node_as<py::Call>(&x)) {
        const frontend::names::CallSite* record =
            inputs_.names.last_call_at(where.file, call->start, call->end);
        changes = callee_may_change(
            *call->func,
            record != nullptr ? record->callee.candidates : frontend::names::TextList(), call,
            record, where);
      } else if (const auto* attribute = py::node_as<py::Attribute>(&x)) {
        changes = attribute_may_change(*attribute, where);
      } else {
        changes = runs_special(x) && specials_may_change();
        for (const py::Expr* value : iterated(x))
          changes = changes || iterates_generator(*value, where);
      }
    });
    return changes;
  }

  bool definition_may_change(std::string_view qualified, bool scene) {
    const dependency::CallableDefinition* definition = mro_definition(context_, qualified);
    if (definition == nullptr) return true;
    if (const std::optional<bool> known = enter(definition->body.begin())) return *known;
    Where where;
    where.file = definition->site.file;
    where.scene = scene;
    where.binds = binds_of(*definition->parameters, &definition->body, nullptr);
    return defaults(*definition->parameters, where) || body(definition->body, where);
  }

  // Whether a method the project defines under this name may change something, whichever runs.
  bool methods_may_change(std::string_view name) {
    for (const std::string_view qualified : inputs_.definitions_named(name)) {
      const auto it = inputs_.definitions.find(qualified);
      if (it != inputs_.definitions.end() && it->second.class_name &&
          definition_may_change(qualified, false))
        return true;
    }
    return false;
  }

  // Reading an attribute runs a property or a descriptor of that name, or `__getattr__`: the
  // scene's own along its order, any project class's elsewhere.
  bool attribute_may_change(const py::Attribute& attribute, const Where& where) {
    const auto* owner = py::node_as<py::Name>(attribute.value);
    if (where.scene && owner != nullptr && owner->id == "self") {
      for (const std::string_view name :
           {std::string_view(attribute.attr), std::string_view("__getattr__"),
            std::string_view("__getattribute__")}) {
        const auto defining = defining_class(context_, context_.mro.begin(), name);
        if (defining &&
            definition_may_change(std::string(*defining).append(".").append(name), true))
          return true;
      }
      return false;
    }
    if (inputs_.project_defines(attribute.attr) && methods_may_change(attribute.attr)) return true;
    if (!getattr_) {
      getattr_ = false;  // while it is read, its own reading answers
      getattr_ = methods_may_change("__getattr__") || methods_may_change("__getattribute__") ||
                 methods_may_change("__get__");
    }
    return *getattr_;
  }

  // Whether the project's special methods, any of which an operator, a test, an item, a
  // conversion or an iteration may run, may change something.
  bool specials_may_change() {
    if (specials_) return *specials_;
    specials_ = false;  // while they are read, their own reading answers
    bool changes = false;
    for (const std::string_view qualified : inputs_.unwritten_calls().special_methods) {
      if (changes) break;
      changes =
          runs_unwritten(util::short_name(qualified)) && definition_may_change(qualified, false);
    }
    specials_ = changes;
    return changes;
  }

  // Whether iterating the value may run a generator of the project that may change something.
  bool iterates_generator(const py::Expr& value, const Where& where) {
    if (!may_be_generator(value, where)) return false;
    if (generators_) return *generators_;
    generators_ = false;  // while they are read, their own reading answers
    bool changes = false;
    for (const GeneratorDef& generator : inputs_.unwritten_calls().generators) {
      if (changes) break;
      if (generator.nested == nullptr) {
        changes = definition_may_change(generator.definition, false);
        continue;
      }
      const auto it = inputs_.definitions.find(generator.definition);
      if (it == inputs_.definitions.end()) continue;
      if (const std::optional<bool> known = enter(generator.nested)) {
        changes = *known;
        continue;
      }
      Where inside;
      inside.file = it->second.site.file;
      inside.enclosing = &it->second;
      inside.binds = binds_of(*generator.nested->args, &generator.nested->body, nullptr);
      changes = defaults(*generator.nested->args, inside) || body(generator.nested->body, inside);
    }
    generators_ = changes;
    return changes;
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
        const Value* held = state_.locals.find(std::string_view(name.id));
        return held == nullptr || held->is(Value::Kind::Opaque);
      }
      case py::NodeKind::Call: {
        const auto& call = *py::node_as<py::Call>(&value);
        const auto* callee = py::node_as<py::Name>(call.func);
        if (callee == nullptr || bound_as(where.binds, callee->id) != nullptr ||
            !(api::is_reading_builtin(callee->id) || callee->id == kMapBuiltin ||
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
    if (!candidates.empty() &&
        std::all_of(candidates.begin(), candidates.end(),
                    [](std::string_view c) { return api::gives_new_numeric_value(c); })) {
      if (call == nullptr) return specials_may_change();
      return has_keyword(*call, "out") || handed_may_change(*call, where) ||
             reads_may_run(*call, where);
    }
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
        if (const Value* value = state_.locals.find(std::string_view(name->id))) {
          if (const LocalBody* called = local_body(value)) return local(*called);
          return true;
        }
      }
      if (const std::optional<bool> answer = project_bodies()) return *answer;
      if (how != nullptr || !candidates.empty() || bound_around(name->id, where)) return true;
      return builtin_call_may_change(name->id, call, record, where);
    }
    if (callee.kind == py::NodeKind::Lambda) return false;  // read with the body
    const auto* method = py::node_as<py::Attribute>(&callee);
    if (method == nullptr) return true;
    const auto* owner = py::node_as<py::Name>(method->value);
    if (where.scene && owner != nullptr && owner->id == "self") {
      const auto defining = defining_class(context_, context_.mro.begin(), method->attr);
      if (!defining) return true;
      return definition_may_change(std::string(*defining).append(".").append(method->attr), true);
    }
    if (const std::optional<bool> answer = project_bodies()) return *answer;
    // Manim's getters only read; a method the project defines under the name may run instead.
    return !api::only_reads_receiver(method->attr) ||
           (inputs_.project_defines(method->attr) && methods_may_change(method->attr));
  }

  // A builtin reads what it is given, and calls what `map` and `filter` are given first and
  // what is given as `key`; converting or iterating what it is given may run special methods.
  bool builtin_call_may_change(std::string_view name, const py::Call* call,
                               const frontend::names::CallSite* record, const Where& where) {
    const bool calls_first = name == kMapBuiltin || name == kFilterBuiltin;
    if (!calls_first && !api::is_reading_builtin(name)) return true;
    // Given to be called itself, it runs with arguments.
    if (call == nullptr) return specials_may_change();
    const auto called = [&](const py::Expr& given, const frontend::names::CallArgument* stated) {
      return callee_may_change(given, given_candidates(stated), nullptr, nullptr, where);
    };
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

  // A function that reads what it is given converts or iterates it: special methods may run,
  // and a generator given.
  bool reads_may_run(const py::Call& call, const Where& where) {
    if (call.args.empty() && call.keywords.empty()) return false;
    if (specials_may_change()) return true;
    return std::any_of(call.args.begin(), call.args.end(),
                       [&](const py::Expr* a) { return iterates_generator(*a, where); });
  }

  // A def or lambda of the running activation handed to a call that reads may be run by it.
  bool handed_may_change(const py::Call& call, const Where& where) {
    if (!where.own) return false;
    const auto handed = [&](const py::Expr* argument) {
      const auto* name = py::node_as<py::Name>(argument);
      if (name == nullptr || bound_as(where.binds, name->id) != nullptr) return false;
      const LocalBody* given = local_body(state_.locals.find(std::string_view(name->id)));
      return given != nullptr && local(*given);
    };
    return std::any_of(call.args.begin(), call.args.end(), handed) ||
           std::any_of(call.keywords.begin(), call.keywords.end(),
                       [&](const py::Keyword* k) { return handed(k->value); });
  }

  const InterpreterContext& context_;
  const CallableIndex& inputs_;
  const AbstractState& state_;
  std::vector<const void*> seen_;
  std::deque<std::pair<const dependency::CallableDefinition*, Binds>> around_;
  std::optional<bool> getattr_;
  std::optional<bool> specials_;
  std::optional<bool> generators_;
};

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
  };
  for_each_body_name(local, [&](const py::Name& n) { bound(n, captured); });
  for_each_called_name(local, [&](std::string_view name) {
    if (const LocalBody* called = local_body(state.locals.find(name))) {
      captured.insert(captured.end(), called->captured.begin(), called->captured.end());
      captured.insert(captured.end(), called->gives.begin(), called->gives.end());
    }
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
    });
    for_each_called_name(*body, [&](std::string_view name) {
      const LocalBody* called = local_body(state.locals.find(name));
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

bool closure_may_change(const InterpreterContext& context, const LocalBody& local,
                        const AbstractState& state) {
  return ChangeScan(context, state).local(local);
}

bool called_may_change(const InterpreterContext& context, const py::Expr& given,
                       const frontend::names::CallArgument* stated, const AbstractState& state) {
  return ChangeScan(context, state).called_here(given, stated);
}

bool evaluation_may_change(const InterpreterContext& context, const py::Expr& expression,
                           const AbstractState& state) {
  return ChangeScan(context, state).evaluated_here(expression);
}

bool builtin_may_change(const InterpreterContext& context, const py::Call& call,
                        const frontend::names::CallSite* record, const AbstractState& state) {
  return ChangeScan(context, state).builtin_here(call, record);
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
    const GivenNames given = GivenWalk(*context.inputs).walk(body);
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
