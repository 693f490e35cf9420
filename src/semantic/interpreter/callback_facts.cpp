#include "semantic/interpreter/callback_facts.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "frontend/index/project_index.hpp"
#include "knowledge/api_facts.hpp"
#include "python/implicit_calls.hpp"
#include "python/walkers.hpp"
#include "semantic/interpreter/callable_index.hpp"
#include "semantic/interpreter/heap_ops.hpp"
#include "source/source_file.hpp"
#include "util/pool.hpp"

namespace vesk::semantic::interpreter::callbacks {

namespace py = python;
namespace api = knowledge::api;

namespace {

bool in(std::string_view name, const auto& list) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The name reached through attribute, subscript and starred values.
const py::Name* root_name(const py::Expr* e) {
  while (e != nullptr) {
    switch (e->kind) {
      case py::NodeKind::Name: return py::node_as<py::Name>(e);
      case py::NodeKind::Attribute: e = py::node_as<py::Attribute>(e)->value; break;
      case py::NodeKind::Subscript: e = py::node_as<py::Subscript>(e)->value; break;
      case py::NodeKind::Starred: e = py::node_as<py::Starred>(e)->value; break;
      default: return nullptr;
    }
  }
  return nullptr;
}

void bound_names(const py::Expr* target, std::vector<std::string_view>& out) {
  if (target == nullptr) return;
  switch (target->kind) {
    case py::NodeKind::Name: out.push_back(py::node_as<py::Name>(target)->id); break;
    case py::NodeKind::Starred: bound_names(py::node_as<py::Starred>(target)->value, out); break;
    case py::NodeKind::List:
    case py::NodeKind::Tuple:
      for (const py::Expr* e : py::node_as<py::Sequence>(target)->elts) bound_names(e, out);
      break;
    default: break;
  }
}

std::vector<std::string_view> parameter_names(const py::Arguments& parameters) {
  std::vector<std::string_view> out;
  for (const auto* list : {&parameters.posonlyargs, &parameters.args, &parameters.kwonlyargs}) {
    for (const py::Arg* arg : *list) out.push_back(arg->arg);
  }
  if (parameters.vararg != nullptr) out.push_back(parameters.vararg->arg);
  if (parameters.kwarg != nullptr) out.push_back(parameters.kwarg->arg);
  return out;
}

class Scan {
 public:
  Scan(const CallableIndex& inputs, source::FileId file, const py::Arguments& parameters,
       bool scene_level)
      : inputs_(inputs), file_(file) {
    const py::Arg* first = py::first_positional(parameters);
    if (scene_level) {
      if (first != nullptr) time_ = first->arg;
    } else {
      if (first != nullptr) target_ = first->arg;
      for (const auto* list : {&parameters.posonlyargs, &parameters.args, &parameters.kwonlyargs}) {
        for (const py::Arg* arg : *list) {
          if (arg->arg == api::kUpdaterTimeParameter) time_ = arg->arg;
        }
      }
    }
    had_time_ = time_.has_value();
    facts_.uses_dt = TriState::No;
    facts_.reads_frame_varying = TriState::No;
    facts_.reads_unsynced = TriState::No;
    facts_.mutates_target = TriState::No;
    facts_.calls_unknown = TriState::No;
    facts_.writes_known = TriState::Yes;
  }

  void statements(const py::NodeList<py::Stmt>& body) {
    for (const py::Stmt* s : body) statement(*s);
  }

  CallbackFacts finish() {
    if (!had_time_) facts_.uses_dt = TriState::No;
    if (facts_.calls_unknown != TriState::No) {
      if (facts_.reads_frame_varying != TriState::Yes) facts_.reads_frame_varying = TriState::Maybe;
      if (facts_.reads_unsynced != TriState::Yes) facts_.reads_unsynced = TriState::Maybe;
      if (facts_.mutates_target != TriState::Yes) facts_.mutates_target = TriState::Maybe;
      facts_.writes_known = TriState::Maybe;
    }
    facts_.still_at_zero_dt = had_time_ && facts_.mutates_target == TriState::Yes &&
                                      facts_.calls_unknown == TriState::No && !moving_write_
                                  ? TriState::Yes
                                  : TriState::No;
    facts_.steps_at_zero_dt = fixed_step_                            ? TriState::Yes
                              : facts_.calls_unknown == TriState::No ? TriState::No
                                                                     : TriState::Maybe;
    facts_.pure_reads_only = effect_ == TriState::No    ? TriState::Yes
                             : effect_ == TriState::Yes ? TriState::No
                                                        : TriState::Maybe;
    return std::move(facts_);
  }

  void expression(const py::Expr* e);

 private:
  TriState certainty() const {
    return conditional_ != 0 || lambda_ != 0 ? TriState::Maybe : TriState::Yes;
  }
  static void raise(TriState& fact, TriState to = TriState::Maybe) {
    if (fact != TriState::Yes) fact = to;
  }

  // Runs `visit` with the target and time names hidden when `names` binds them.
  template <typename Visit>
  void hiding(const std::vector<std::string_view>& names, Visit visit) {
    const auto saved_target = target_;
    const auto saved_time = time_;
    if (target_ && in(*target_, names)) target_.reset();
    if (time_ && in(*time_, names)) time_.reset();
    visit();
    target_ = saved_target;
    time_ = saved_time;
  }
  template <typename Visit>
  void conditionally(Visit visit) {
    ++conditional_;
    visit();
    --conditional_;
  }

  bool is_target(const py::Expr* e) const {
    const py::Name* name = py::node_as<py::Name>(e);
    return name != nullptr && target_ && name->id == *target_;
  }
  // Zero whenever `dt` is: a product with `dt` as a factor.
  bool scaled_by_time(const py::Expr* e) const {
    if (e == nullptr || !time_) return false;
    if (const auto* name = py::node_as<py::Name>(e)) return name->id == *time_;
    if (const py::Expr* operand = py::sign_operand(*e)) return scaled_by_time(operand);
    if (const auto* op = py::node_as<py::BinOp>(e)) {
      if (op->op == py::Operator::Mult)
        return scaled_by_time(op->left) || scaled_by_time(op->right);
      if (op->op == py::Operator::Div) return scaled_by_time(op->left);
    }
    return false;
  }
  // A `rotate` by a `dt`-scaled angle or a `shift` by `dt`-scaled vectors: no step at `dt=0`.
  bool still_at_zero_time(const py::Call& call, std::string_view method) const {
    const std::optional<api::StepArguments> steps = api::step_arguments(method);
    if (!steps) return false;
    if (steps->every_positional) {
      if (call.args.empty() || !call.keywords.empty()) return false;
      return std::all_of(call.args.begin(), call.args.end(),
                         [&](const py::Expr* e) { return scaled_by_time(e); });
    }
    if (!call.args.empty()) return scaled_by_time(call.args[0]);
    return std::any_of(call.keywords.begin(), call.keywords.end(), [&](const py::Keyword* k) {
      return k->arg == steps->keyword && scaled_by_time(k->value);
    });
  }

  bool mentions_time(const py::Call& call) const {
    if (!time_) return false;
    bool found = false;
    const auto visit = [&](const py::Expr& e) {
      if (const auto* name = py::node_as<py::Name>(&e); name && name->id == *time_) found = true;
    };
    for (const py::Expr* e : call.args) util::walk_expression(*e, visit);
    for (const py::Keyword* k : call.keywords) util::walk_expression(*k->value, visit);
    return found;
  }

  bool rooted_at_target(const py::Expr* e) const {
    const py::Name* name = root_name(e);
    return name != nullptr && target_ && name->id == *target_;
  }

  void optional(const py::Expr* e) {
    if (e != nullptr) expression(e);
  }
  void all(const py::NodeList<py::Expr>& list) {
    for (const py::Expr* e : list) expression(e);
  }
  void arguments(const py::Call& call) {
    all(call.args);
    for (const py::Keyword* keyword : call.keywords) expression(keyword->value);
  }
  void defaults(const py::Arguments& parameters) {
    for (const py::Expr* e : parameters.defaults) optional(e);
    for (const py::Expr* e : parameters.kw_defaults) optional(e);
  }

  // `self.time` or `self.renderer.time` where `self` is the scene, not the updated mobject.
  bool is_scene_time(const py::Attribute& attribute) const {
    if (attribute.attr != api::kSceneTimeAttribute) return false;
    const py::Expr* owner = attribute.value;
    if (const auto* renderer = py::node_as<py::Attribute>(owner);
        renderer != nullptr && renderer->attr == api::kSceneRendererAttribute)
      owner = renderer->value;
    const py::Name* name = py::node_as<py::Name>(owner);
    return name != nullptr && name->id == "self" && !(target_ && *target_ == "self");
  }
  void tracker_read(const py::Call& call) {
    const auto* accessor = py::node_as<py::Attribute>(call.func);
    if (accessor == nullptr || accessor->attr != api::kTrackerValueMethod) return;
    const py::Name* name = py::node_as<py::Name>(accessor->value);
    if (name == nullptr || (target_ && name->id == *target_) || (time_ && name->id == *time_))
      return;
    std::string text(name->id);
    if (!in(std::string_view(text), facts_.tracker_names)) facts_.tracker_names.push_back(text);
  }

  void assignment_target(const py::Expr* target);
  void target_argument_rule(const py::Call& call);
  void call(const py::Call& call);
  void method_on_target(const py::Call& call, std::string_view method);
  void read_dependency(const py::Expr* argument);
  void comprehension(const py::NodeList<py::Comprehension>& generators,
                     std::initializer_list<const py::Expr*> elements);
  void statement(const py::Stmt& s);

  const CallableIndex& inputs_;
  source::FileId file_;
  std::optional<std::string_view> target_;
  std::optional<std::string_view> time_;
  bool had_time_ = false;
  std::uint32_t lambda_ = 0;
  std::uint32_t conditional_ = 0;
  CallbackFacts facts_;
  TriState effect_ = TriState::No;
  bool moving_write_ = false;  // a write to the target that may change it at `dt=0`
  bool fixed_step_ = false;    // a surely made step that does not depend on `dt`
};

void Scan::statement(const py::Stmt& s) {
  switch (s.kind) {
    case py::NodeKind::FunctionDef:
    case py::NodeKind::AsyncFunctionDef: {
      const auto& def = *py::node_as<py::FunctionDef>(&s);
      defaults(*def.args);
      ++lambda_;
      hiding(parameter_names(*def.args), [&] { statements(def.body); });
      --lambda_;
      break;
    }
    case py::NodeKind::ClassDef:
      ++lambda_;
      statements(py::node_as<py::ClassDef>(&s)->body);
      --lambda_;
      break;
    case py::NodeKind::Return: optional(py::node_as<py::Return>(&s)->value); break;
    case py::NodeKind::Delete:
      for (const py::Expr* target : py::node_as<py::Delete>(&s)->targets) assignment_target(target);
      break;
    case py::NodeKind::Assign: {
      const auto& assign = *py::node_as<py::Assign>(&s);
      expression(assign.value);
      for (const py::Expr* target : assign.targets) assignment_target(target);
      break;
    }
    case py::NodeKind::AugAssign: {
      const auto& assign = *py::node_as<py::AugAssign>(&s);
      expression(assign.value);
      assignment_target(assign.target);
      break;
    }
    case py::NodeKind::AnnAssign: {
      const auto& assign = *py::node_as<py::AnnAssign>(&s);
      if (assign.value == nullptr) break;
      expression(assign.value);
      assignment_target(assign.target);
      break;
    }
    case py::NodeKind::For:
    case py::NodeKind::AsyncFor: {
      const auto& loop = *py::node_as<py::For>(&s);
      expression(loop.iter);
      conditionally([&] {
        statements(loop.body);
        statements(loop.orelse);
      });
      break;
    }
    case py::NodeKind::While: {
      const auto& loop = *py::node_as<py::While>(&s);
      expression(loop.test);
      conditionally([&] {
        statements(loop.body);
        statements(loop.orelse);
      });
      break;
    }
    case py::NodeKind::If: {
      const auto& branch = *py::node_as<py::If>(&s);
      expression(branch.test);
      conditionally([&] {
        statements(branch.body);
        statements(branch.orelse);
      });
      break;
    }
    case py::NodeKind::With:
    case py::NodeKind::AsyncWith: {
      const auto& with = *py::node_as<py::With>(&s);
      for (const py::WithItem* item : with.items) expression(item->context_expr);
      statements(with.body);
      break;
    }
    case py::NodeKind::Match: {
      const auto& match = *py::node_as<py::Match>(&s);
      expression(match.subject);
      conditionally([&] {
        for (const py::MatchCase* c : match.cases) {
          optional(c->guard);
          statements(c->body);
        }
      });
      break;
    }
    case py::NodeKind::Raise: {
      const auto& raise_stmt = *py::node_as<py::Raise>(&s);
      optional(raise_stmt.exc);
      optional(raise_stmt.cause);
      break;
    }
    case py::NodeKind::Try:
    case py::NodeKind::TryStar: {
      const auto& attempt = *py::node_as<py::Try>(&s);
      conditionally([&] { statements(attempt.body); });
      for (const py::ExceptHandler* handler : attempt.handlers) {
        optional(handler->type);
        conditionally([&] { statements(handler->body); });
      }
      conditionally([&] { statements(attempt.orelse); });
      statements(attempt.finalbody);
      break;
    }
    case py::NodeKind::Assert: {
      const auto& assertion = *py::node_as<py::Assert>(&s);
      expression(assertion.test);
      optional(assertion.msg);
      break;
    }
    case py::NodeKind::Import:
    case py::NodeKind::ImportFrom:
    case py::NodeKind::Global:
    case py::NodeKind::Nonlocal: raise(effect_); break;
    case py::NodeKind::Expr: expression(py::node_as<py::ExprStmt>(&s)->value); break;
    default: break;
  }
}

void Scan::assignment_target(const py::Expr* target) {
  switch (target->kind) {
    case py::NodeKind::Starred: assignment_target(py::node_as<py::Starred>(target)->value); return;
    case py::NodeKind::Name: return;
    case py::NodeKind::List:
    case py::NodeKind::Tuple:
      for (const py::Expr* e : py::node_as<py::Sequence>(target)->elts) assignment_target(e);
      return;
    default: break;
  }
  raise(effect_, certainty());
  if (rooted_at_target(target)) {
    moving_write_ = true;
    raise(facts_.mutates_target, certainty());
    facts_.writes_known = TriState::Maybe;
  }
  expression(target);
}

void Scan::target_argument_rule(const py::Call& call) {
  bool hit = false;
  for (const py::Expr* e : call.args) hit = hit || rooted_at_target(e);
  for (const py::Keyword* k : call.keywords) hit = hit || rooted_at_target(k->value);
  if (!hit) return;
  moving_write_ = true;
  raise(facts_.mutates_target);
  raise(effect_);
  facts_.writes_known = TriState::Maybe;
}

void Scan::read_dependency(const py::Expr* argument) {
  const auto* call = py::node_as<py::Call>(argument);
  if (call == nullptr || !call->args.empty() || !call->keywords.empty()) return;
  const auto* accessor = py::node_as<py::Attribute>(call->func);
  if (accessor == nullptr || accessor->attr != api::kCenterMethod) return;
  std::string source;
  if (const auto* name = py::node_as<py::Name>(accessor->value)) {
    source = name->id;
  } else if (const auto* attribute = py::node_as<py::Attribute>(accessor->value)) {
    const auto* owner = py::node_as<py::Name>(attribute->value);
    if (owner == nullptr || owner->id != "self") return;
    source = "self." + std::string(attribute->attr);
  } else {
    return;
  }
  if (target_ && source == *target_) return;
  facts_.read_dependencies.push_back(ReadDependency{std::move(source),
                                                    std::string(api::kCenterMethod),
                                                    {file_, argument->start, argument->end},
                                                    certainty(),
                                                    Channel::Points});
}

void Scan::method_on_target(const py::Call& call, std::string_view method) {
  const TriState c = certainty();
  const std::optional<util::FlatSet<Channel>> channels = heap_ops::builder_method_channels(method);
  const bool setter = api::is_setter(method);
  const bool writes = setter || !api::only_reads_receiver(method);
  if (writes && !still_at_zero_time(call, method)) moving_write_ = true;
  if (api::is_relative_step(method) && c == TriState::Yes && !call.args.empty() &&
      !mentions_time(call))
    fixed_step_ = true;
  if (setter) {
    raise(facts_.mutates_target, c);
    if (channels) {
      if (channels->contains(Channel::Points)) {
        for (const py::Expr* e : call.args) read_dependency(e);
        for (const py::Keyword* k : call.keywords) read_dependency(k->value);
      }
      facts_.write_channels = util::FlatSet<Channel>::unite(facts_.write_channels, *channels);
    } else {
      facts_.writes_known = TriState::Maybe;
    }
  } else if (!api::only_reads_receiver(method)) {
    if (channels || api::changes_receiver(method)) {
      raise(facts_.mutates_target, c);
      if (channels) {
        facts_.write_channels = util::FlatSet<Channel>::unite(facts_.write_channels, *channels);
      } else if (api::changes_membership(method)) {
        facts_.write_channels.insert(Channel::Membership);
      } else {
        facts_.writes_known = TriState::Maybe;
      }
      raise(effect_, c);
    } else {
      raise(facts_.mutates_target);
      facts_.writes_known = TriState::Maybe;
      raise(facts_.calls_unknown, c);
      raise(effect_);
    }
  }
  arguments(call);
}

void Scan::call(const py::Call& call) {
  const TriState c = certainty();
  if (const auto* callee = py::node_as<py::Attribute>(call.func);
      callee && is_target(callee->value)) {
    method_on_target(call, callee->attr);
    return;
  }
  const frontend::names::CallSite* record = inputs_.names.last_call_at(file_, call.start, call.end);
  if (record != nullptr && !record->callee.candidates.empty()) {
    const auto& candidates = record->callee.candidates;
    const bool every = std::all_of(candidates.begin(), candidates.end(), is_frame_varying_source);
    const bool some = std::any_of(candidates.begin(), candidates.end(), is_frame_varying_source);
    const bool every_unsynced = std::all_of(candidates.begin(), candidates.end(), is_unsynced_source);
    const bool impure = std::any_of(candidates.begin(), candidates.end(),
                                    [](std::string_view n) { return !api::is_pure_numeric(n); });
    if (every) {
      raise(facts_.reads_frame_varying, c);
      raise(facts_.reads_unsynced, every_unsynced ? c : TriState::Maybe);
      if (!every_unsynced) tracker_read(call);
    } else if (some || impure) {
      raise(facts_.reads_frame_varying);
      raise(facts_.reads_unsynced);
      raise(effect_);
    }
    target_argument_rule(call);
    expression(call.func);
    arguments(call);
    return;
  }
  if (const auto* name = py::node_as<py::Name>(call.func)) {
    if (python::implicit::is_reading_builtin(name->id)) {
      arguments(call);
      return;
    }
    if (name->id == "next") {
      raise(facts_.reads_frame_varying, c);
      raise(facts_.reads_unsynced, c);
      raise(effect_);
      target_argument_rule(call);
      arguments(call);
      return;
    }
  }
  raise(facts_.calls_unknown, c);
  raise(effect_);
  target_argument_rule(call);
  expression(call.func);
  arguments(call);
}

void Scan::comprehension(const py::NodeList<py::Comprehension>& generators,
                         std::initializer_list<const py::Expr*> elements) {
  bool first = true;
  std::vector<std::string_view> bound;
  for (const py::Comprehension* generator : generators) {
    if (first) {
      expression(generator->iter);
      first = false;
    } else {
      conditionally([&] { expression(generator->iter); });
    }
    bound_names(generator->target, bound);
  }
  hiding(bound, [&] {
    conditionally([&] {
      for (const py::Comprehension* generator : generators) all(generator->ifs);
      for (const py::Expr* element : elements) optional(element);
    });
  });
}

void Scan::expression(const py::Expr* e) {
  switch (e->kind) {
    case py::NodeKind::BoolOp: {
      const auto& values = py::node_as<py::BoolOp>(e)->values;
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (i == 0) {
          expression(values[i]);
        } else {
          conditionally([&] { expression(values[i]); });
        }
      }
      break;
    }
    case py::NodeKind::NamedExpr: expression(py::node_as<py::NamedExpr>(e)->value); break;
    case py::NodeKind::BinOp: {
      const auto& op = *py::node_as<py::BinOp>(e);
      expression(op.left);
      expression(op.right);
      break;
    }
    case py::NodeKind::UnaryOp: expression(py::node_as<py::UnaryOp>(e)->operand); break;
    case py::NodeKind::Starred: expression(py::node_as<py::Starred>(e)->value); break;
    case py::NodeKind::FormattedValue: expression(py::node_as<py::FormattedValue>(e)->value); break;
    case py::NodeKind::Lambda: {
      const auto& lambda = *py::node_as<py::Lambda>(e);
      defaults(*lambda.args);
      ++lambda_;
      hiding(parameter_names(*lambda.args), [&] { expression(lambda.body); });
      --lambda_;
      break;
    }
    case py::NodeKind::IfExp: {
      const auto& conditional = *py::node_as<py::IfExp>(e);
      expression(conditional.test);
      conditionally([&] {
        expression(conditional.body);
        expression(conditional.orelse);
      });
      break;
    }
    case py::NodeKind::Dict: {
      const auto& dict = *py::node_as<py::Dict>(e);
      for (std::size_t i = 0; i < dict.values.size(); ++i) {
        if (i < dict.keys.size()) optional(dict.keys[i]);
        expression(dict.values[i]);
      }
      break;
    }
    case py::NodeKind::Set: all(py::node_as<py::Set>(e)->elts); break;
    case py::NodeKind::List:
    case py::NodeKind::Tuple: all(py::node_as<py::Sequence>(e)->elts); break;
    case py::NodeKind::ListComp:
    case py::NodeKind::SetComp:
    case py::NodeKind::GeneratorExp: {
      const auto& comp = *py::node_as<py::Comp>(e);
      comprehension(comp.generators, {comp.elt});
      break;
    }
    case py::NodeKind::DictComp: {
      const auto& comp = *py::node_as<py::DictComp>(e);
      comprehension(comp.generators, {comp.key, comp.value});
      break;
    }
    case py::NodeKind::Await:
    case py::NodeKind::YieldFrom:
      raise(effect_);
      expression(py::node_as<py::Await>(e)->value);
      break;
    case py::NodeKind::Yield:
      raise(effect_);
      optional(py::node_as<py::Await>(e)->value);
      break;
    case py::NodeKind::Compare: {
      const auto& compare = *py::node_as<py::Compare>(e);
      expression(compare.left);
      all(compare.comparators);
      break;
    }
    case py::NodeKind::Call: call(*py::node_as<py::Call>(e)); break;
    case py::NodeKind::JoinedStr: all(py::node_as<py::JoinedStr>(e)->values); break;
    case py::NodeKind::Attribute: {
      const auto& attribute = *py::node_as<py::Attribute>(e);
      if (is_scene_time(attribute)) {
        raise(facts_.reads_frame_varying, certainty());
        raise(facts_.reads_unsynced, certainty());
        break;
      }
      expression(attribute.value);
      break;
    }
    case py::NodeKind::Subscript: {
      const auto& subscript = *py::node_as<py::Subscript>(e);
      expression(subscript.value);
      expression(subscript.slice);
      break;
    }
    case py::NodeKind::Slice: {
      const auto& slice = *py::node_as<py::Slice>(e);
      optional(slice.lower);
      optional(slice.upper);
      optional(slice.step);
      break;
    }
    case py::NodeKind::Name:
      if (time_ && py::node_as<py::Name>(e)->id == *time_) facts_.uses_dt = TriState::Yes;
      break;
    default: break;
  }
}

TriState conjunction(TriState a, TriState b) {
  if (a == TriState::No || b == TriState::No) return TriState::No;
  if (a == TriState::Yes && b == TriState::Yes) return TriState::Yes;
  return TriState::Maybe;
}

}  // namespace

LambdaMap collect_lambdas(const source::SourceManager& sources) {
  // Each module's walk on the pool, joined in module order: of two lambdas at one site the
  // first met stays.
  using Found = std::vector<std::pair<AllocationSite, const py::Lambda*>>;
  const std::vector<source::ParsedModule> modules = sources.parsed_modules();
  const std::vector<Found> found =
      util::parallel_map(modules, [](const source::ParsedModule& parsed) {
        Found out;
        const auto visit_expression = [&](const py::Expr& e) {
          if (const auto* lambda = py::node_as<py::Lambda>(&e))
            out.emplace_back(AllocationSite{parsed.id, e.start, e.end}, lambda);
        };
        util::walk_statements(parsed.module->body, [&](const py::Stmt& s) {
          for (const py::Expr* e : util::statement_expressions(s))
            util::walk_expression(*e, visit_expression);
        });
        return out;
      });
  LambdaMap out;
  for (const Found& module : found) {
    for (const auto& [site, lambda] : module) out.emplace(site, lambda);
  }
  return out;
}

CallbackFacts resolve_callback(const CallableIndex& inputs, const LambdaMap& lambdas,
                               bool scene_level, const CallbackRef& callback) {
  switch (callback.kind()) {
    case CallbackRef::Kind::Named:
      if (const auto it = inputs.definitions.find(callback.name());
          it != inputs.definitions.end()) {
        return analyze_callback(inputs, it->second.site.file, *it->second.parameters, scene_level,
                                it->second.body);
      }
      break;
    case CallbackRef::Kind::Lambda:
      if (const auto it = lambdas.find(callback.site()); it != lambdas.end()) {
        return analyze_callback(inputs, callback.site().file, *it->second->args, scene_level,
                                *it->second->body);
      }
      break;
    case CallbackRef::Kind::Unknown: break;
  }
  return CallbackFacts{};
}

namespace {

// What takes updaters off a mobject or suspends them, and the list and flag they change.
bool changes_updaters(std::string_view name) {
  return api::removes_updaters(name) || name == api::kSuspendUpdatingMethod ||
         name == api::kUpdatersAttribute || name == api::kUpdatingSuspendedAttribute;
}

// Whether the expression names one of them, as an attribute or as a text (`getattr(m, ...)`).
void find_updater_change(const py::Expr& e, bool& found) {
  util::walk_expression(e, [&](const py::Expr& node) {
    if (const auto* attribute = py::node_as<py::Attribute>(&node)) {
      found = found || changes_updaters(attribute->attr);
    } else if (const auto* text = py::node_as<py::Constant>(&node)) {
      found = found || (text->value_kind == py::ConstantKind::Str && changes_updaters(text->text));
    }
  });
}

TriState updater_change_fact(bool found) { return found ? TriState::Yes : TriState::No; }

}  // namespace

CallbackFacts analyze_callback(const CallableIndex& inputs, source::FileId file,
                               const py::Arguments& parameters, bool scene_level,
                               const py::NodeList<py::Stmt>& body) {
  Scan scan(inputs, file, parameters, scene_level);
  scan.statements(body);
  CallbackFacts facts = scan.finish();
  bool found = false;
  util::walk_statements(body, [&](const py::Stmt& statement) {
    for (const py::Expr* e : util::statement_expressions(statement)) find_updater_change(*e, found);
  });
  facts.changes_updaters = updater_change_fact(found);
  return facts;
}

CallbackFacts analyze_callback(const CallableIndex& inputs, source::FileId file,
                               const py::Arguments& parameters, bool scene_level,
                               const py::Expr& body) {
  Scan scan(inputs, file, parameters, scene_level);
  scan.expression(&body);
  CallbackFacts facts = scan.finish();
  bool found = false;
  find_updater_change(body, found);
  facts.changes_updaters = updater_change_fact(found);
  return facts;
}

TriState classify_lambda_return(const CallableIndex& inputs, source::FileId file,
                                const py::Lambda& lambda) {
  std::optional<std::string_view> parameter;
  if (const py::Arg* first = py::first_positional(*lambda.args)) parameter = first->arg;
  return classify_expression(inputs, file, parameter, *lambda.body);
}

TriState classify_expression(const CallableIndex& inputs, source::FileId file,
                             std::optional<std::string_view> parameter, const py::Expr& e) {
  switch (e.kind) {
    case py::NodeKind::Name:
      return parameter && py::node_as<py::Name>(&e)->id == *parameter ? TriState::Yes
                                                                      : TriState::Maybe;
    case py::NodeKind::IfExp: {
      const auto& conditional = *py::node_as<py::IfExp>(&e);
      return conjunction(classify_expression(inputs, file, parameter, *conditional.body),
                         classify_expression(inputs, file, parameter, *conditional.orelse));
    }
    case py::NodeKind::Call: {
      const frontend::names::CallSite* record = inputs.names.last_call_at(file, e.start, e.end);
      if (record == nullptr || record->callee.candidates.empty()) return TriState::Maybe;
      const auto& candidates = record->callee.candidates;
      const auto symbol_kind = [&](std::string_view name) -> std::optional<knowledge::SymbolKind> {
        if (inputs.profile == nullptr) return std::nullopt;
        const knowledge::SymbolEntry* entry = inputs.profile_symbol(name);
        if (entry == nullptr) return std::nullopt;
        return entry->kind;
      };
      const bool all_mobjects = std::all_of(candidates.begin(), candidates.end(), [&](auto n) {
        if (frontend::meets(inputs.project_index, n, frontend::index::ClassKind::Mobject))
          return true;
        const auto kind = symbol_kind(n);
        return kind && frontend::is_mobject_kind(*kind);
      });
      if (all_mobjects) return TriState::Yes;
      if (candidates.size() == 1) {
        if (const summaries::MethodSummary* summary = inputs.summary(candidates[0]))
          return summary->return_fact.returns_mobject;
      }
      const bool could = std::any_of(candidates.begin(), candidates.end(), [&](auto n) {
        if (frontend::meets(inputs.project_index, n, frontend::index::ClassKind::Animation))
          return false;
        // A curated scene, animation or camera constructs no mobject; a mobject, a function or
        // an unknown name may.
        const auto kind = symbol_kind(n);
        if (!kind) return true;
        const auto category = knowledge::class_category(*kind);
        return !category || frontend::is_mobject_kind(*kind);
      });
      return could ? TriState::Maybe : TriState::No;
    }
    // `a or b` gives either operand.
    case py::NodeKind::BoolOp:
    case py::NodeKind::NamedExpr:
    case py::NodeKind::BinOp:
    case py::NodeKind::UnaryOp:
    case py::NodeKind::Await:
    case py::NodeKind::Yield:
    case py::NodeKind::YieldFrom:
    case py::NodeKind::FormattedValue:
    case py::NodeKind::Attribute:
    case py::NodeKind::Subscript:
    case py::NodeKind::Starred:
    case py::NodeKind::Slice: return TriState::Maybe;
    default: return TriState::No;
  }
}

bool is_frame_varying_source(std::string_view name) {
  return api::is_tracker_value_read(name) || is_unsynced_source(name);
}

bool is_unsynced_source(std::string_view name) {
  if (name.starts_with("random.") && name != "random.seed") return true;
  if (name.starts_with("numpy.random.")) return true;
  return name == "time.time" || name == "time.time_ns" || name == "time.monotonic" ||
         name == "time.monotonic_ns" || name == "time.perf_counter" ||
         name == "time.perf_counter_ns";
}

}  // namespace vesk::semantic::interpreter::callbacks
