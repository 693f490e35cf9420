// Call-site collection: the expression visitor of the resolution pass.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "frontend/index/project_index.hpp"
#include "frontend/names/imports.hpp"
#include "frontend/names/name_walkers.hpp"
#include "frontend/names/walker.hpp"
#include "source/source_file.hpp"
#include "util/invariant.hpp"

namespace vesk::frontend::names {

using index::ParameterInfo;
using python::node_as;
using python::NodeKind;

namespace {

ByteRange range_of(const python::Node& node) { return {node.start, node.end}; }

// Not the same as `direct({})`, which also has no candidates but says that the callee's form was
// understood.
CalleeResolution unresolved() { return CalleeResolution{}; }

CalleeResolution direct(TextList candidates) {
  CalleeResolution result;
  result.candidates = candidates;
  result.kind = CalleeKind::Direct;
  return result;
}

TextList list_of(const TextSet& names, RecordStore& texts) {
  std::vector<std::string_view> views(names.begin(), names.end());
  return texts.list(views);
}

// The result views `out`, so it holds only until that buffer is written again; callers store it at
// once.
std::string_view join(std::string& out, std::string_view left, std::string_view right) {
  out.assign(left).append(".").append(right);
  return out;
}

bool is_raw(python::StringKind kind) {
  return kind == python::StringKind::RawString || kind == python::StringKind::RawFString ||
         kind == python::StringKind::RawBytes;
}

bool is_formatted(python::StringKind kind) {
  return kind == python::StringKind::FString || kind == python::StringKind::RawFString;
}

}  // namespace

// Gives the record index of the call whose result the expression evaluates to, or nothing when it
// is not such a call. Only a call itself, or one under `await` or `yield from`, passes an index
// up; other expressions are walked just for the calls and bindings inside them.
std::optional<std::uint64_t> ModuleWalker::visit_expression(const python::Expr& expression,
                                                            ScopeStack& scopes) {
  switch (expression.kind) {
    case NodeKind::BoolOp:
      for (const auto* value : node_as<python::BoolOp>(&expression)->values)
        visit_expression(*value, scopes);
      break;
    case NodeKind::Set:
      for (const auto* element : node_as<python::Set>(&expression)->elts)
        visit_expression(*element, scopes);
      break;
    case NodeKind::List:
    case NodeKind::Tuple:
      for (const auto* element : node_as<python::Sequence>(&expression)->elts) {
        visit_expression(*element, scopes);
      }
      break;
    case NodeKind::JoinedStr:
      for (const auto* value : node_as<python::JoinedStr>(&expression)->values) {
        visit_expression(*value, scopes);
      }
      break;
    case NodeKind::BinOp: {
      const auto& op = *node_as<python::BinOp>(&expression);
      visit_expression(*op.left, scopes);
      visit_expression(*op.right, scopes);
      break;
    }
    case NodeKind::Subscript: {
      const auto& subscript = *node_as<python::Subscript>(&expression);
      visit_expression(*subscript.value, scopes);
      visit_expression(*subscript.slice, scopes);
      break;
    }
    case NodeKind::Compare: {
      const auto& compare = *node_as<python::Compare>(&expression);
      visit_expression(*compare.left, scopes);
      for (const auto* value : compare.comparators) visit_expression(*value, scopes);
      break;
    }
    case NodeKind::IfExp: {
      const auto& conditional = *node_as<python::IfExp>(&expression);
      visit_expression(*conditional.test, scopes);
      visit_expression(*conditional.body, scopes);
      visit_expression(*conditional.orelse, scopes);
      break;
    }
    case NodeKind::Dict: {
      const auto& dict = *node_as<python::Dict>(&expression);
      // A `**mapping` entry has no key, hence the optional visit. Keys are all walked before the
      // values, so `{a(): b(), c(): d()}` records a, c, b, d.
      for (const auto* key : dict.keys) visit_optional(key, scopes);
      for (const auto* value : dict.values) visit_expression(*value, scopes);
      break;
    }
    case NodeKind::Slice: {
      const auto& slice = *node_as<python::Slice>(&expression);
      visit_optional(slice.lower, scopes);
      visit_optional(slice.upper, scopes);
      visit_optional(slice.step, scopes);
      break;
    }
    case NodeKind::UnaryOp:
      visit_expression(*node_as<python::UnaryOp>(&expression)->operand, scopes);
      break;
    case NodeKind::Starred:
      visit_expression(*node_as<python::Starred>(&expression)->value, scopes);
      break;
    case NodeKind::FormattedValue:
      visit_expression(*node_as<python::FormattedValue>(&expression)->value, scopes);
      break;
    case NodeKind::Attribute:
      visit_expression(*node_as<python::Attribute>(&expression)->value, scopes);
      break;
    // The operand's index is dropped: a `yield` evaluates to what is sent in, not to its operand.
    // A bare `yield` has no operand at all.
    case NodeKind::Yield: visit_optional(node_as<python::Await>(&expression)->value, scopes); break;
    // The index is handed on, so the argument in `g(await f())` still counts as the result of the
    // call to `f`.
    case NodeKind::Await:
    case NodeKind::YieldFrom:
      return visit_expression(*node_as<python::Await>(&expression)->value, scopes);
    case NodeKind::NamedExpr: {
      const auto& named = *node_as<python::NamedExpr>(&expression);
      // The value is walked before the target is bound, so in `(x := f(x))` the inner `x` still
      // has its earlier binding.
      visit_expression(*named.value, scopes);
      bind_target(*named.target, value_binding(*named.value, scopes), scopes);
      break;
    }
    case NodeKind::Lambda: {
      const auto& lambda = *node_as<python::Lambda>(&expression);
      // The parameters live in a scope of their own, so they shadow outer names in the body and
      // are gone after it.
      scopes.push_scope();
      bind_parameters(*lambda.args, std::nullopt, scopes);
      visit_expression(*lambda.body, scopes);
      scopes.pop_scope();
      break;
    }
    case NodeKind::ListComp:
    case NodeKind::SetComp:
    case NodeKind::GeneratorExp: {
      const auto& comp = *node_as<python::Comp>(&expression);
      visit_comprehension(comp.generators, comp.elt, nullptr, scopes);
      break;
    }
    case NodeKind::DictComp: {
      const auto& comp = *node_as<python::DictComp>(&expression);
      visit_comprehension(comp.generators, comp.key, comp.value, scopes);
      break;
    }
    case NodeKind::Call: return record_call(*node_as<python::Call>(&expression), scopes);
    default:  // Name, Constant
      break;
  }
  return std::nullopt;
}

// Walks the clauses in order inside one scope: an iterable is visited before its own target is
// bound, while later clauses and the conditions see the targets bound so far. The element comes
// last although it is written first, because it uses those targets; `[f(x) for x in g()]`
// therefore records `g` before `f`.
void ModuleWalker::visit_comprehension(const python::NodeList<python::Comprehension>& generators,
                                       const python::Expr* first, const python::Expr* second,
                                       ScopeStack& scopes) {
  scopes.push_scope();
  for (const auto* generator : generators) {
    visit_expression(*generator->iter, scopes);
    bind_target(*generator->target, Binding::value(), scopes);
    for (const auto* condition : generator->ifs) visit_expression(*condition, scopes);
  }
  visit_optional(first, scopes);
  visit_optional(second, scopes);
  scopes.pop_scope();
}

// Appends one record for the call and returns its index. The callee and the arguments are walked
// first, so nested calls get lower indexes and this call's record is the last in the list on
// return: `f(g())` gives `g` 0 and `f` 1.
std::uint64_t ModuleWalker::record_call(const python::Call& call, ScopeStack& scopes) {
  CallSite site;
  visit_expression(*call.func, scopes);
  if (const auto* attribute = node_as<python::Attribute>(call.func);
      attribute != nullptr && attribute->value->kind == NodeKind::Call) {
    site.chained_method = texts_.ref(attribute->attr);
    // Visiting the callee has just appended the receiver's record, and a call's own record follows
    // those nested in it, so the last index is the receiver's. In `a(b()).c()`, `b` is 0, `a` is
    // 1, and the record for `c` keeps 1.
    site.receiver_call = call_sites_->size() - 1;
  }
  // The path must be used up before the arguments are walked, because they refill the same buffer.
  if (dotted_path(*call.func, path_buffer_)) {
    site.callee_path = texts_.list(path_buffer_);
    if (path_buffer_.size() > 1) {
      site.callee =
          resolve_attribute_callee(path_buffer_[0], std::span(path_buffer_).subspan(1), scopes);
    } else {
      // A path of one component goes here because `resolve_attribute_callee` needs at least one
      // attribute and would leave a plain name unresolved.
      site.callee = resolve_callee(*call.func, scopes);
    }
  } else {
    site.callee = resolve_callee(*call.func, scopes);
  }

  // Calls nested in the arguments store their own arguments and leave the stack as they found it.
  const std::size_t base = argument_stack_.size();
  for (const auto* argument : call.args) {
    if (const auto* starred = node_as<python::Starred>(argument)) {
      visit_expression(*starred->value, scopes);
      // A splat's record keeps just its range; kind, literal and binding stay at their defaults,
      // since the value at this position cannot be told from the unpacked expression.
      CallArgument record;
      record.range = range_of(*starred);
      argument_stack_.push_back(std::move(record));
      // Only the first splat sets the position: `f(a, *b, c, *d)` gives 1, with a
      // `positional_count` of 4.
      if (!site.has_star_args) site.first_star_arg = site.positional_count;
      site.has_star_args = true;
    } else {
      CallArgument record = argument_record(*argument, {}, scopes);
      argument_stack_.push_back(std::move(record));
    }
    ++site.positional_count;
  }
  std::size_t keywords = 0;
  for (const auto* keyword : call.keywords) {
    OptionalTextRef name;
    // A `**` mapping has no name. Its argument is still recorded, with the keyword absent, so an
    // absent keyword alone does not mark a positional argument; `positional_count` does.
    if (keyword->arg.empty()) {
      site.has_star_kwargs = true;
    } else {
      name = texts_.ref(keyword->arg);
      ++keywords;
    }
    // Keyword arguments land after the positional ones whatever the source order: `f(k=1, *rest)`
    // stores the splat first. `CallSite::positional` relies on this when it indexes the list by
    // position.
    CallArgument record = argument_record(*keyword->value, name, scopes);
    argument_stack_.push_back(std::move(record));
  }
  // The span is taken after the last push, since growing the stack may move its storage.
  const std::span<CallArgument> arguments = std::span(argument_stack_).subspan(base);
  if (keywords != 0) {
    // The buffer serves again as scratch space here; the callee's path has already been stored.
    path_buffer_.clear();
    for (const auto& argument : arguments) {
      if (argument.keyword) path_buffer_.push_back(*argument.keyword);
    }
    site.keyword_names = texts_.sorted_set(path_buffer_);
  }
  site.arguments = texts_.arguments(arguments);
  argument_stack_.erase(argument_stack_.begin() + static_cast<std::ptrdiff_t>(base),
                        argument_stack_.end());

  if (!module_text_) module_text_ = texts_.ref(module_.name);
  site.module = module_text_.value();
  // Interned at the first call inside: many bodies hold none.
  if (!class_texts_.empty()) {
    // `class_texts_` runs level with `class_stack_`, so the two backs belong to the same innermost
    // class, and the text filled in here serves the later calls in that class.
    OptionalTextRef& text = class_texts_.back();
    if (!text) text = texts_.ref(class_stack_.back());
    site.enclosing_class = text;
  }
  if (!function_stack_.empty()) {
    if (!function_text_) function_text_ = texts_.ref(function_path_);
    site.function = function_text_;
  }
  site.file = file_;
  site.range = range_of(call);
  site.callee_range = range_of(*call.func);
  // Call indexes are kept in 32 bits; the largest stays free for "no receiver call".
  VESK_ASSERT(call_sites_->size() < std::numeric_limits<std::uint32_t>::max() - 1,
              "too many call sites");
  call_sites_->push_back(std::move(site));
  return call_sites_->size() - 1;
}

// Walks the argument, which records the calls inside it, and then describes its value. The walk
// comes first because a returned index settles the kind as CallResult before the expression's own
// form is looked at.
CallArgument ModuleWalker::argument_record(const python::Expr& expression, OptionalTextRef keyword,
                                           ScopeStack& scopes) {
  CallArgument record;
  if (const auto index = visit_expression(expression, scopes)) {
    record.value.kind = ArgumentValue::Kind::CallResult;
    record.value.call_site = *index;
  } else {
    switch (expression.kind) {
      case NodeKind::Lambda: record.value.kind = ArgumentValue::Kind::LambdaRef; break;
      case NodeKind::Constant:
      case NodeKind::JoinedStr: record.value.kind = ArgumentValue::Kind::Literal; break;
      case NodeKind::Name: record.value.kind = ArgumentValue::Kind::NameRef; break;
      case NodeKind::Attribute: {
        record.value.kind = ArgumentValue::Kind::AttributeRef;
        AttributeRef attribute{texts_.text(node_as<python::Attribute>(&expression)->attr), {}};
        // `name` is the last attribute alone, while the resolution covers the whole chain: `a.b.c`
        // keeps `c`. A chain that does not start at a name, such as `f().x`, keeps its name with
        // an unresolved resolution.
        if (dotted_path(expression, path_buffer_)) {
          attribute.resolution =
              resolve_attribute_callee(path_buffer_[0], std::span(path_buffer_).subspan(1), scopes);
        }
        record.value.attribute = texts_.attribute(attribute);
        break;
      }
      default: break;
    }
  }
  if (const auto literal = literal_value(expression)) record.literal = texts_.literal(*literal);
  // Literals that the switch does not name, such as the tuple `(1, 2)`, become Literal here. The
  // reverse does not hold: `...` has the kind Literal while `literal` stays null, so readers must
  // test the reference.
  if (record.literal && record.value.kind == ArgumentValue::Kind::Other) {
    record.value.kind = ArgumentValue::Kind::Literal;
  }
  if (const auto* name = node_as<python::Name>(&expression)) {
    if (const Binding* binding = scopes.find(name->id)) {
      if (binding->kind == BindingKind::Function && project_index_ != nullptr) {
        const auto it = project_index_->functions.find(binding->text);
        // The project index is asked first; a function it does not list may be a nested one whose
        // parameters the walk has kept. If neither knows it, `parameters` stays null.
        if (it != project_index_->functions.end()) {
          record.parameters = stored_parameters(it->second);
        } else if (const auto nested = nested_parameters_.find(binding->text);
                   nested != nested_parameters_.end() && nested->second) {
          record.parameters = texts_.parameters(*nested->second);
        }
      }
      const TextRef text = texts_.ref(binding->text);
      record.binding = BindingRef{binding->kind, text};
    }
  } else if (const auto* lambda = node_as<python::Lambda>(&expression)) {
    record.parameters = texts_.parameters(index::parameter_names(*lambda->args));
  }
  record.keyword = keyword;
  record.range = range_of(expression);
  return record;
}

// Resolves a callee that is a name or an attribute chain on a name; other forms, such as `f()()`,
// are Unresolved. It fills `dotted_buffer_` rather than `path_buffer_`, so a path a caller holds
// there survives.
CalleeResolution ModuleWalker::resolve_callee(const python::Expr& callee,
                                              const ScopeStack& scopes) const {
  if (const auto* name = node_as<python::Name>(&callee)) {
    const Binding* binding = scopes.find(name->id);
    // A name without a binding is Direct with no candidates, and so is one bound to a module or a
    // value; only an Unknown binding makes a plain name Unresolved.
    if (binding == nullptr) return direct({});
    switch (binding->kind) {
      case BindingKind::External:
      case BindingKind::Class:
      case BindingKind::Function: return direct(texts_.single(binding->text));
      case BindingKind::Unknown: return unresolved();
      default: return direct({});
    }
  }
  if (callee.kind == NodeKind::Attribute) {
    if (dotted_path(callee, dotted_buffer_)) {
      return resolve_attribute_callee(dotted_buffer_[0], std::span(dotted_buffer_).subspan(1),
                                      scopes);
    }
  }
  return unresolved();
}

// Resolves `first.others...` by what `first` is bound to. Only a module binding follows a chain of
// several attributes; external names, classes and instances take exactly one, so
// `self.camera.move` is Unresolved even when the class of `self` is known.
CalleeResolution ModuleWalker::resolve_attribute_callee(std::string_view first,
                                                        std::span<const std::string_view> others,
                                                        const ScopeStack& scopes) const {
  const Binding* binding = scopes.find(first);
  if (binding == nullptr || others.empty()) return unresolved();
  const bool single = others.size() == 1;
  const auto method_candidates = [&](std::string_view owner) {
    // Without a project index no base class can be searched, so the one candidate is the method's
    // name under the owner itself.
    if (project_index_ == nullptr) return texts_.single(join(join_buffer_, owner, others[0]));
    if (method_memo_ == nullptr)
      return list_of(project_index_->find_method(owner, others[0]), texts_);
    // The same few methods are looked up on the same classes over and over: keyed by the
    // stored views, which are one per text.
    const char* owner_text = texts_.text(owner).data();
    const char* method_text = texts_.text(others[0]).data();
    MethodMemo::Answer& known = method_memo_->answer(owner_text, method_text);
    // A null owner marks a free slot. On a miss, `known` refers to the slot where the new answer
    // belongs, so nothing may touch the table until it is filled below.
    if (known.owner != nullptr) return known.candidates;
    const TextList found =
        list_of(method_memo_->defined_methods.contains(others[0])
                    ? project_index_->find_method(owner, others[0])
                    : project_index_->inherited_method(owner, others[0]),
                texts_);
    known = MethodMemo::Answer{owner_text, method_text, found};
    // The slot is filled before this check because growing replaces the table and leaves `known`
    // dangling. At most half the slots stay in use: with 8 slots the fifth answer makes 10 > 8 and
    // doubles the table. That keeps a free slot for the probe in `answer` to stop at.
    if (2 * ++method_memo_->answer_count > method_memo_->answers.size())
      method_memo_->grow_answers();
    return found;
  };
  switch (binding->kind) {
    case BindingKind::External:
      if (single) return direct(texts_.single(join(join_buffer_, binding->text, others[0])));
      break;
    case BindingKind::Module: {
      CalleeResolution result;
      result.kind = CalleeKind::ModuleAttribute;
      const auto candidates = [&] {
        const Binding target =
            resolve_module_path(binding->text, others, profile_exports_, lookup_);
        const bool named = target.kind == BindingKind::External ||
                           target.kind == BindingKind::Class ||
                           target.kind == BindingKind::Function;
        // A path that leads to a module, a value or something unknown keeps the kind
        // ModuleAttribute with no candidates, rather than becoming Unresolved.
        return named ? texts_.single(target.text) : TextList();
      };
      if (method_memo_ == nullptr) {
        result.candidates = candidates();
        return result;
      }
      // The same module paths come over and over (`os.path.join`): by the module and the
      // attributes, each after a NUL.
      std::string& key = method_memo_->path_key;
      key.assign(binding->text);
      // The NUL keeps module and attributes apart: module `a.b` with `c` and module `a` with `b`,
      // `c` get different keys.
      for (const auto part : others) key.append(1, '\0').append(part);
      const auto [known, fresh] = method_memo_->module_paths.try_emplace(key);
      // Whether the key is new decides, not whether the list is empty, so a path without
      // candidates is not resolved again.
      if (fresh) known->second = candidates();
      result.candidates = known->second;
      return result;
    }
    case BindingKind::Class:
      if (single) return direct(method_candidates(binding->text));
      break;
    case BindingKind::Value: {
      const auto cls = binding->instance_class();
      if (!cls || !single) break;
      const std::string_view owner = *cls;
      CalleeResolution result;
      result.candidates = method_candidates(owner);
      // SelfMethod needs all three: a scene class being walked, the literal name `self`, and a
      // binding to that very class. In scene class S, `other.play()` with `other` an instance of S
      // is an InstanceMethod whose receiver class is S.
      if (current_scene_ && first == "self" && current_class_ == owner) {
        result.kind = CalleeKind::SelfMethod;
      } else {
        result.kind = CalleeKind::InstanceMethod;
        result.receiver_class = texts_.ref(owner);
      }
      return result;
    }
    default: break;
  }
  return unresolved();
}

// Gives the index of the first token that starts at or after `offset`, or the token count when
// there is none. The tokens must be ordered by start. The answer becomes the next hint, which
// affects speed but not the result.
std::size_t ModuleWalker::first_token_at(std::uint32_t offset) {
  // Literals come mostly in source order: search onwards from the last answer, in steps that
  // double, then bisect.
  const auto& tokens = source_.tokens;
  const std::size_t count = tokens.size();
  const std::size_t hint = std::min(token_hint_, count);
  std::size_t low = 0;
  // When the hinted token already starts at or after `offset`, or the hint is past the end, the
  // answer lies in [0, hint]; the bisection returns `hint` itself if nothing earlier fits.
  std::size_t high = hint;
  if (hint < count && tokens[hint].start < offset) {
    low = hint + 1;
    high = count;
    // Each probe that falls short moves `low` past it. From hint 10 with the answer at 17, the
    // probes are 11, 12, 14 and 18, which leaves [15, 18) to bisect. If the steps run off the end,
    // `high` stays at the count.
    for (std::size_t step = 1; hint + step < count; step *= 2) {
      if (tokens[hint + step].start >= offset) {
        high = hint + step;
        break;
      }
      low = hint + step + 1;
    }
  }
  const auto found = std::lower_bound(
      tokens.begin() + static_cast<std::ptrdiff_t>(low),
      tokens.begin() + static_cast<std::ptrdiff_t>(high), offset,
      [](const python::Token& token, std::uint32_t at) { return token.start < at; });
  token_hint_ = static_cast<std::size_t>(found - tokens.begin());
  return token_hint_;
}

ModuleWalker::MethodMemo::Answer& ModuleWalker::MethodMemo::answer(const char* owner,
                                                                   const char* method) {
  // The mask works as a modulus only while the table's size is a power of two; doubling preserves
  // that.
  const std::size_t mask = answers.size() - 1;
  // Different multipliers keep owner and method from being interchangeable. The low bits of a
  // product depend only on the low bits of the pointer, so the shift below folds higher bits into
  // the part the mask keeps.
  const auto mixed = (reinterpret_cast<std::uintptr_t>(owner) * 0x9E3779B97F4A7C15ULL) ^
                     (reinterpret_cast<std::uintptr_t>(method) * 0xC2B2AE3D27D4EB4FULL);
  // Linear probing that returns either the pair's slot or the free slot where it would go. The
  // loop has no other exit, so the table must never be full.
  for (std::size_t i = (mixed ^ (mixed >> 29)) & mask;; i = (i + 1) & mask) {
    Answer& slot = answers[i];
    if (slot.owner == nullptr || (slot.owner == owner && slot.method == method)) return slot;
  }
}

// Entries are placed anew because the wider mask changes their slots. The larger table is already
// installed when the loop runs, so `answer` probes that one. References to earlier slots do not
// survive this.
void ModuleWalker::MethodMemo::grow_answers() {
  std::vector<Answer> old = std::exchange(answers, std::vector<Answer>(answers.size() * 2));
  for (const Answer& entry : old) {
    if (entry.owner != nullptr) answer(entry.owner, entry.method) = entry;
  }
}

StoredRef<std::vector<ParameterInfo>> ModuleWalker::stored_parameters(
    const std::vector<ParameterInfo>& parameters) {
  if (method_memo_ == nullptr) return texts_.parameters(parameters);
  // Keyed by the vector's address, so one function passed at many calls is stored once. The vector
  // must stay in place, unchanged, for as long as the memo is used.
  auto& known = method_memo_->parameters[&parameters];
  if (!known) known = texts_.parameters(parameters);
  return known;
}

// Reads an expression as a literal, or gives nothing when it is not one. Sequences recurse, and a
// single element that is no literal spoils the whole: `(1, x)` has no value, while `()` is a tuple
// without elements.
std::optional<LiteralValue> ModuleWalker::literal_value(const python::Expr& expression) {
  using Kind = LiteralValue::Kind;
  if (const std::optional<std::int64_t> value = python::literal_int_value(expression)) {
    LiteralValue literal(Kind::Int);
    literal.int_value = *value;
    return literal;
  }
  if (const std::optional<double> value = python::literal_float_value(expression)) {
    LiteralValue literal(Kind::Float);
    literal.float_value = *value;
    return literal;
  }
  if (const auto* constant = node_as<python::Constant>(&expression)) {
    switch (constant->value_kind) {
      case python::ConstantKind::None: return LiteralValue(Kind::None);
      case python::ConstantKind::True:
      case python::ConstantKind::False: {
        LiteralValue literal(Kind::Bool);
        literal.bool_value = constant->value_kind == python::ConstantKind::True;
        return literal;
      }
      case python::ConstantKind::Str:
      case python::ConstantKind::Bytes: {
        LiteralValue literal(Kind::Str);
        literal.bytes = constant->value_kind == python::ConstantKind::Bytes;
        std::string storage;
        // The text may view `storage`, which ends with this block, so it is copied into the record
        // store first.
        literal.text = texts_.copy(python::constant_text(*constant, storage));
        literal.start = constant->start;
        literal.end = constant->end;
        const auto& tokens = source_.tokens;
        auto it = tokens.begin() + static_cast<std::ptrdiff_t>(first_token_at(constant->start));
        bool any_string = false;
        bool all_raw = true;
        // Adjacent strings form one constant, so its range may hold several string tokens, with
        // other tokens between them that are skipped. One formatted part makes the literal
        // formatted, but it is raw only if every part is: `r"a" "b"` is not.
        for (; it != tokens.end() && it->start < constant->end; ++it) {
          if (it->kind != python::TokenKind::String && it->kind != python::TokenKind::FStringStart)
            continue;
          any_string = true;
          all_raw = all_raw && is_raw(it->string_kind);
          literal.formatted = literal.formatted || is_formatted(it->string_kind);
        }
        // `all_raw` starts out true, so without a string token in the range it would wrongly
        // report a raw literal.
        literal.raw = any_string && all_raw;
        return literal;
      }
      default:  // Ellipsis, Complex, an Int beyond 64 bits
        return std::nullopt;
    }
  }
  if (const auto* sequence = node_as<python::Sequence>(&expression)) {
    LiteralValue literal(expression.kind == NodeKind::List ? Kind::List : Kind::Tuple);
    // Nested sequences gather their elements above the outer one's, then store them.
    const std::size_t base = literal_buffer_.size();
    for (const auto* element : sequence->elts) {
      const auto inner = literal_value(*element);
      // Drops just this sequence's elements and leaves the outer one's. For `(1, (2, x))` the
      // inner call cuts the buffer back to the 1, then the outer call fails in turn and cuts it
      // back to its own base.
      if (!inner) {
        literal_buffer_.erase(literal_buffer_.begin() + static_cast<std::ptrdiff_t>(base),
                              literal_buffer_.end());
        return std::nullopt;
      }
      literal_buffer_.push_back(*inner);
    }
    // The elements are stored before the buffer is cut, because the span views the part about to
    // be erased.
    literal.elements = texts_.literals(std::span(literal_buffer_).subspan(base));
    literal_buffer_.erase(literal_buffer_.begin() + static_cast<std::ptrdiff_t>(base),
                          literal_buffer_.end());
    return literal;
  }
  return std::nullopt;
}

}  // namespace vesk::frontend::names
