/*
 * Supplies the operations on Python syntax trees that need more than the node structs: printable
 * names for node kinds and operators, values and text of constants, the children of a node, and
 * the tree object that owns the nodes. The number readers share one path: signs are peeled off an
 * expression first, then the constant beneath is checked for kind and range, and a mismatch yields
 * nullopt rather than an error. Child listing goes one level deep, so a caller walks a tree by
 * calling it again on what it appended. Nodes are handed out as plain pointers, and those into a
 * tree's arena are valid as long as the SyntaxTree that owns it.
 */
#include "python/ast.hpp"

#include <limits>

#include "python/arena.hpp"
#include "python/token.hpp"
#include "util/unicode.hpp"

namespace vesk::python {

namespace {

// Indexed by the numeric value of NodeKind, so the order must match that enum exactly. A name too
// many fails to compile, but one too few leaves an empty name at the end without complaint. The
// spellings, lower case ones included, are the class names of Python's ast module.
constexpr std::string_view kNodeNames[kNodeKindCount] = {
    "Module",
    "Expression",
    "FunctionDef",
    "AsyncFunctionDef",
    "ClassDef",
    "Return",
    "Delete",
    "Assign",
    "TypeAlias",
    "AugAssign",
    "AnnAssign",
    "For",
    "AsyncFor",
    "While",
    "If",
    "With",
    "AsyncWith",
    "Match",
    "Raise",
    "Try",
    "TryStar",
    "Assert",
    "Import",
    "ImportFrom",
    "Global",
    "Nonlocal",
    "Expr",
    "Pass",
    "Break",
    "Continue",
    "BoolOp",
    "NamedExpr",
    "BinOp",
    "UnaryOp",
    "Lambda",
    "IfExp",
    "Dict",
    "Set",
    "ListComp",
    "SetComp",
    "DictComp",
    "GeneratorExp",
    "Await",
    "Yield",
    "YieldFrom",
    "Compare",
    "Call",
    "FormattedValue",
    "JoinedStr",
    "Constant",
    "Attribute",
    "Subscript",
    "Starred",
    "Name",
    "List",
    "Tuple",
    "Slice",
    "MatchValue",
    "MatchSingleton",
    "MatchSequence",
    "MatchMapping",
    "MatchClass",
    "MatchStar",
    "MatchAs",
    "MatchOr",
    "comprehension",
    "ExceptHandler",
    "arguments",
    "arg",
    "keyword",
    "alias",
    "withitem",
    "match_case",
    "TypeVar",
    "ParamSpec",
    "TypeVarTuple",
};

}  // namespace

// No range check: the kind must be a real enumerator.
std::string_view node_kind_name(NodeKind kind) { return kNodeNames[static_cast<int>(kind)]; }

// The table follows the order of the Operator enum and has to change with it. It is local to the
// call, but the returned view points at a string literal and stays valid afterwards. The overloads
// below work the same way for their own enums.
std::string_view operator_name(Operator op) {
  constexpr std::string_view names[] = {"Add",    "Sub",    "Mult",    "MatMult", "Div",
                                        "Mod",    "Pow",    "LShift",  "RShift",  "BitOr",
                                        "BitXor", "BitAnd", "FloorDiv"};
  return names[static_cast<int>(op)];
}

std::string_view operator_name(UnaryOperator op) {
  constexpr std::string_view names[] = {"Invert", "Not", "UAdd", "USub"};
  return names[static_cast<int>(op)];
}

std::string_view operator_name(CmpOperator op) {
  constexpr std::string_view names[] = {"Eq",  "NotEq", "Lt",    "LtE", "Gt",
                                        "GtE", "Is",    "IsNot", "In",  "NotIn"};
  return names[static_cast<int>(op)];
}

// Whatever is not And reads as "Or", so a third enumerator would need a change here.
std::string_view operator_name(BoolOperator op) { return op == BoolOperator::And ? "And" : "Or"; }

std::string_view operator_name(ExprContext ctx) {
  constexpr std::string_view names[] = {"Load", "Store", "Del"};
  return names[static_cast<int>(ctx)];
}

// With `big_int` set the digits are worked out from the literal's text, since `int_value` does not
// serve for such a constant. The kind is not checked, so pass an Int constant.
std::string constant_int_decimal(const Constant& c) {
  if (c.big_int) return integer_literal_decimal(c.text);
  return std::to_string(c.int_value);
}

// Returns text that is valid UTF-8. Valid input comes back as a view of `c.text` with `storage`
// untouched; otherwise the view points into `storage`, which the caller must keep alive and
// unchanged while using the result.
std::string_view constant_text(const Constant& c, std::string& storage) {
  const auto invalid = util::first_invalid_utf8(c.text);
  if (!invalid) return c.text;
  // Constants other than str, such as bytes, can hold arbitrary bytes, so they take the general
  // replacement and not the surrogate loop below.
  if (c.value_kind != ConstantKind::Str) {
    storage = util::lossy_utf8(c.text);
    return storage;
  }
  const std::string_view text = c.text;
  // Everything before the first invalid byte is copied in one go, and the loop starts at that
  // byte.
  storage.assign(text.substr(0, *invalid));
  for (std::size_t i = *invalid; i < text.size();) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    // The three-byte form of U+D800..U+DFFF, the only ill-formed bytes a str value holds.
    const bool surrogate = i + 2 < text.size() && byte(0) == 0xED && (byte(1) & 0xE0) == 0xA0 &&
                           (byte(2) & 0xC0) == 0x80;
    // The length test comes first, so the bytes after `i` are read just when they exist. ED A0 80,
    // which is U+D800, matches because A0 & E0 is A0 and 80 & C0 is 80. ED 9F BF, the valid
    // U+D7FF, does not, because 9F & E0 is 80.
    if (surrogate) {
      // These bytes are U+FFFD, the replacement character. Three bytes stand in for three, so the
      // text after a surrogate keeps its byte offset.
      storage.append("\xEF\xBF\xBD");
      i += 3;
      continue;
    }
    const util::Decoded d = util::decode_utf8(text, i);
    util::append_utf8(storage, d.value);
    i += d.length;
  }
  return storage;
}

namespace {

// Unsigned, so that literal_int_value can add one and get 2^63 without overflow.
constexpr auto kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The constant under the expression's unary minus signs, at most `most` of them, and whether
// they are odd in number.
const Constant* under_minus_signs(const Expr& expression, bool& negated,
                                  std::size_t most = std::numeric_limits<std::size_t>::max()) {
  negated = false;
  const Expr* inner = &expression;
  for (std::size_t signs = 0; const auto* unary = node_as<UnaryOp>(inner); ++signs) {
    // The limit is tested when a further sign turns up, not after counting. With `most` at 1, -5
    // passes with `signs` at 0 and the loop then ends at the constant, while --5 meets its second
    // minus with `signs` at 1 and is refused. Other unary operators, plus included, are refused
    // too.
    if (unary->op != UnaryOperator::USub || signs == most) return nullptr;
    negated = !negated;
    inner = unary->operand;
  }
  // Null when something other than a constant lies under the signs. Callers pass the result on
  // unchecked, as signed_int and signed_float test for null.
  return node_as<Constant>(inner);
}

// An Int constant's value with the sign applied, when the constant is at most `largest`.
std::optional<std::int64_t> signed_int(const Constant* c, bool negated, std::uint64_t largest) {
  // The limit applies to the magnitude before the sign. `big_int` has to be ruled out before
  // `int_value` is trusted.
  if (c == nullptr || c->value_kind != ConstantKind::Int || c->big_int || c->int_value > largest) {
    return std::nullopt;
  }
  // Two's complement negation also covers the one magnitude beyond the positive range.
  return static_cast<std::int64_t>(negated ? ~c->int_value + 1 : c->int_value);
}

// Integers are not converted: 1.0 has a value here, 1 has none. Negating 0.0 gives -0.0, so the
// sign of zero survives.
std::optional<double> signed_float(const Constant* c, bool negated) {
  if (c == nullptr || c->value_kind != ConstantKind::Float) return std::nullopt;
  return negated ? -c->float_value : c->float_value;
}

}  // namespace

// Takes a bare literal. A negative number is a UnaryOp around a constant, so -5 gives nullopt here
// and needs one of the signed readers.
std::optional<std::int64_t> int_constant_value(const Expr& expression) {
  return signed_int(node_as<Constant>(&expression), false, kInt64Max);
}

// Accepts a run of minus signs of whatever length: --5 gives 5 and ---5 gives -5. The magnitude
// may not exceed 2^63 - 1 even when negated, so -9223372036854775808 gives nullopt here, while
// literal_int_value accepts it.
std::optional<std::int64_t> signed_int_constant_value(const Expr& expression) {
  bool negated = false;
  const Constant* c = under_minus_signs(expression, negated);
  return signed_int(c, negated, kInt64Max);
}

// The float counterpart, again with no limit on the number of minus signs.
std::optional<double> signed_float_constant_value(const Expr& expression) {
  bool negated = false;
  const Constant* c = under_minus_signs(expression, negated);
  return signed_float(c, negated);
}

// Allows at most one minus, and the limit depends on it: 9223372036854775808 is refused bare but
// accepted with a minus, which covers the full int64 range. `negated` must therefore be set by
// under_minus_signs before the limit is chosen.
std::optional<std::int64_t> literal_int_value(const Expr& expression) {
  bool negated = false;
  const Constant* c = under_minus_signs(expression, negated, 1);
  return signed_int(c, negated, negated ? kInt64Max + 1 : kInt64Max);
}

// -1.5 has a value here, --1.5 does not.
std::optional<double> literal_float_value(const Expr& expression) {
  bool negated = false;
  const Constant* c = under_minus_signs(expression, negated, 1);
  return signed_float(c, negated);
}

// Peels one sign. For `~x`, `not x` or an expression that is no unary operation the result is
// null, which ends the loop in is_signed_number.
const Expr* sign_operand(const Expr& expression) {
  const auto* unary = node_as<UnaryOp>(&expression);
  if (unary == nullptr ||
      (unary->op != UnaryOperator::UAdd && unary->op != UnaryOperator::USub)) {
    return nullptr;
  }
  return unary->operand;
}

// Tells the form, not the value. Plus signs count as well as minus, so +-3 qualifies although the
// readers above refuse it, and an integer too big for them qualifies too.
bool is_signed_number(const Expr& expression) {
  const Expr* inner = &expression;
  while (const Expr* operand = sign_operand(*inner)) inner = operand;
  const auto* c = node_as<Constant>(inner);
  return c != nullptr &&
         (c->value_kind == ConstantKind::Int || c->value_kind == ConstantKind::Float);
}

// Positional-only parameters come first in a Python signature, so they are looked at first: `def
// f(a, /, b)` gives a. Keyword-only parameters and *args are not considered, and a function with
// just those gives null.
const Arg* first_positional(const Arguments& parameters) {
  if (!parameters.posonlyargs.empty()) return parameters.posonlyargs.front();
  if (!parameters.args.empty()) return parameters.args.front();
  return nullptr;
}

namespace {

// Skips null, so the cases below can pass optional children unchecked and the output never
// receives a null pointer from here.
template <typename T>
void add(std::vector<const Node*>& out, const T* node) {
  if (node != nullptr) out.push_back(node);
}

template <typename T>
void add_all(std::vector<const Node*>& out, const NodeList<T>& list) {
  for (const T* n : list) add(out, n);
}

// Appends the Arguments node itself. Its parameters and defaults appear when append_children is
// called on that node.
void add_arguments(std::vector<const Node*>& out, const Arguments* a) {
  if (a != nullptr) out.push_back(a);
}

}  // namespace

// Appends the direct children of `node`, which must not be null, and keeps what `out` already
// holds, so one vector can serve as a worklist. The kind alone decides the cast, so it must agree
// with the struct that was built. The switch has no default: a kind without a case would add
// nothing, and its subtree would be missing from each walk.
void append_children(const Node* node, std::vector<const Node*>& out) {
  switch (node->kind) {
    case NodeKind::Module: add_all(out, static_cast<const Module*>(node)->body); break;
    case NodeKind::Expression: add(out, static_cast<const Expression*>(node)->body); break;
    // The async forms share the struct of their plain counterparts, here and for For and With, so
    // one cast serves both kinds.
    case NodeKind::FunctionDef:
    case NodeKind::AsyncFunctionDef: {
      auto* n = static_cast<const FunctionDef*>(node);
      add_all(out, n->decorator_list);
      add_all(out, n->type_params);
      add_arguments(out, n->args);
      add(out, n->returns);
      add_all(out, n->body);
      break;
    }
    case NodeKind::ClassDef: {
      auto* n = static_cast<const ClassDef*>(node);
      add_all(out, n->decorator_list);
      add_all(out, n->type_params);
      add_all(out, n->bases);
      add_all(out, n->keywords);
      add_all(out, n->body);
      break;
    }
    case NodeKind::Return: add(out, static_cast<const Return*>(node)->value); break;
    case NodeKind::Delete: add_all(out, static_cast<const Delete*>(node)->targets); break;
    case NodeKind::Assign: {
      auto* n = static_cast<const Assign*>(node);
      add_all(out, n->targets);
      add(out, n->value);
      break;
    }
    case NodeKind::TypeAlias: {
      auto* n = static_cast<const TypeAlias*>(node);
      add(out, n->name);
      add_all(out, n->type_params);
      add(out, n->value);
      break;
    }
    case NodeKind::AugAssign: {
      auto* n = static_cast<const AugAssign*>(node);
      add(out, n->target);
      add(out, n->value);
      break;
    }
    // The value is null for a bare `x: int` and is then skipped.
    case NodeKind::AnnAssign: {
      auto* n = static_cast<const AnnAssign*>(node);
      add(out, n->target);
      add(out, n->annotation);
      add(out, n->value);
      break;
    }
    case NodeKind::For:
    case NodeKind::AsyncFor: {
      auto* n = static_cast<const For*>(node);
      add(out, n->target);
      add(out, n->iter);
      add_all(out, n->body);
      add_all(out, n->orelse);
      break;
    }
    case NodeKind::While: {
      auto* n = static_cast<const While*>(node);
      add(out, n->test);
      add_all(out, n->body);
      add_all(out, n->orelse);
      break;
    }
    case NodeKind::If: {
      auto* n = static_cast<const If*>(node);
      add(out, n->test);
      add_all(out, n->body);
      add_all(out, n->orelse);
      break;
    }
    case NodeKind::With:
    case NodeKind::AsyncWith: {
      auto* n = static_cast<const With*>(node);
      add_all(out, n->items);
      add_all(out, n->body);
      break;
    }
    case NodeKind::Match: {
      auto* n = static_cast<const Match*>(node);
      add(out, n->subject);
      add_all(out, n->cases);
      break;
    }
    case NodeKind::Raise: {
      auto* n = static_cast<const Raise*>(node);
      add(out, n->exc);
      add(out, n->cause);
      break;
    }
    case NodeKind::Try:
    case NodeKind::TryStar: {
      auto* n = static_cast<const Try*>(node);
      add_all(out, n->body);
      add_all(out, n->handlers);
      add_all(out, n->orelse);
      add_all(out, n->finalbody);
      break;
    }
    case NodeKind::Assert: {
      auto* n = static_cast<const Assert*>(node);
      add(out, n->test);
      add(out, n->msg);
      break;
    }
    case NodeKind::Import: add_all(out, static_cast<const Import*>(node)->names); break;
    case NodeKind::ImportFrom: add_all(out, static_cast<const ImportFrom*>(node)->names); break;
    // These statements have no child nodes; the names in a global or nonlocal statement are not
    // nodes.
    case NodeKind::Global:
    case NodeKind::Nonlocal:
    case NodeKind::Pass:
    case NodeKind::Break:
    case NodeKind::Continue: break;
    case NodeKind::Expr: add(out, static_cast<const ExprStmt*>(node)->value); break;
    case NodeKind::BoolOp: add_all(out, static_cast<const BoolOp*>(node)->values); break;
    case NodeKind::NamedExpr: {
      auto* n = static_cast<const NamedExpr*>(node);
      add(out, n->target);
      add(out, n->value);
      break;
    }
    case NodeKind::BinOp: {
      auto* n = static_cast<const BinOp*>(node);
      add(out, n->left);
      add(out, n->right);
      break;
    }
    case NodeKind::UnaryOp: add(out, static_cast<const UnaryOp*>(node)->operand); break;
    case NodeKind::Lambda: {
      auto* n = static_cast<const Lambda*>(node);
      add_arguments(out, n->args);
      add(out, n->body);
      break;
    }
    case NodeKind::IfExp: {
      // Source order: body, test, orelse.
      auto* n = static_cast<const IfExp*>(node);
      add(out, n->body);
      add(out, n->test);
      add(out, n->orelse);
      break;
    }
    // Keys and values run in parallel, so `keys` needs an entry for each value. Python's ast marks
    // a `**mapping` entry with a null key; such a key is skipped and its value still appended.
    case NodeKind::Dict: {
      auto* n = static_cast<const Dict*>(node);
      for (std::size_t i = 0; i < n->values.size(); ++i) {
        add(out, n->keys[i]);
        add(out, n->values[i]);
      }
      break;
    }
    case NodeKind::Set: add_all(out, static_cast<const Set*>(node)->elts); break;
    case NodeKind::ListComp:
    case NodeKind::SetComp:
    case NodeKind::GeneratorExp: {
      auto* n = static_cast<const Comp*>(node);
      add(out, n->elt);
      add_all(out, n->generators);
      break;
    }
    case NodeKind::DictComp: {
      auto* n = static_cast<const DictComp*>(node);
      add(out, n->key);
      add(out, n->value);
      add_all(out, n->generators);
      break;
    }
    // Yield and YieldFrom are read through the Await struct. A bare `yield` has no value and adds
    // nothing.
    case NodeKind::Await:
    case NodeKind::Yield:
    case NodeKind::YieldFrom: add(out, static_cast<const Await*>(node)->value); break;
    case NodeKind::Compare: {
      auto* n = static_cast<const Compare*>(node);
      add(out, n->left);
      add_all(out, n->comparators);
      break;
    }
    case NodeKind::Call: {
      // Positional and keyword arguments interleave in the source; keep source order.
      auto* n = static_cast<const Call*>(node);
      add(out, n->func);
      // Merges two lists that are each in source order. For f(a, k=1, *b) the arguments are a and
      // *b and the keyword is k: a starts before k and goes first, k starts before *b and goes
      // next, and *b follows once the keywords are used up.
      std::size_t i = 0, k = 0;
      while (i < n->args.size() || k < n->keywords.size()) {
        // The order of the tests keeps both indexes in range. When the keywords are used up, the
        // loop condition guarantees an argument is left; when the arguments are used up, the
        // second test fails before reading one and the keyword branch runs.
        if (k >= n->keywords.size() ||
            (i < n->args.size() && n->args[i]->start < n->keywords[k]->start)) {
          add(out, n->args[i++]);
        } else {
          add(out, n->keywords[k++]);
        }
      }
      break;
    }
    case NodeKind::FormattedValue: {
      auto* n = static_cast<const FormattedValue*>(node);
      add(out, n->value);
      add(out, n->format_spec);
      break;
    }
    case NodeKind::JoinedStr: add_all(out, static_cast<const JoinedStr*>(node)->values); break;
    case NodeKind::Constant:
    case NodeKind::Name: break;
    case NodeKind::Attribute: add(out, static_cast<const Attribute*>(node)->value); break;
    case NodeKind::Subscript: {
      auto* n = static_cast<const Subscript*>(node);
      add(out, n->value);
      add(out, n->slice);
      break;
    }
    case NodeKind::Starred: add(out, static_cast<const Starred*>(node)->value); break;
    case NodeKind::List:
    case NodeKind::Tuple: add_all(out, static_cast<const Sequence*>(node)->elts); break;
    case NodeKind::Slice: {
      auto* n = static_cast<const Slice*>(node);
      add(out, n->lower);
      add(out, n->upper);
      add(out, n->step);
      break;
    }
    case NodeKind::MatchValue: add(out, static_cast<const MatchValue*>(node)->value); break;
    case NodeKind::MatchSingleton:
    case NodeKind::MatchStar: break;
    case NodeKind::MatchSequence:
      add_all(out, static_cast<const MatchSequence*>(node)->patterns);
      break;
    // A key that has no pattern at its index is appended alone.
    case NodeKind::MatchMapping: {
      auto* n = static_cast<const MatchMapping*>(node);
      for (std::size_t i = 0; i < n->keys.size(); ++i) {
        add(out, n->keys[i]);
        if (i < n->patterns.size()) add(out, n->patterns[i]);
      }
      break;
    }
    case NodeKind::MatchClass: {
      auto* n = static_cast<const MatchClass*>(node);
      add(out, n->cls);
      add_all(out, n->patterns);
      add_all(out, n->kwd_patterns);
      break;
    }
    // The pattern is null for a plain capture such as `case x`, which then has no children.
    case NodeKind::MatchAs: add(out, static_cast<const MatchAs*>(node)->pattern); break;
    case NodeKind::MatchOr: add_all(out, static_cast<const MatchOr*>(node)->patterns); break;
    case NodeKind::Comprehension: {
      auto* n = static_cast<const Comprehension*>(node);
      add(out, n->target);
      add(out, n->iter);
      add_all(out, n->ifs);
      break;
    }
    case NodeKind::ExceptHandler: {
      auto* n = static_cast<const ExceptHandler*>(node);
      add(out, n->type);
      add_all(out, n->body);
      break;
    }
    case NodeKind::Arguments: {
      // Source order: positional parameters with their defaults, *args, keyword-only
      // parameters with theirs, **kwargs.
      auto* n = static_cast<const Arguments*>(node);
      std::size_t positional = n->posonlyargs.size() + n->args.size();
      // Defaults belong to the last positional parameters. For `def f(a, /, b, c=1)` there are 3
      // parameters and 1 default, so `first_default` is 2 and c at index 2 takes defaults[0].
      // There must be no more defaults than parameters, or this unsigned subtraction wraps.
      std::size_t first_default = positional - n->defaults.size();
      // Runs on through both loops, as the defaults are counted over positional-only and ordinary
      // parameters together.
      std::size_t index = 0;
      for (const Arg* a : n->posonlyargs) {
        add(out, a);
        if (index >= first_default) add(out, n->defaults[index - first_default]);
        ++index;
      }
      for (const Arg* a : n->args) {
        add(out, a);
        if (index >= first_default) add(out, n->defaults[index - first_default]);
        ++index;
      }
      add(out, n->vararg);
      for (std::size_t i = 0; i < n->kwonlyargs.size(); ++i) {
        add(out, n->kwonlyargs[i]);
        // Keyword-only defaults are matched by index, not from the end, because a required
        // parameter may follow one with a default. A null entry is skipped.
        if (i < n->kw_defaults.size()) add(out, n->kw_defaults[i]);
      }
      add(out, n->kwarg);
      break;
    }
    case NodeKind::Arg: add(out, static_cast<const Arg*>(node)->annotation); break;
    case NodeKind::Keyword: add(out, static_cast<const Keyword*>(node)->value); break;
    case NodeKind::Alias: break;
    case NodeKind::WithItem: {
      auto* n = static_cast<const WithItem*>(node);
      add(out, n->context_expr);
      add(out, n->optional_vars);
      break;
    }
    case NodeKind::MatchCase: {
      auto* n = static_cast<const MatchCase*>(node);
      add(out, n->pattern);
      add(out, n->guard);
      add_all(out, n->body);
      break;
    }
    // The three kinds share the TypeParam struct; a missing bound adds nothing.
    case NodeKind::TypeVar:
    case NodeKind::ParamSpec:
    case NodeKind::TypeVarTuple: add(out, static_cast<const TypeParam*>(node)->bound); break;
  }
}

// These members are defined here because destroying the owned arena needs the complete Arena type,
// which the include above provides.
SyntaxTree::SyntaxTree() = default;
// Takes over the arena. `root` and the nodes under it should live in that arena, as nothing else
// here keeps them alive.
SyntaxTree::SyntaxTree(std::unique_ptr<Arena> arena, const Node* root)
    : arena_(std::move(arena)), root_(root) {}
// Moving hands over the arena without relocating its chunks, so node pointers taken earlier stay
// valid and now depend on the new owner.
SyntaxTree::SyntaxTree(SyntaxTree&&) noexcept = default;
// The arena held before is freed, so pointers into the replaced tree become invalid.
SyntaxTree& SyntaxTree::operator=(SyntaxTree&&) noexcept = default;
SyntaxTree::~SyntaxTree() = default;

// Null when the root is of another kind, such as Expression; expression() is the counterpart for
// that root.
const Module* SyntaxTree::module() const { return node_as<Module>(root_); }

const Expr* SyntaxTree::expression() const {
  const Expression* e = node_as<Expression>(root_);
  return e != nullptr ? e->body : nullptr;
}

// Counts whole chunks, unused tails included, so it is the memory held rather than the bytes the
// nodes fill. A tree without an arena reports 0.
std::size_t SyntaxTree::memory_used() const { return arena_ ? arena_->reserved() : 0; }

}  // namespace vesk::python
