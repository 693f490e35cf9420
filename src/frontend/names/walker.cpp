/*
 * Walks one module's statements while a ScopeStack tracks what each name stands for, in one of two
 * passes. With resolving_ false it gathers classes, defs and `__all__` and stays out of function
 * bodies; with it true it also visits expressions and function bodies, so that calls are recorded.
 * Branches are walked as separate paths, each between begin_path and end_path, and joined by
 * merge_deltas. The class and function stacks and the joined paths beside them supply qualified
 * names, so whatever is pushed for a body has to be undone after it.
 */
#include "frontend/names/walker.hpp"

#include <algorithm>
#include <utility>

#include "frontend/index/project_index.hpp"
#include "frontend/names/imports.hpp"
#include "frontend/names/name_walkers.hpp"
#include "knowledge/api_facts.hpp"
#include "source/source_file.hpp"

namespace vesk::frontend::names {

using index::BaseRef;
using index::ClassInfo;
using python::node_as;
using python::NodeKind;

namespace {

using knowledge::api::kOverrideAnimate;

// The index pass never enters function bodies, so it has no fallback for them.
const BindingTable kNoBindings;

ByteRange range_of(const python::Node& node) { return {node.start, node.end}; }

}  // namespace

// ---- free helpers ----

void bind_parameters(const python::Arguments& parameters,
                     const std::optional<std::string>& class_name, ScopeStack& scopes) {
  const python::Arg* first = python::first_positional(parameters);
  // The comparison is by node and not by name, so a keyword-only parameter that happens to be
  // called `self` stays a plain value. The null check serves vararg and kwarg, which are absent
  // from most signatures.
  const auto bind = [&](const python::Arg* arg) {
    if (arg == nullptr) return;
    if (class_name && arg == first) {
      scopes.bind(arg->arg, arg->arg == "self" ? Binding::value_of(*class_name) : Binding::value());
    } else {
      scopes.bind(arg->arg, Binding::value());
    }
  };
  for (const auto* arg : parameters.posonlyargs) bind(arg);
  for (const auto* arg : parameters.args) bind(arg);
  bind(parameters.vararg);
  for (const auto* arg : parameters.kwonlyargs) bind(arg);
  bind(parameters.kwarg);
}

void bind_target(const python::Expr& target, const Binding& binding, ScopeStack& scopes) {
  if (const auto* name = node_as<python::Name>(&target)) {
    scopes.bind(name->id, binding);
    return;
  }
  // Unpacking binds every name it reaches to a value of unknown class.
  std::vector<std::string_view> unpacked;
  collect_target_names(target, unpacked);
  for (const auto name : unpacked) scopes.bind(name, Binding::value());
}

// One element that is not a string constant voids the whole result: `["A", *rest]` gives nullopt,
// which visit_assign reports as dynamic. An empty list gives an empty set, which is a known answer
// and not the same as nullopt.
std::optional<TextSet> all_names_literal(const python::Expr& value) {
  const auto* sequence = node_as<python::Sequence>(&value);
  if (sequence == nullptr) return std::nullopt;
  TextSet names;
  for (const auto* element : sequence->elts) {
    const auto* constant = node_as<python::Constant>(element);
    if (constant == nullptr || constant->value_kind != python::ConstantKind::Str)
      return std::nullopt;
    names.emplace(constant->text);
  }
  return names;
}

// Only defs directly in the body count, not those under an `if`. A repeated name, such as a
// property's getter and setter, keeps the range of its last def, as the later def replaces the
// earlier one in Python.
TextMap<ByteRange> method_ranges(const python::NodeList<python::Stmt>& body) {
  TextMap<ByteRange> methods;
  for (const auto* statement : body) {
    if (const auto* def = node_as<python::FunctionDef>(statement)) {
      methods.insert_or_assign(std::string(def->name), range_of(*def));
    }
  }
  return methods;
}

namespace {

// Whether the body's `__new__`, the last def of the name, only returns `super().__new__(cls)`
// (a docstring aside) and may be called with the class alone, as the `__new__` before it in the
// order calls it: undecorated, every parameter after the first optional.
bool new_passes_on(const python::NodeList<python::Stmt>& body) {
  const python::FunctionDef* found = nullptr;
  for (const auto* statement : body) {
    const auto* def = node_as<python::FunctionDef>(statement);
    if (def != nullptr && def->name == "__new__") found = def;
  }
  if (found == nullptr || found->is_async() || !found->decorator_list.empty()) return false;
  const python::Arguments& parameters = *found->args;
  const std::size_t positional = parameters.posonlyargs.size() + parameters.args.size();
  // Defaults belong to the last positional parameters, so all after the first are optional when
  // there are at least positional - 1 of them. `(cls, a, b=1)` has 3 positionals and 1 default: 2
  // > 1, so it is refused. The zero test comes first because the subtraction would wrap and
  // first_positional is dereferenced below.
  if (positional == 0 || positional - 1 > parameters.defaults.size()) return false;
  // A null entry stands for a keyword-only parameter without a default, which a call with the
  // class alone could not satisfy.
  if (std::any_of(parameters.kw_defaults.begin(), parameters.kw_defaults.end(),
                  [](const python::Expr* d) { return d == nullptr; }))
    return false;
  const std::string_view cls = python::first_positional(parameters)->arg;
  // Index of the one statement allowed besides a docstring: 0 without a docstring, 1 with one.
  // Another kind of leading expression statement, such as a call, has effects of its own and is
  // refused.
  std::size_t at = 0;
  if (const auto* doc = node_as<python::ExprStmt>(found->body.empty() ? nullptr : found->body[0])) {
    const auto* text = node_as<python::Constant>(doc->value);
    if (text == nullptr || text->value_kind != python::ConstantKind::Str) return false;
    at = 1;
  }
  // This also covers an empty body, where size 0 differs from 1, so the index below is in range.
  if (found->body.size() != at + 1) return false;
  const auto* returned = node_as<python::Return>(found->body[at]);
  const auto* call = returned != nullptr ? node_as<python::Call>(returned->value) : nullptr;
  if (call == nullptr || call->args.size() != 1 || !call->keywords.empty()) return false;
  // The argument has to be the method's own first parameter, whatever its name: with `def
  // __new__(klass)` only `klass` is accepted.
  const auto* given = node_as<python::Name>(call->args[0]);
  const auto* method = node_as<python::Attribute>(call->func);
  if (given == nullptr || given->id != cls || method == nullptr || method->attr != "__new__")
    return false;
  // Only the form of `super` without arguments is recognised; `super(C, cls).__new__(cls)` makes
  // the answer false.
  const auto* parent = node_as<python::Call>(method->value);
  const auto* super = parent != nullptr ? node_as<python::Name>(parent->func) : nullptr;
  return super != nullptr && super->id == "super" && parent->args.empty() &&
         parent->keywords.empty();
}

}  // namespace

// ---- statements ----

ModuleWalker::ModuleWalker(const Inputs& inputs, const BindingTable& module_bindings,
                           bool module_star)
    : profile_exports_(inputs.profile_exports),
      manim_star_(inputs.manim_star),
      lookup_(inputs.lookup),
      module_(inputs.module),
      search_folders_(inputs.search_folders),
      source_(inputs.source),
      file_(inputs.file),
      texts_(inputs.texts),
      module_bindings_(module_bindings),
      module_star_(module_star) {}

// Leaves resolving_ false and the index, memo and call sink null, so code that uses those must
// stay behind a test of resolving_ or of the pointer itself.
ModuleWalker::ModuleWalker(const Inputs& inputs, std::vector<ClassInfo>* earlier_classes,
                           bool list_definitions)
    : ModuleWalker(inputs, kNoBindings, false) {
  earlier_classes_ = earlier_classes;
  list_definitions_ = list_definitions;
}

// The three pointers and resolving_ are set together, and only here, which is why code under
// resolving_ may use them without a null check.
ModuleWalker::ModuleWalker(const Inputs& inputs, const index::ProjectIndex& project_index,
                           const BindingTable& module_bindings, bool module_star,
                           MethodMemo& method_memo, CallSink& call_sites)
    : ModuleWalker(inputs, module_bindings, module_star) {
  project_index_ = &project_index;
  method_memo_ = &method_memo;
  call_sites_ = &call_sites;
  resolving_ = true;
}

// In module `m`, a function `f` defined inside method `run` of class `A` gets `m.A` from
// class_path_, then `run` from function_path_, then its own name: `m.A.run.f`. Outside classes the
// module name takes the place of class_path_. The 2 in the reserve is for the dots.
std::string ModuleWalker::qualified_name(std::string_view name) const {
  // The module and class components are kept joined as the classes are entered.
  const std::string_view classes =
      class_stack_.empty() ? std::string_view(module_.name) : class_path_;
  std::string out;
  out.reserve(classes.size() + function_path_.size() + name.size() + 2);
  out.append(classes);
  if (!function_path_.empty()) out.append(".").append(function_path_);
  out.append(".").append(name);
  return out;
}

void ModuleWalker::visit_statements(const python::NodeList<python::Stmt>& statements,
                                    ScopeStack& scopes) {
  for (const auto* statement : statements) visit_statement(*statement, scopes);
}

void ModuleWalker::visit_optional(const python::Expr* expression, ScopeStack& scopes) {
  if (expression != nullptr) visit_expression(*expression, scopes);
}

// Bindings are updated in both passes, while expressions are visited only when resolving. Within a
// statement the expressions are visited before its targets are bound, so in `x = x.copy()` the
// call still sees the earlier `x`.
void ModuleWalker::visit_statement(const python::Stmt& statement, ScopeStack& scopes) {
  switch (statement.kind) {
    case NodeKind::FunctionDef:
    case NodeKind::AsyncFunctionDef:
      visit_function_def(*node_as<python::FunctionDef>(&statement), scopes);
      break;
    case NodeKind::ClassDef: visit_class_def(*node_as<python::ClassDef>(&statement), scopes); break;
    case NodeKind::Return:
      if (resolving_) visit_optional(node_as<python::Return>(&statement)->value, scopes);
      break;
    case NodeKind::Delete:
      for (const auto* target : node_as<python::Delete>(&statement)->targets) {
        // Only a bare name loses its binding. `del a.b` or `del a[f()]` leaves `a` bound, and its
        // expression is visited just for the calls in it.
        if (const auto* name = node_as<python::Name>(target)) {
          scopes.unbind(name->id);
        } else if (resolving_) {
          visit_expression(*target, scopes);
        }
      }
      break;
    case NodeKind::Assign: visit_assign(*node_as<python::Assign>(&statement), scopes); break;
    case NodeKind::AugAssign: {
      const auto& aug = *node_as<python::AugAssign>(&statement);
      if (resolving_) visit_expression(*aug.value, scopes);
      if (const auto* name = node_as<python::Name>(aug.target)) {
        // `__all__ += [...]` is not evaluated, so the names collected so far can no longer be
        // taken as the full list.
        if (!resolving_ && name->id == "__all__") all_dynamic = true;
        scopes.bind(name->id, Binding::value());
      }
      break;
    }
    case NodeKind::AnnAssign: {
      const auto& ann = *node_as<python::AnnAssign>(&statement);
      // A bare annotation such as `x: int` assigns nothing at run time, so an earlier binding of
      // `x` has to stay.
      if (ann.value == nullptr) break;
      if (resolving_) visit_expression(*ann.value, scopes);
      bind_target(*ann.target, value_binding(*ann.value, scopes), scopes);
      break;
    }
    case NodeKind::For:
    case NodeKind::AsyncFor: {
      const auto& loop = *node_as<python::For>(&statement);
      if (resolving_) visit_expression(*loop.iter, scopes);
      visit_loop(loop.target, loop.body, scopes);
      // The else part runs after the loop and not in it, so it is walked once visit_loop has
      // merged the body's path.
      visit_statements(loop.orelse, scopes);
      break;
    }
    case NodeKind::While: {
      const auto& loop = *node_as<python::While>(&statement);
      if (resolving_) visit_expression(*loop.test, scopes);
      visit_loop(nullptr, loop.body, scopes);
      visit_statements(loop.orelse, scopes);
      break;
    }
    case NodeKind::If: visit_if(*node_as<python::If>(&statement), scopes); break;
    case NodeKind::With:
    case NodeKind::AsyncWith: {
      const auto& with = *node_as<python::With>(&statement);
      // Items go left to right, so the expression of a later item sees the name an earlier one
      // bound. What `__enter__` returns is not followed, hence a value of unknown class.
      for (const auto* item : with.items) {
        if (resolving_) visit_expression(*item->context_expr, scopes);
        if (item->optional_vars != nullptr)
          bind_target(*item->optional_vars, Binding::value(), scopes);
      }
      visit_statements(with.body, scopes);
      break;
    }
    case NodeKind::Match: visit_match(*node_as<python::Match>(&statement), scopes); break;
    case NodeKind::Raise:
      if (resolving_) {
        const auto& raise = *node_as<python::Raise>(&statement);
        visit_optional(raise.exc, scopes);
        visit_optional(raise.cause, scopes);
      }
      break;
    case NodeKind::Try:
    case NodeKind::TryStar: visit_try(*node_as<python::Try>(&statement), scopes); break;
    case NodeKind::Assert:
      if (resolving_) {
        const auto& assertion = *node_as<python::Assert>(&statement);
        visit_expression(*assertion.test, scopes);
        visit_optional(assertion.msg, scopes);
      }
      break;
    case NodeKind::Import:
      for (auto& alias : import_aliases(*node_as<python::Import>(&statement))) {
        // A module the runs that load this one find in different places is Unknown.
        auto found = search_path_module(alias.target.module, module_, search_folders_,
                                        [&](std::string_view name) {
                                          return lookup_.is_module(name);
                                        });
        scopes.bind(alias.local, found ? Binding::module(std::move(*found)) : Binding::unknown());
      }
      break;
    case NodeKind::ImportFrom:
      visit_import_from(*node_as<python::ImportFrom>(&statement), scopes);
      break;
    case NodeKind::Global:
    case NodeKind::Nonlocal:
      // Both kinds share one node type. The names belong to an outer scope that other functions
      // may assign to at any time, so no binding seen so far can be relied on in this body.
      for (const auto name : node_as<python::Global>(&statement)->names) {
        scopes.bind(name, Binding::unknown());
      }
      break;
    case NodeKind::Expr:
      if (resolving_) visit_expression(*node_as<python::ExprStmt>(&statement)->value, scopes);
      break;
    default:  // TypeAlias, Pass, Break, Continue
      break;
  }
}

void ModuleWalker::visit_assign(const python::Assign& statement, ScopeStack& scopes) {
  // A later literal replaces the earlier set, but all_dynamic is never cleared once set. A
  // statement with several targets, such as `__all__ = names = [...]`, is not considered here.
  if (!resolving_ && statement.targets.size() == 1) {
    const auto* target = node_as<python::Name>(statement.targets[0]);
    if (target != nullptr && target->id == "__all__") {
      if (auto names = all_names_literal(*statement.value)) {
        all_names = std::move(*names);
      } else {
        all_dynamic = true;
      }
    }
  }
  if (resolving_) visit_expression(*statement.value, scopes);
  // The binding is worked out once, before any target is bound, so in `a = b = Circle()` both
  // names get the same one and neither assignment affects the other.
  const Binding binding = value_binding(*statement.value, scopes);
  for (const auto* target : statement.targets) bind_target(*target, binding, scopes);
}

void ModuleWalker::visit_import_from(const python::ImportFrom& statement, ScopeStack& scopes) {
  auto result = resolve_import_from(statement, module_, search_folders_,
                                    [&](std::string_view name) { return lookup_.is_module(name); });
  // A star import lists no local names, so the whole module is handed over and the alias loop is
  // skipped.
  if (result.is_star) {
    bind_star_import(result.star_module, manim_star_, lookup_, scopes);
    return;
  }
  for (auto& alias : result.aliases) {
    if (alias.target.kind == ImportTarget::Kind::Member) {
      scopes.bind(alias.local, resolve_module_member(alias.target.module, alias.target.member,
                                                     profile_exports_, lookup_));
    } else {
      scopes.bind(alias.local, Binding::unknown());
    }
  }
}

// Python evaluates defaults where the def stands and not in the body, so callers run this before
// walk_function_body opens the function's scope. A required keyword-only parameter has a null
// entry in kw_defaults, hence visit_optional.
void ModuleWalker::visit_defaults(const python::Arguments& parameters, ScopeStack& scopes) {
  for (const auto* value : parameters.defaults) visit_expression(*value, scopes);
  for (const auto* value : parameters.kw_defaults) visit_optional(value, scopes);
}

void ModuleWalker::visit_function_def(const python::FunctionDef& def, ScopeStack& scopes) {
  if (resolving_) {
    for (const auto* decorator : def.decorator_list) visit_expression(*decorator, scopes);
  }
  std::string qualified = qualified_name(def.name);
  // Bound before the body is walked, so a nested function that calls itself finds its own name in
  // the enclosing scope.
  scopes.bind(def.name, Binding::function(qualified));
  if (!resolving_) {
    if (list_definitions_) {
      // The copies for definitions have to come first, because the next line moves the string
      // away.
      definitions.emplace_back(qualified, Binding::function(qualified));
      functions.push_back(FunctionInfo{std::move(qualified), index::parameter_names(*def.args)});
    }
    return;
  }
  if (!function_stack_.empty()) {
    std::vector<index::ParameterInfo> parameters = index::parameter_names(*def.args);
    // A second def of the same name with equal parameters changes nothing; with different ones the
    // entry is emptied, as a call could mean either. An empty entry compares unequal to any list,
    // so a third def cannot fill it again.
    const auto [at, fresh] = nested_parameters_.try_emplace(qualified, parameters);
    if (!fresh && at->second != parameters) at->second.reset();
  }
  visit_defaults(*def.args, scopes);
  walk_function_body(def.name, *def.args, def.body, std::nullopt, scopes);
}

// The order matters: bases are resolved and override targets read in the enclosing scope, then the
// body is walked in a scope of its own, and the method bodies come last, after that scope is gone.
// The index pass builds a ClassInfo along the way, while the resolution pass only binds the name.
void ModuleWalker::visit_class_def(const python::ClassDef& def, ScopeStack& scopes) {
  if (resolving_) {
    for (const auto* decorator : def.decorator_list) visit_expression(*decorator, scopes);
  }
  std::string qualified = qualified_name(def.name);
  if (!resolving_ && function_stack_.empty()) {
    ClassInfo info;
    info.qualified_name = qualified;
    info.name = std::string(def.name);
    // The bases are read before the statement binds its name: in `class C(C)` the base is the
    // earlier C.
    for (const auto* base : def.bases) {
      BaseRef resolved = resolve_base(*base, scopes);
      const ByteRange range = range_of(*base);
      if (resolved.is_resolved() && resolved.text == qualified) {
        // An earlier class of the same qualified name, which this one replaces in the index:
        // its bases stand in for it.
        const auto earlier =
            std::find_if(classes.rbegin(), classes.rend(),
                         [&](const ClassInfo& cls) { return cls.qualified_name == qualified; });
        if (earlier != classes.rend()) {
          info.bases.insert(info.bases.end(), earlier->bases.begin(), earlier->bases.end());
          // base_ranges stays parallel to bases: if the earlier class had two bases, both are
          // added and the range of this single base expression is repeated twice.
          info.base_ranges.insert(info.base_ranges.end(), earlier->bases.size(), range);
          continue;
        }
      }
      info.bases.push_back(std::move(resolved));
      info.base_ranges.push_back(range);
    }
    scopes.bind(def.name, Binding::class_(qualified));
    info.file = file_;
    info.range = range_of(def);
    // The position this class is about to take. An earlier walk of the same module lists its
    // classes in the same order, so its counterpart sits at the same index; range and name are
    // still compared, since a mismatch would attach another class's methods.
    const std::size_t at = classes.size();
    if (earlier_classes_ != nullptr && at < earlier_classes_->size() &&
        (*earlier_classes_)[at].range == info.range &&
        (*earlier_classes_)[at].qualified_name == info.qualified_name) {
      // Moved and not copied, so the earlier list gives up its method tables and can serve only
      // one later walk.
      info.methods = std::move((*earlier_classes_)[at].methods);
    } else {
      info.methods = method_ranges(def.body);
    }
    // The cheap lookup in the method table spares most classes the closer look at the body.
    info.new_passes_on = info.methods.contains("__new__") && new_passes_on(def.body);
    info.override_animate_targets = override_animate_targets(def.body, scopes);
    if (list_definitions_) definitions.emplace_back(qualified, Binding::class_(qualified));
    classes.push_back(std::move(info));
  } else {
    scopes.bind(def.name, Binding::class_(qualified));
  }
  if (resolving_) {
    for (const auto* keyword : def.keywords) visit_expression(*keyword->value, scopes);
  }

  // From here to the end of the method the stacks, class_path_ and the scope describe the inside
  // of this class. class_texts_ has to grow and shrink with class_stack_, as the two are parallel.
  class_stack_.push_back(qualified);
  class_texts_.emplace_back();
  const std::size_t outer_class_path = class_path_.size();
  // An outermost class finds the path empty and seeds it with the module name: `m`, then `m.A`,
  // then `m.A.B` for a nested class. The saved length was 0, so the resize at the end empties it
  // again.
  if (class_path_.empty()) class_path_ = module_.name;
  class_path_.append(".").append(def.name);
  scopes.push_scope();
  // Only the body's other statements read the class scope: without them, what the methods bind
  // there is never read.
  const bool scope_read =
      std::any_of(def.body.begin(), def.body.end(), [](const python::Stmt* statement) {
        if (statement->kind == NodeKind::FunctionDef ||
            statement->kind == NodeKind::AsyncFunctionDef || statement->kind == NodeKind::Pass) {
          return false;
        }
        // A docstring or a bare `...` is a constant and reads no name, so it does not make the
        // scope needed.
        const auto* expression = node_as<python::ExprStmt>(statement);
        return expression == nullptr || expression->value->kind != NodeKind::Constant;
      });
  const bool listed = !resolving_ && list_definitions_;
  std::vector<const python::FunctionDef*> methods;
  for (const auto* statement : def.body) {
    const auto* method = node_as<python::FunctionDef>(statement);
    if (method == nullptr) {
      visit_statement(*statement, scopes);
      continue;
    }
    // Methods are set aside here and their bodies walked later. Names are still bound in statement
    // order, so a class-level `alias = run` after `def run` finds the method.
    methods.push_back(method);
    // Building the qualified name is skipped when nothing would list or read it.
    if (!listed && !scope_read) continue;
    std::string method_name = qualified_name(method->name);
    if (listed) {
      definitions.emplace_back(method_name, Binding::function(method_name));
      functions.push_back(FunctionInfo{method_name, index::parameter_names(*method->args)});
    }
    scopes.bind(method->name, Binding::function(std::move(method_name)));
  }
  // Popped before the method bodies are walked, because a Python function body does not see the
  // names of the class around it.
  scopes.pop_scope();
  if (resolving_) {
    // Passing the owner is what lets bind_parameters give `self` this class and walk_function_body
    // set the current class.
    const std::optional<std::string> owner(qualified);
    for (const auto* method : methods) {
      for (const auto* decorator : method->decorator_list) visit_expression(*decorator, scopes);
      visit_defaults(*method->args, scopes);
      walk_function_body(method->name, *method->args, method->body, owner, scopes);
    }
  }
  // Cutting back to the saved length drops this class's part and leaves the enclosing class's path
  // as it was.
  class_path_.resize(outer_class_path);
  class_stack_.pop_back();
  class_texts_.pop_back();
}

// Shared by functions and methods; class_name is given only for methods. All the state describing
// the current place is saved, replaced for the body and put back in the end, so that the caller's
// qualified names and records stay right.
void ModuleWalker::walk_function_body(std::string_view name, const python::Arguments& parameters,
                                      const python::NodeList<python::Stmt>& body,
                                      const std::optional<std::string>& class_name,
                                      ScopeStack& scopes) {
  function_stack_.emplace_back(name);
  const std::size_t outer_path = function_path_.size();
  if (!function_path_.empty()) function_path_ += '.';
  function_path_.append(name);
  const OptionalTextRef outer_function_text = function_text_;
  // This cached text belongs to function_path_, which has just changed. Keeping it would label
  // calls in this body with the enclosing function's path.
  function_text_ = std::nullopt;
  std::optional<std::string> saved_class;
  const bool saved_scene = current_scene_;
  // A function nested in a method comes without a class name, so it keeps the method's class and
  // scene flag.
  if (class_name) {
    saved_class = std::exchange(current_class_, class_name);
    current_scene_ =
        project_index_ != nullptr && project_index_->scene_classes.contains(*class_name);
  }
  // An outermost function starts a new stack over module_bindings_ instead of using the scopes at
  // its def, since its body runs only when called and may use names the module binds further down.
  // A nested function gets a scope on top of the enclosing function's, and so sees that function's
  // names as bound up to its def.
  if (function_stack_.size() == 1) {
    ScopeStack own(&module_bindings_, module_star_);
    bind_parameters(parameters, class_name, own);
    visit_statements(body, own);
  } else {
    scopes.push_scope();
    bind_parameters(parameters, class_name, scopes);
    visit_statements(body, scopes);
    scopes.pop_scope();
  }
  if (class_name) current_class_ = std::move(saved_class);
  current_scene_ = saved_scene;
  function_text_ = outer_function_text;
  function_path_.resize(outer_path);
  function_stack_.pop_back();
}

void ModuleWalker::visit_loop(const python::Expr* target,
                              const python::NodeList<python::Stmt>& body, ScopeStack& scopes) {
  const std::size_t mark = scopes.begin_path();
  TextSet assigned;
  collect_bound_names(body, assigned);
  // On a second round the top of the body sees what the bottom assigned. In `for i in r: x.go(); x
  // = Dot()` the `x` of the call may be the one from before the loop or a Dot, so every name the
  // body binds starts as Unknown.
  for (const auto& name : assigned) scopes.bind(name, Binding::unknown());
  // Bound after the names above, so a target that the body also assigns still starts each round as
  // a value and not as Unknown.
  if (target != nullptr) bind_target(*target, Binding::value(), scopes);
  visit_statements(body, scopes);
  std::vector<PathDelta> paths;
  paths.push_back(scopes.end_path(mark));
  // The flag is true because the body may run zero times, which leaves the bindings from before
  // the loop possible.
  scopes.merge_deltas(paths, true);
}

void ModuleWalker::visit_if(const python::If& statement, ScopeStack& scopes) {
  if (resolving_) visit_expression(*statement.test, scopes);
  std::vector<PathDelta> paths;
  // The test is visited outside the path, as it runs whichever branch is taken.
  std::size_t mark = scopes.begin_path();
  visit_statements(statement.body, scopes);
  paths.push_back(scopes.end_path(mark));
  if (!statement.orelse.empty()) {
    mark = scopes.begin_path();
    visit_statements(statement.orelse, scopes);
    paths.push_back(scopes.end_path(mark));
    // With an else one of the two paths is certain to run, so the state from before the `if` is no
    // outcome of its own. An `elif` arrives as an `if` nested in orelse and is handled by the
    // recursion.
    scopes.merge_deltas(paths, false);
  } else {
    // Without an else the body may be skipped, so the earlier bindings take part in the merge.
    scopes.merge_deltas(paths, true);
  }
}

void ModuleWalker::visit_match(const python::Match& statement, ScopeStack& scopes) {
  if (resolving_) visit_expression(*statement.subject, scopes);
  std::vector<PathDelta> paths;
  for (const auto* arm : statement.cases) {
    const std::size_t mark = scopes.begin_path();
    // Captured names are bound before the guard is visited, because in `case Point(x=a) if a.ok()`
    // the guard already uses `a`. They belong to the arm's path and do not reach the other arms.
    TextSet captured;
    collect_pattern_names(*arm->pattern, captured);
    for (const auto& name : captured) scopes.bind(name, Binding::value());
    if (resolving_) visit_optional(arm->guard, scopes);
    visit_statements(arm->body, scopes);
    paths.push_back(scopes.end_path(mark));
  }
  // The flag is true whatever the arms are, since a match may fit none of them.
  scopes.merge_deltas(paths, true);
}

void ModuleWalker::visit_try(const python::Try& statement, ScopeStack& scopes) {
  std::vector<PathDelta> paths;
  // Body and else form one path, because else runs only after the body has finished without an
  // exception. Each handler is a path of its own.
  std::size_t mark = scopes.begin_path();
  visit_statements(statement.body, scopes);
  visit_statements(statement.orelse, scopes);
  paths.push_back(scopes.end_path(mark));
  for (const auto* handler : statement.handlers) {
    mark = scopes.begin_path();
    if (resolving_) visit_optional(handler->type, scopes);
    if (!handler->name.empty()) scopes.bind(handler->name, Binding::value());
    visit_statements(handler->body, scopes);
    paths.push_back(scopes.end_path(mark));
  }
  scopes.merge_deltas(paths, true);
  // Walked after the merge, outside any path: finally runs whichever way the try went, so what it
  // binds holds afterwards in every case.
  visit_statements(statement.finalbody, scopes);
}

// ---- bindings of values and bases ----

Binding ModuleWalker::value_binding(const python::Expr& value, const ScopeStack& scopes) const {
  // A name gives a copy of its binding, so after `A = Circle` a call `A()` is treated like
  // `Circle()`. Calls recurse into the callee first and turn a class into an instance of it.
  switch (value.kind) {
    case NodeKind::Call: {
      const Binding callee = value_binding(*node_as<python::Call>(&value)->func, scopes);
      // A project `__new__` may give anything; the pass does not follow what it returns.
      if (callee.kind == BindingKind::Class && method_memo_ != nullptr &&
          method_memo_->defined_methods.contains("__new__") &&
          project_index_->constructs_through_new(callee.text)) {
        return Binding::value();
      }
      if (callee.kind == BindingKind::External || callee.kind == BindingKind::Class) {
        return Binding::value_of(callee.text);
      }
      // Unknown is passed on and not weakened to a plain value, so the result of calling an
      // uncertain name stays uncertain.
      return callee.kind == BindingKind::Unknown ? Binding::unknown() : Binding::value();
    }
    case NodeKind::Attribute: {
      // For `m.shapes.Circle` the buffer holds `m`, `shapes` and `Circle`; if `m` is bound to a
      // module, the last two are looked up from it. The buffer is shared with other look-ups and
      // has to be read before anything else fills it.
      if (dotted_path(value, dotted_buffer_)) {
        const Binding* root = scopes.find(dotted_buffer_[0]);
        if (root != nullptr && root->kind == BindingKind::Module) {
          return resolve_module_path(root->text, std::span(dotted_buffer_).subspan(1),
                                     profile_exports_, lookup_);
        }
      }
      return Binding::value();
    }
    case NodeKind::Name: {
      const Binding* found = scopes.find(node_as<python::Name>(&value)->id);
      return found ? *found : Binding::value();
    }
    default: return Binding::value();
  }
}

// A base counts as resolved only when a name, or a chain starting at a module, leads to a class or
// an external name. A name bound to a plain value is not enough.
BaseRef ModuleWalker::resolve_base(const python::Expr& base, const ScopeStack& scopes) const {
  if (const auto* name = node_as<python::Name>(&base)) {
    const Binding* found = scopes.find(name->id);
    if (found && (found->kind == BindingKind::External || found->kind == BindingKind::Class)) {
      return BaseRef::resolved(found->text);
    }
  } else if (const auto parts = dotted_name_parts(base); parts && !parts->attributes.empty()) {
    const Binding* root = scopes.find(parts->root);
    if (root != nullptr && root->kind == BindingKind::Module) {
      Binding resolved =
          resolve_module_path(root->text, parts->attributes, profile_exports_, lookup_);
      if (resolved.kind == BindingKind::External || resolved.kind == BindingKind::Class) {
        return BaseRef::resolved(std::move(resolved.text));
      }
    }
  }
  // Whatever is left, such as an unbound name, a call or a subscript like `Generic[T]`, is
  // described from the source instead, so each base expression still gives an entry.
  return base_text(source_, base);
}

// Finds the method names given to the override decorator on defs directly in the class body. The
// class scope is not open yet, so the decorator is resolved with the bindings around the class.
TextSet ModuleWalker::override_animate_targets(const python::NodeList<python::Stmt>& body,
                                               const ScopeStack& scopes) const {
  TextSet targets;
  for (const auto* statement : body) {
    const auto* def = node_as<python::FunctionDef>(statement);
    if (def == nullptr) continue;
    for (const auto* decorator : def->decorator_list) {
      const auto* call = node_as<python::Call>(decorator);
      if (call == nullptr || call->args.empty()) continue;
      // The index pass has no project index, so callee resolution gives exactly the candidates
      // the module's own bindings tell.
      if (!resolve_callee(*call->func, scopes).candidates.contains(kOverrideAnimate)) continue;
      const auto* first = call->args[0];
      // `shift` and `Mobject.shift` both give `shift`, because only the last part of the argument
      // is kept. Other kinds of argument add nothing.
      if (const auto* name = node_as<python::Name>(first)) {
        targets.emplace(name->id);
      } else if (const auto* attribute = node_as<python::Attribute>(first)) {
        targets.emplace(attribute->attr);
      }
    }
  }
  return targets;
}

}  // namespace vesk::frontend::names
