#include "semantic/interpreter/splat_mapping.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "frontend/names/name_walkers.hpp"
#include "python/implicit_calls.hpp"
#include "python/walkers.hpp"
#include "semantic/dependency/definitions.hpp"
#include "semantic/interpreter/callable_index.hpp"

namespace vesk::semantic::interpreter {

namespace py = python;

namespace {

// How deep, and how many times in all, one mapping is followed through names and displays: a
// local bound to a display that unpacks another local, bound to a display unpacking the first,
// ends there.
constexpr int kMaxDepth = 8;
constexpr int kMaxSteps = 64;

bool is_none(const py::Expr* e) {
  const auto* constant = py::node_as<py::Constant>(e);
  return constant != nullptr && constant->value_kind == py::ConstantKind::None;
}

std::optional<std::string_view> str_constant(const py::Expr* e) {
  const auto* constant = py::node_as<py::Constant>(e);
  if (constant == nullptr || constant->value_kind != py::ConstantKind::Str) return std::nullopt;
  return constant->text;
}

// What a body does with a name, in its own scope and every scope inside it.
struct NameUses {
  std::vector<const py::Expr*> assigned;  // the values of `name = value`
  // The literal keys put into the mapping the name holds, each with its value (null: not known).
  std::vector<std::pair<std::string_view, const py::Expr*>> put;
  // Bound another way (a loop target, an import, a def, `del`), or declared global or nonlocal.
  bool binds_otherwise = false;
  // Used as anything but a mapping that is unpacked, read, emptied of keys, or given literal
  // keys.
  bool used_otherwise = false;
};

// Whether a call of this method of a dict leaves its keys as they were, takes some out, or puts
// literal keys in (those into `put`).
bool mapping_method(const py::Call& call, std::string_view method,
                    std::vector<std::pair<std::string_view, const py::Expr*>>& put) {
  if (python::implicit::dict_method_reads(method) || python::implicit::dict_method_takes_out(method))
    return true;
  if (method == "setdefault" || method == "__setitem__") {
    const std::optional<std::string_view> key =
        call.args.empty() ? std::nullopt : str_constant(call.args[0]);
    if (!key || !call.keywords.empty() || call.args.size() > 2) return false;
    // `setdefault(key)` puts `None`.
    if (call.args.size() == 2) put.emplace_back(*key, call.args[1]);
    return method == "setdefault" || call.args.size() == 2;
  }
  if (method == "update") {
    if (!call.args.empty()) return false;
    for (const py::Keyword* keyword : call.keywords) {
      if (keyword->arg.empty()) return false;
      put.emplace_back(keyword->arg, keyword->value);
    }
    return true;
  }
  return false;
}

// The name a statement binds other than by `name = value`, tested against `name`.
bool binds_by_statement(const py::Stmt& statement, std::string_view name) {
  if (const auto* def = py::node_as<py::FunctionDef>(&statement)) return def->name == name;
  if (const auto* type = py::node_as<py::ClassDef>(&statement)) return type->name == name;
  const auto imports = [&](const py::NodeList<py::Alias>& aliases) {
    return std::any_of(aliases.begin(), aliases.end(), [&](const py::Alias* alias) {
      const std::string_view bound =
          alias->asname.empty() ? alias->name.substr(0, alias->name.find('.')) : alias->asname;
      return bound == name;
    });
  };
  if (const auto* import = py::node_as<py::Import>(&statement)) return imports(import->names);
  if (const auto* from = py::node_as<py::ImportFrom>(&statement)) return imports(from->names);
  if (const auto* declared = py::node_as<py::Global>(&statement))
    return std::find(declared->names.begin(), declared->names.end(), name) != declared->names.end();
  if (const auto* attempt = py::node_as<py::Try>(&statement)) {
    return std::any_of(attempt->handlers.begin(), attempt->handlers.end(),
                       [&](const py::ExceptHandler* handler) { return handler->name == name; });
  }
  if (const auto* match = py::node_as<py::Match>(&statement)) {
    std::vector<std::string_view> captured;
    for (const py::MatchCase* arm : match->cases)
      frontend::names::collect_pattern_names(*arm->pattern, captured);
    return std::find(captured.begin(), captured.end(), name) != captured.end();
  }
  if (const auto* alias = py::node_as<py::TypeAlias>(&statement)) {
    const auto* target = py::node_as<py::Name>(alias->name);
    return target != nullptr && target->id == name;
  }
  return false;
}

NameUses uses_of(const py::NodeList<py::Stmt>& body, std::string_view name) {
  NameUses out;
  std::set<const py::Expr*> accounted;
  const auto is_name = [&](const py::Expr* e) {
    const auto* found = py::node_as<py::Name>(e);
    return found != nullptr && found->id == name;
  };
  const auto visit = [&](const py::Expr& e) {
    if (const auto* found = py::node_as<py::Name>(&e)) {
      if (found->id != name || accounted.contains(&e)) return;
      (found->ctx == py::ExprContext::Load ? out.used_otherwise : out.binds_otherwise) = true;
    } else if (const auto* call = py::node_as<py::Call>(&e)) {
      // Unpacking copies the mapping: the callee cannot change it.
      for (const py::Keyword* keyword : call->keywords) {
        if (keyword->arg.empty() && is_name(keyword->value)) accounted.insert(keyword->value);
      }
      const auto* method = py::node_as<py::Attribute>(call->func);
      if (method != nullptr && is_name(method->value) &&
          mapping_method(*call, method->attr, out.put))
        accounted.insert(method->value);
    } else if (const auto* item = py::node_as<py::Subscript>(&e)) {
      if (!is_name(item->value)) return;
      if (item->ctx == py::ExprContext::Store) {
        const std::optional<std::string_view> key = str_constant(item->slice);
        if (!key) return;
        out.put.emplace_back(*key, nullptr);
      }
      accounted.insert(item->value);
    } else if (const auto* dict = py::node_as<py::Dict>(&e)) {
      for (std::size_t i = 0; i < dict->keys.size(); ++i) {
        if (dict->keys[i] == nullptr && is_name(dict->values[i])) accounted.insert(dict->values[i]);
      }
    } else if (const auto* test = py::node_as<py::Compare>(&e)) {
      for (std::size_t i = 0; i < test->comparators.size(); ++i) {
        const py::CmpOperator op = test->ops[i];
        if ((op == py::CmpOperator::In || op == py::CmpOperator::NotIn) &&
            is_name(test->comparators[i]))
          accounted.insert(test->comparators[i]);
      }
    }
  };
  util::walk_statements(body, [&](const py::Stmt& statement) {
    if (binds_by_statement(statement, name)) out.binds_otherwise = true;
    if (const auto* assign = py::node_as<py::Assign>(&statement)) {
      if (assign->targets.size() == 1 && is_name(assign->targets[0])) {
        out.assigned.push_back(assign->value);
        accounted.insert(assign->targets[0]);
      }
    } else if (const auto* annotated = py::node_as<py::AnnAssign>(&statement)) {
      if (annotated->value != nullptr && is_name(annotated->target)) {
        out.assigned.push_back(annotated->value);
        accounted.insert(annotated->target);
      }
    }
    for (const py::Expr* expression : util::statement_expressions(statement))
      util::walk_expression(*expression, visit);
  });
  return out;
}

bool has_parameter(const py::Arguments& parameters, std::string_view name) {
  std::vector<std::string_view> names;
  frontend::names::collect_parameter_names(parameters, names);
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Reads one keyword through the bodies on the run's stack: level -1 is the outermost
// definition, level i the body of inline frame i, whose call stands in level i - 1.
class MappingReader {
 public:
  MappingReader(const InterpreterContext& context, std::string_view keyword)
      : context_(context), keyword_(keyword) {}

  bool may_pass(std::ptrdiff_t level, const py::Expr& mapping, int depth) {
    if (depth > kMaxDepth || ++steps_ > kMaxSteps) return true;
    if (const auto* dict = py::node_as<py::Dict>(&mapping)) {
      for (std::size_t i = 0; i < dict->keys.size(); ++i) {
        if (dict->keys[i] == nullptr) {
          if (may_pass(level, *dict->values[i], depth + 1)) return true;
          continue;
        }
        const std::optional<std::string_view> key = str_constant(dict->keys[i]);
        if (!key || (*key == keyword_ && !is_none(dict->values[i]))) return true;
      }
      return false;
    }
    if (const auto* call = py::node_as<py::Call>(&mapping)) {
      if (!is_python_dict(level, *call) || call->args.size() > 1) return true;
      for (const py::Expr* argument : call->args) {
        if (argument->kind == py::NodeKind::Starred || may_pass(level, *argument, depth + 1))
          return true;
      }
      return keywords_may_pass(call->keywords) ||
             std::any_of(
                 call->keywords.begin(), call->keywords.end(), [&](const py::Keyword* keyword) {
                   return keyword->arg.empty() && may_pass(level, *keyword->value, depth + 1);
                 });
    }
    if (const auto* name = py::node_as<py::Name>(&mapping))
      return name_may_pass(level, *name, depth);
    return true;
  }

 private:
  const dependency::CallableDefinition* definition(std::ptrdiff_t level) const {
    if (level < 0) return context_.outermost_definition;
    return context_.inline_stack[static_cast<std::size_t>(level)].definition;
  }

  // Whether a keyword written as such among `keywords` passes the one read; `**` entries aside.
  bool keywords_may_pass(const py::NodeList<py::Keyword>& keywords) const {
    return std::any_of(keywords.begin(), keywords.end(), [&](const py::Keyword* keyword) {
      return keyword->arg == keyword_ && !is_none(keyword->value);
    });
  }

  bool name_may_pass(std::ptrdiff_t level, const py::Name& name, int depth) {
    const dependency::CallableDefinition* running = definition(level);
    // A lambda's body is no statement list: what it does with the name is not read.
    if (running == nullptr || running->parameters == nullptr || running->body.empty()) return true;
    const NameUses uses = uses_of(running->body, name.id);
    if (uses.binds_otherwise || uses.used_otherwise) return true;
    for (const auto& [key, value] : uses.put) {
      if (key == keyword_ && (value == nullptr || !is_none(value))) return true;
    }
    for (const py::Expr* value : uses.assigned) {
      if (may_pass(level, *value, depth + 1)) return true;
    }
    const py::Arguments& parameters = *running->parameters;
    if (parameters.kwarg != nullptr && parameters.kwarg->arg == name.id)
      return level < 0 || passed_may_pass(level, depth);
    // A parameter holds what it was given; a name the body never binds is bound around it.
    return has_parameter(parameters, name.id) || uses.assigned.empty();
  }

  // Whether the call of inline frame `level` passes the keyword to the helper's `**` parameter.
  bool passed_may_pass(std::ptrdiff_t level, int depth) {
    const InlineFrame& frame = context_.inline_stack[static_cast<std::size_t>(level)];
    if (frame.call == nullptr || frame.definition == nullptr ||
        frame.definition->parameters == nullptr)
      return true;
    const py::Arguments& parameters = *frame.definition->parameters;
    // A parameter of that name takes it (one only positional does not).
    const auto named = [&](const py::NodeList<py::Arg>& arguments) {
      return std::any_of(arguments.begin(), arguments.end(),
                         [&](const py::Arg* arg) { return arg->arg == keyword_; });
    };
    if (named(parameters.args) || named(parameters.kwonlyargs)) return false;
    if (keywords_may_pass(frame.call->keywords)) return true;
    return std::any_of(
        frame.call->keywords.begin(), frame.call->keywords.end(), [&](const py::Keyword* keyword) {
          return keyword->arg.empty() && may_pass(level - 1, *keyword->value, depth + 1);
        });
  }

  // Whether `dict(...)` at this level calls Python's `dict`: nothing the project resolves, no
  // body on the stack nor the module binds the name otherwise.
  bool is_python_dict(std::ptrdiff_t level, const py::Call& call) const {
    static constexpr std::string_view kDict = "dict";
    const auto* callee = py::node_as<py::Name>(call.func);
    const dependency::CallableDefinition* running = definition(level);
    if (callee == nullptr || callee->id != kDict || running == nullptr) return false;
    const CallableIndex& inputs = *context_.inputs;
    const source::FileId file = running->site.file;
    const frontend::names::CallSite* record = inputs.names.last_call_at(file, call.start, call.end);
    if (record != nullptr && !record->callee.candidates.empty()) return false;
    const auto path = inputs.project_index.module_paths.find(file);
    if (path != inputs.project_index.module_paths.end()) {
      const auto module = inputs.project_index.modules.find(path->second.name);
      if (module != inputs.project_index.modules.end() &&
          module->second.bindings.find(kDict) != nullptr)
        return false;
    }
    for (std::ptrdiff_t at = level; at >= -1; --at) {
      const dependency::CallableDefinition* outer = definition(at);
      if (outer == nullptr || outer->parameters == nullptr) return false;
      const NameUses uses = uses_of(outer->body, kDict);
      if (uses.binds_otherwise || !uses.assigned.empty() ||
          has_parameter(*outer->parameters, kDict))
        return false;
    }
    return true;
  }

  const InterpreterContext& context_;
  std::string_view keyword_;
  int steps_ = 0;
};

}  // namespace

bool mapping_may_pass(const InterpreterContext& context, const python::Expr& mapping,
                      std::string_view keyword) {
  MappingReader reader(context, keyword);
  return reader.may_pass(static_cast<std::ptrdiff_t>(context.inline_stack.size()) - 1, mapping, 0);
}

}  // namespace vesk::semantic::interpreter
