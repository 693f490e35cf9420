#include "python/implicit_calls.hpp"

#include <algorithm>
#include <array>

namespace vesk::python::implicit {

namespace {

using W = Whose;
constexpr Lookup kAttribute = Lookup::Attribute;

// Each list in the order Python looks the methods up.
constexpr Method kTruth[] = {{"__bool__"}, {"__len__"}};
constexpr Method kLength[] = {{"__len__"}};
// `__iter__`, the iterator's `__next__`, else the old protocol's `__getitem__`.
constexpr Method kIteration[] = {{"__iter__"}, {"__next__", W::Iterator}, {"__getitem__"}};
constexpr Method kAsyncIteration[] = {{"__aiter__"}, {"__anext__", W::Iterator}};
constexpr Method kAdvance[] = {{"__next__"}};
constexpr Method kReversal[] = {{"__reversed__"}, {"__len__"}, {"__getitem__"}};
// `__contains__`, else an iteration comparing each element with the value looked for.
constexpr Method kMembership[] = {{"__contains__"}, {"__iter__"},      {"__next__", W::Iterator},
                                  {"__getitem__"},  {"__eq__", W::Elements}, {"__eq__", W::Other}};
// A comparison tries the left operand's method, then the right one's reflected; a container of
// Python's own compares what it holds.
constexpr Method kEqual[] = {{"__eq__"}, {"__eq__", W::Other}, {"__eq__", W::Held},
                             {"__eq__", W::OtherHeld}};
constexpr Method kNotEqual[] = {{"__ne__"},          {"__ne__", W::Other},     {"__eq__"},
                                {"__eq__", W::Other}, {"__eq__", W::Held},      {"__ne__", W::Held},
                                {"__eq__", W::OtherHeld}, {"__ne__", W::OtherHeld}};
constexpr Method kLess[] = {{"__lt__"}, {"__gt__", W::Other}, {"__eq__", W::Held}, {"__lt__", W::Held},
                            {"__eq__", W::OtherHeld}, {"__gt__", W::OtherHeld}};
constexpr Method kLessEqual[] = {{"__le__"},           {"__ge__", W::Other},
                                 {"__eq__", W::Held},  {"__le__", W::Held},
                                 {"__eq__", W::OtherHeld}, {"__ge__", W::OtherHeld}};
constexpr Method kGreater[] = {{"__gt__"},           {"__lt__", W::Other},
                               {"__eq__", W::Held},  {"__gt__", W::Held},
                               {"__eq__", W::OtherHeld}, {"__lt__", W::OtherHeld}};
constexpr Method kGreaterEqual[] = {{"__ge__"},           {"__le__", W::Other},
                                    {"__eq__", W::Held},  {"__ge__", W::Held},
                                    {"__eq__", W::OtherHeld}, {"__le__", W::OtherHeld}};
// `sorted` and `list.sort` order by `<`, `min` by `<` and `max` by `>`, each trying the
// reflected method; what is held by what they order is compared as a comparison does.
constexpr Method kSorting[] = {{"__iter__"},             {"__next__", W::Iterator},
                               {"__getitem__"},          {"__lt__", W::Elements},
                               {"__gt__", W::Elements},  {"__eq__", W::Elements}};
constexpr Method kSummation[] = {{"__iter__"},            {"__next__", W::Iterator},
                                 {"__getitem__"},         {"__add__", W::Elements},
                                 {"__radd__", W::Elements}};
// A set's or a dict's key: its hash, and its equality with a key of the same hash.
constexpr Method kHashing[] = {{"__hash__"}, {"__eq__"}, {"__hash__", W::Held}, {"__eq__", W::Held}};
// `keys` as an attribute, then each key's `__getitem__` (`dict_merge`), each key hashed into
// the new mapping.
constexpr Method kMapping[] = {{"keys", W::Operand, kAttribute}, {"__getitem__"},
                               {"__hash__", W::Elements}, {"__eq__", W::Elements}};
// An attribute: the class's `__getattribute__`, the attribute itself (a property, a method, a
// descriptor, whose class's `__get__` runs), else `__getattr__`; stored or deleted, the class's
// `__setattr__` or `__delattr__` and a descriptor's `__set__` or `__delete__`
// (`PyObject_GenericGetAttr`, `_PyObject_GenericSetAttrWithDict`).
constexpr Method kAttributeRead[] = {{"__getattribute__"}, {""}, {"__get__", W::Anyone},
                                     {"__getattr__"}};
constexpr Method kAttributeStore[] = {{"__setattr__"}, {""}, {"__set__", W::Anyone}};
constexpr Method kAttributeDelete[] = {{"__delattr__"}, {""}, {"__delete__", W::Anyone}};
// Of those, the operand's own, which run for an attribute of any name.
constexpr std::array<std::string_view, 4> kAttributeHooks = {"__getattribute__", "__getattr__",
                                                             "__setattr__", "__delattr__"};
// An item: the owner's method, and the key's hash, equality or index as the owner needs them.
constexpr Method kItemRead[] = {{"__getitem__"}, {"__class_getitem__"}, {"__missing__"},
                                {"__hash__", W::Other}, {"__eq__", W::Other}, {"__index__", W::Other}};
constexpr Method kItemStore[] = {{"__setitem__"}, {"__hash__", W::Other}, {"__eq__", W::Other},
                                 {"__index__", W::Other}};
constexpr Method kItemDelete[] = {{"__delitem__"}, {"__hash__", W::Other}, {"__eq__", W::Other},
                                  {"__index__", W::Other}};
// `object.__format__` converts with `str`, and `object.__str__` with `repr`; a container of
// Python's own shows what it holds by `repr`.
constexpr Method kFormatting[] = {{"__format__"}, {"__str__"}, {"__repr__"}, {"__repr__", W::Held}};
constexpr Method kText[] = {{"__str__"}, {"__repr__"}, {"__repr__", W::Held}, {"__str__", W::Held}};
constexpr Method kRepresentation[] = {{"__repr__"}, {"__repr__", W::Held}};
constexpr Method kNumber[] = {{"__int__"},   {"__float__"}, {"__complex__"}, {"__index__"},
                              {"__trunc__"}, {"__abs__"},   {"__round__"}};
constexpr Method kIndex[] = {{"__index__"}};
// The type test reads the value's `__class__` where its type is none of the class's, and asks
// the class's own type.
constexpr Method kTypeTest[] = {{"__class__", W::Operand, kAttribute}, {"__instancecheck__", W::Other}};
constexpr Method kContext[] = {{"__enter__"}, {"__exit__"}};
constexpr Method kAsyncContext[] = {{"__aenter__"}, {"__aexit__"}};
constexpr Method kAwait[] = {{"__await__"}};
// What a case may run: a value's equality, a sequence's length and items, a mapping's `get`, a
// class's type test; and the attributes it names, which the cases' syntax holds.
constexpr Method kPattern[] = {{"__eq__"},  {"__eq__", W::Other}, {"__len__"},
                               {"__getitem__"}, {"__iter__"}, {"__next__", W::Iterator},
                               {"get", W::Operand, kAttribute}, {"__instancecheck__", W::Other},
                               {"__class__", W::Operand, kAttribute}, {"__match_args__", W::Other, kAttribute}};

struct OperatorMethods {
  std::array<Method, 2> forward;   // the left operand's, then the right one's reflected
  std::array<Method, 3> in_place;  // the target's in-place method, then the two above
};

constexpr OperatorMethods operator_methods(std::string_view left, std::string_view right,
                                           std::string_view in_place) {
  return {{Method{left}, Method{right, W::Other}},
          {Method{in_place}, Method{left}, Method{right, W::Other}}};
}

// By `Operator`, in its declared order.
constexpr std::array<OperatorMethods, 13> kOperators = {
    operator_methods("__add__", "__radd__", "__iadd__"),
    operator_methods("__sub__", "__rsub__", "__isub__"),
    operator_methods("__mul__", "__rmul__", "__imul__"),
    operator_methods("__matmul__", "__rmatmul__", "__imatmul__"),
    operator_methods("__truediv__", "__rtruediv__", "__itruediv__"),
    operator_methods("__mod__", "__rmod__", "__imod__"),
    operator_methods("__pow__", "__rpow__", "__ipow__"),
    operator_methods("__lshift__", "__rlshift__", "__ilshift__"),
    operator_methods("__rshift__", "__rrshift__", "__irshift__"),
    operator_methods("__or__", "__ror__", "__ior__"),
    operator_methods("__xor__", "__rxor__", "__ixor__"),
    operator_methods("__and__", "__rand__", "__iand__"),
    operator_methods("__floordiv__", "__rfloordiv__", "__ifloordiv__"),
};
static_assert(static_cast<std::size_t>(Operator::FloorDiv) + 1 == kOperators.size());

// By `UnaryOperator`: `~`, `not` (a truth), `+`, `-`.
constexpr std::array<Method, 4> kUnary = {Method{"__invert__"}, Method{"__bool__"}, Method{"__pos__"},
                                          Method{"__neg__"}};
static_assert(static_cast<std::size_t>(UnaryOperator::USub) + 1 == kUnary.size());

// Every special method of the constructs above but those of a type test and a pattern, of the
// value and of what it holds, and the array protocol's: what a numeric library may run.
const std::vector<Method>& numeric_methods();

std::span<const Method> comparison(CmpOperator op) {
  switch (op) {
    case CmpOperator::Eq: return kEqual;
    case CmpOperator::NotEq: return kNotEqual;
    case CmpOperator::Lt: return kLess;
    case CmpOperator::LtE: return kLessEqual;
    case CmpOperator::Gt: return kGreater;
    case CmpOperator::GtE: return kGreaterEqual;
    case CmpOperator::In:
    case CmpOperator::NotIn: return kMembership;
    case CmpOperator::Is:
    case CmpOperator::IsNot: break;
  }
  return {};
}

// Every list, for `runs_implicitly`.
constexpr std::span<const Method> kAll[] = {
    kTruth,       kLength,        kIteration,      kAsyncIteration, kAdvance,     kReversal,
    kMembership,  kNotEqual,      kLess,           kLessEqual,      kGreater,     kGreaterEqual,
    kSorting,     kSummation,     kHashing,        kMapping,        kAttributeRead,
    kAttributeStore, kAttributeDelete, kItemRead,  kItemStore,      kItemDelete,  kFormatting,
    kText,        kNumber,        kTypeTest,       kContext,        kAsyncContext, kAwait,
    kPattern};

void add(std::vector<Use>& out, Construct construct, const Expr* operand, const Expr* other = nullptr,
         std::uint8_t op = 0) {
  out.push_back(Use{construct, operand, other, op, {}, false, false});
}

bool is_name(const Expr* e, std::string_view id) {
  const auto* name = node_as<Name>(e);
  return name != nullptr && name->id == id;
}

// Whether evaluating the expression runs nothing that could rebind a name: a constant or a name.
bool inert(const Expr& e) { return e.kind == NodeKind::Constant || e.kind == NodeKind::Name; }

// `x in [a, b]`, `x in (a, b)`, `x in {a, b}`: Python's own container compares each element
// with `x` in turn, an element that is `x` itself (the same name, nothing between that could
// rebind it) by identity alone (`PyObject_RichCompareBool`). A list or tuple stops at the first
// equal element; a set compares only elements of `x`'s hash, after hashing `x`.
void membership_in_display(const Expr& value, const NodeList<Expr>& elements, bool set,
                           std::vector<Use>& out) {
  const auto* looked_for = node_as<Name>(&value);
  bool before_inert = true;
  if (set) add(out, Construct::Hashing, &value);
  for (const Expr* element : elements) {
    if (const auto* starred = node_as<Starred>(element)) {
      // What the splat gives is compared with `x` as any element is.
      add(out, Construct::Membership, starred->value, &value);
      before_inert = false;
      continue;
    }
    if (looked_for != nullptr && before_inert && is_name(element, looked_for->id)) {
      if (set) continue;
      return;  // found by identity: the rest is never compared
    }
    add(out, Construct::Equality, element, &value, static_cast<std::uint8_t>(CmpOperator::Eq));
    before_inert = before_inert && inert(*element);
  }
}

void comparison_uses(const Compare& compare, std::vector<Use>& out) {
  const Expr* left = compare.left;
  for (std::size_t i = 0; i < compare.ops.size() && i < compare.comparators.size(); ++i) {
    const CmpOperator op = compare.ops[i];
    const Expr* right = compare.comparators[i];
    if (op == CmpOperator::In || op == CmpOperator::NotIn) {
      if (const auto* display = node_as<Sequence>(right)) {
        membership_in_display(*left, display->elts, false, out);
      } else if (const auto* set = node_as<Set>(right)) {
        membership_in_display(*left, set->elts, true, out);
      } else {
        add(out, Construct::Membership, right, left);
      }
    } else if (op == CmpOperator::Eq || op == CmpOperator::NotEq) {
      add(out, Construct::Equality, left, right, static_cast<std::uint8_t>(op));
    } else if (op != CmpOperator::Is && op != CmpOperator::IsNot) {
      add(out, Construct::Ordering, left, right, static_cast<std::uint8_t>(op));
    }
    left = right;
  }
}

void comprehension_uses(const NodeList<Comprehension>& generators, bool generator_expression,
                        std::vector<Use>& out) {
  for (const Comprehension* clause : generators) {
    const bool first = clause == generators.front();
    if (first && generator_expression) {
      // The first iterable is evaluated, and its iterator made, where the expression is; the
      // iterator is advanced only as the expression's result is iterated.
      add(out, Construct::Iteration, clause->iter);
    } else {
      add(out, clause->is_async ? Construct::AsyncIteration : Construct::Iteration, clause->iter);
      out.back().when_iterated = generator_expression;
    }
    const std::size_t from = out.size();
    unpacking_uses(*clause->target, clause->iter, true, out);
    for (const Expr* test : clause->ifs) add(out, Construct::Truth, test);
    for (std::size_t i = from; i < out.size(); ++i) out[i].when_iterated = generator_expression;
  }
}

}  // namespace

std::span<const Method> methods(const Use& use) {
  switch (use.construct) {
    case Construct::Identity: return {};
    case Construct::Truth: return kTruth;
    case Construct::Length: return kLength;
    case Construct::Iteration: return kIteration;
    case Construct::AsyncIteration: return kAsyncIteration;
    case Construct::Advance: return kAdvance;
    case Construct::Reversal: return kReversal;
    case Construct::Membership: return kMembership;
    case Construct::Equality:
    case Construct::Ordering: return comparison(static_cast<CmpOperator>(use.op));
    case Construct::Sorting: return kSorting;
    case Construct::Summation: return kSummation;
    case Construct::Hashing: return kHashing;
    case Construct::Mapping: return kMapping;
    case Construct::AttributeRead: return kAttributeRead;
    case Construct::AttributeStore: return kAttributeStore;
    case Construct::AttributeDelete: return kAttributeDelete;
    case Construct::ItemRead: return kItemRead;
    case Construct::ItemStore: return kItemStore;
    case Construct::ItemDelete: return kItemDelete;
    case Construct::Formatting: return kFormatting;
    case Construct::Text: return kText;
    case Construct::Representation: return kRepresentation;
    case Construct::Number: return kNumber;
    case Construct::Index: return kIndex;
    case Construct::TypeTest: return kTypeTest;
    case Construct::Context: return kContext;
    case Construct::AsyncContext: return kAsyncContext;
    case Construct::Await: return kAwait;
    case Construct::Operator:
      if (use.op < kOperators.size()) return kOperators[use.op].forward;
      return {};
    case Construct::InPlace:
      if (use.op < kOperators.size()) return kOperators[use.op].in_place;
      return {};
    case Construct::Unary:
      if (use.op == static_cast<std::uint8_t>(UnaryOperator::Not)) return kTruth;
      if (use.op < kUnary.size()) return {&kUnary[use.op], 1};
      return {};
    case Construct::Pattern: return kPattern;
    case Construct::Numeric: return numeric_methods();
  }
  return {};
}

namespace {

const std::vector<Method>& numeric_methods() {
  static const std::vector<Method> kMethods = [] {
    std::vector<Method> out = {{"__array__"}, {"__array_ufunc__"}, {"__array_function__"}};
    const auto take = [&](const Method& m) {
      if (m.name.empty() || m.lookup != Lookup::Class) return;
      for (const Whose whose : {Whose::Operand, Whose::Held}) {
        if (std::none_of(out.begin(), out.end(), [&](const Method& o) {
              return o.name == m.name && o.whose == whose;
            }))
          out.push_back({m.name, whose});
      }
    };
    for (const std::span<const Method> list : kAll) {
      if (list.data() == std::data(kTypeTest) || list.data() == std::data(kPattern) ||
          list.data() == std::data(kAttributeRead) || list.data() == std::data(kAttributeStore) ||
          list.data() == std::data(kAttributeDelete))
        continue;
      for (const Method& m : list) take(m);
    }
    for (const OperatorMethods& o : kOperators) {
      for (const Method& m : o.in_place) take(m);
    }
    for (const Method& m : kUnary) take(m);
    return out;
  }();
  return kMethods;
}

}  // namespace

bool iterates(Construct construct) {
  switch (construct) {
    case Construct::Iteration:
    case Construct::AsyncIteration:
    case Construct::Advance:
    case Construct::Membership:
    case Construct::Sorting:
    case Construct::Summation:
    case Construct::Pattern:
    case Construct::Numeric: return true;
    default: return false;
  }
}

bool runs_implicitly(std::string_view method) {
  const auto named = [&](const Method& m) { return m.name == method; };
  if (std::any_of(std::begin(kAll), std::end(kAll), [&](std::span<const Method> list) {
        return std::any_of(list.begin(), list.end(), named);
      }))
    return true;
  return std::any_of(kOperators.begin(), kOperators.end(),
                     [&](const OperatorMethods& o) {
                       return std::any_of(o.in_place.begin(), o.in_place.end(), named);
                     }) ||
         std::any_of(kUnary.begin(), kUnary.end(), named);
}

void unpacking_uses(const Expr& target, const Expr* value, bool elements, std::vector<Use>& out) {
  const auto* sequence = node_as<Sequence>(&target);
  if (sequence == nullptr) return;
  add(out, Construct::Iteration, value);
  out.back().elements = elements;
  for (const Expr* element : sequence->elts) {
    const Expr* inner = element;
    if (const auto* starred = node_as<Starred>(element)) inner = starred->value;
    unpacking_uses(*inner, nullptr, false, out);
  }
}

void uses_of(const Expr& e, std::vector<Use>& out) {
  switch (e.kind) {
    case NodeKind::BoolOp: {
      // Each operand's truth is taken but the last's, which is the result.
      const auto& values = node_as<BoolOp>(&e)->values;
      for (std::size_t i = 0; i + 1 < values.size(); ++i) add(out, Construct::Truth, values[i]);
      return;
    }
    case NodeKind::UnaryOp: {
      const auto& unary = *node_as<UnaryOp>(&e);
      if (unary.op == UnaryOperator::Not) {
        add(out, Construct::Truth, unary.operand);
      } else {
        add(out, Construct::Unary, unary.operand, nullptr, static_cast<std::uint8_t>(unary.op));
      }
      return;
    }
    case NodeKind::BinOp: {
      const auto& binary = *node_as<BinOp>(&e);
      add(out, Construct::Operator, binary.left, binary.right,
          static_cast<std::uint8_t>(binary.op));
      // `"%s" % h` converts what it is given to text.
      if (binary.op == Operator::Mod && (binary.left->kind == NodeKind::JoinedStr ||
                                         (binary.left->kind == NodeKind::Constant &&
                                          node_as<Constant>(binary.left)->value_kind ==
                                              ConstantKind::Str)))
        add(out, Construct::Text, binary.right);
      return;
    }
    case NodeKind::IfExp: add(out, Construct::Truth, node_as<IfExp>(&e)->test); return;
    case NodeKind::Compare: comparison_uses(*node_as<Compare>(&e), out); return;
    case NodeKind::Dict: {
      const auto& dict = *node_as<Dict>(&e);
      for (std::size_t i = 0; i < dict.keys.size() && i < dict.values.size(); ++i) {
        add(out, dict.keys[i] != nullptr ? Construct::Hashing : Construct::Mapping,
            dict.keys[i] != nullptr ? dict.keys[i] : dict.values[i]);
      }
      return;
    }
    case NodeKind::Set:
      for (const Expr* element : node_as<Set>(&e)->elts) {
        if (element->kind != NodeKind::Starred) add(out, Construct::Hashing, element);
      }
      return;
    case NodeKind::ListComp:
    case NodeKind::SetComp:
    case NodeKind::GeneratorExp: {
      const auto& comp = *node_as<Comp>(&e);
      comprehension_uses(comp.generators, e.kind == NodeKind::GeneratorExp, out);
      if (e.kind == NodeKind::SetComp) add(out, Construct::Hashing, comp.elt);
      return;
    }
    case NodeKind::DictComp: {
      const auto& comp = *node_as<DictComp>(&e);
      comprehension_uses(comp.generators, false, out);
      add(out, Construct::Hashing, comp.key);
      return;
    }
    case NodeKind::Await: add(out, Construct::Await, node_as<Await>(&e)->value); return;
    case NodeKind::YieldFrom: add(out, Construct::Iteration, node_as<Await>(&e)->value); return;
    case NodeKind::Call:
      for (const Keyword* keyword : node_as<Call>(&e)->keywords) {
        if (keyword->arg.empty()) add(out, Construct::Mapping, keyword->value);
      }
      return;
    case NodeKind::FormattedValue: {
      const auto& formatted = *node_as<FormattedValue>(&e);
      add(out,
          formatted.conversion == 's'                                ? Construct::Text
          : formatted.conversion == 'r' || formatted.conversion == 'a' ? Construct::Representation
                                                                      : Construct::Formatting,
          formatted.value);
      return;
    }
    case NodeKind::Attribute: {
      const auto& attribute = *node_as<Attribute>(&e);
      const Construct construct = attribute.ctx == ExprContext::Store ? Construct::AttributeStore
                                  : attribute.ctx == ExprContext::Del ? Construct::AttributeDelete
                                                                      : Construct::AttributeRead;
      add(out, construct, attribute.value);
      out.back().attribute = attribute.attr;
      return;
    }
    case NodeKind::Subscript: {
      const auto& item = *node_as<Subscript>(&e);
      const Construct construct = item.ctx == ExprContext::Store ? Construct::ItemStore
                                  : item.ctx == ExprContext::Del ? Construct::ItemDelete
                                                                 : Construct::ItemRead;
      add(out, construct, item.value, item.slice->kind == NodeKind::Slice ? nullptr : item.slice);
      return;
    }
    case NodeKind::Starred:
      if (node_as<Starred>(&e)->ctx == ExprContext::Load)
        add(out, Construct::Iteration, node_as<Starred>(&e)->value);
      return;
    default: return;
  }
}

void uses_of(const Stmt& s, std::vector<Use>& out) {
  switch (s.kind) {
    case NodeKind::For:
    case NodeKind::AsyncFor: {
      const auto& loop = *node_as<For>(&s);
      add(out, loop.is_async() ? Construct::AsyncIteration : Construct::Iteration, loop.iter);
      unpacking_uses(*loop.target, loop.iter, true, out);
      return;
    }
    case NodeKind::While: add(out, Construct::Truth, node_as<While>(&s)->test); return;
    case NodeKind::If: add(out, Construct::Truth, node_as<If>(&s)->test); return;
    case NodeKind::Assert: add(out, Construct::Truth, node_as<Assert>(&s)->test); return;
    case NodeKind::Assign: {
      const auto& assign = *node_as<Assign>(&s);
      for (const Expr* target : assign.targets) unpacking_uses(*target, assign.value, false, out);
      return;
    }
    case NodeKind::AugAssign: {
      const auto& assign = *node_as<AugAssign>(&s);
      add(out, Construct::InPlace, assign.target, assign.value,
          static_cast<std::uint8_t>(assign.op));
      // The target is read before it is stored.
      if (const auto* attribute = node_as<Attribute>(assign.target)) {
        add(out, Construct::AttributeRead, attribute->value);
        out.back().attribute = attribute->attr;
      } else if (const auto* item = node_as<Subscript>(assign.target)) {
        add(out, Construct::ItemRead, item->value,
            item->slice->kind == NodeKind::Slice ? nullptr : item->slice);
      }
      return;
    }
    case NodeKind::With:
    case NodeKind::AsyncWith:
      for (const WithItem* item : node_as<With>(&s)->items) {
        add(out, s.kind == NodeKind::AsyncWith ? Construct::AsyncContext : Construct::Context,
            item->context_expr);
        // What `__enter__` gives is unpacked into the target.
        if (item->optional_vars != nullptr)
          unpacking_uses(*item->optional_vars, nullptr, false, out);
      }
      return;
    case NodeKind::Match: add(out, Construct::Pattern, node_as<Match>(&s)->subject); return;
    default: return;
  }
}

namespace {

// What a builtin does with its arguments: the first positional one, each, or all but the first
// (what `map` and `filter` go through); the argument itself, or what iterating it gives.
enum class Taken : std::uint8_t { First, Each, Rest };
enum class On : std::uint8_t { Argument, Elements };
struct BuiltinUse {
  Taken taken;
  On on;
  Construct construct;
};
struct Builtin {
  std::string_view name;
  std::array<BuiltinUse, 3> uses;
  std::uint8_t count;
};

constexpr BuiltinUse first(Construct c) { return {Taken::First, On::Argument, c}; }
constexpr BuiltinUse elements(Construct c) { return {Taken::First, On::Elements, c}; }
constexpr BuiltinUse each(Construct c) { return {Taken::Each, On::Argument, c}; }
constexpr BuiltinUse rest(Construct c) { return {Taken::Rest, On::Argument, c}; }

// Sorted by name. `sorted`, `min` and `max` order what they are given (`ordering`).
constexpr std::array<Builtin, 32> kBuiltins = {{
    {"abs", {first(Construct::Number)}, 1},
    {"all", {first(Construct::Iteration), elements(Construct::Truth)}, 2},
    {"any", {first(Construct::Iteration), elements(Construct::Truth)}, 2},
    {"bool", {first(Construct::Truth)}, 1},
    // A mapping's keys, else pairs unpacked into keys and values.
    {"dict", {first(Construct::Mapping), first(Construct::Iteration), elements(Construct::Iteration)}, 3},
    {"enumerate", {first(Construct::Iteration)}, 1},
    {"filter", {rest(Construct::Iteration)}, 1},
    {"float", {first(Construct::Number)}, 1},
    {"format", {first(Construct::Formatting)}, 1},
    {"frozenset", {first(Construct::Iteration), elements(Construct::Hashing)}, 2},
    // Reads the attribute its second argument names (`getattr`).
    {"hasattr", {first(Construct::AttributeRead)}, 1},
    {"hash", {first(Construct::Hashing)}, 1},
    {"int", {first(Construct::Number)}, 1},
    {"isinstance", {first(Construct::TypeTest)}, 1},
    {"iter", {first(Construct::Iteration)}, 1},
    {"len", {first(Construct::Length)}, 1},
    {"list", {first(Construct::Iteration)}, 1},
    {"map", {rest(Construct::Iteration)}, 1},
    {"max", {first(Construct::Sorting)}, 1},
    {"min", {first(Construct::Sorting)}, 1},
    {"next", {first(Construct::Advance)}, 1},
    {"print", {each(Construct::Text)}, 1},
    {"range", {each(Construct::Index)}, 1},
    {"repr", {first(Construct::Representation)}, 1},
    {"reversed", {first(Construct::Reversal)}, 1},
    {"round", {first(Construct::Number)}, 1},
    {"set", {first(Construct::Iteration), elements(Construct::Hashing)}, 2},
    {"sorted", {first(Construct::Sorting)}, 1},
    {"str", {first(Construct::Text)}, 1},
    {"sum", {first(Construct::Summation)}, 1},
    {"tuple", {first(Construct::Iteration)}, 1},
    {"zip", {each(Construct::Iteration)}, 1},
}};

const Builtin* builtin(std::string_view name) {
  const auto at = std::lower_bound(kBuiltins.begin(), kBuiltins.end(), name,
                                   [](const Builtin& b, std::string_view n) { return b.name < n; });
  return at != kBuiltins.end() && at->name == name ? &*at : nullptr;
}

constexpr auto kLessThan = static_cast<std::uint8_t>(CmpOperator::Lt);

// `sorted(h)`, `min(h)`, `max(h)`: what `h` holds is ordered; `min(a, b)` orders what it is
// given; with a `key`, what the key gives, which may be anything.
void ordering_uses(const std::vector<const Expr*>& given, bool keyed, std::vector<Use>& out) {
  if (given.size() == 1 && given.front() != nullptr && !keyed) {
    add(out, Construct::Sorting, given.front());
    return;
  }
  if (given.size() == 1) {
    add(out, Construct::Iteration, given.front());
    add(out, Construct::Ordering, nullptr, nullptr, kLessThan);
    return;
  }
  for (std::size_t i = 0; i < given.size(); ++i) {
    for (std::size_t j = i + 1; j < given.size(); ++j)
      add(out, Construct::Ordering, keyed ? nullptr : given[i], keyed ? nullptr : given[j], kLessThan);
  }
}

}  // namespace

bool list_method_reads(std::string_view method) {
  static constexpr std::array<std::string_view, 9> kReading = {
      "__contains__", "__getitem__", "__iter__", "__len__", "__repr__",
      "__reversed__", "copy",        "count",    "index"};
  return std::find(kReading.begin(), kReading.end(), method) != kReading.end();
}

std::span<const std::string_view> attribute_hooks() { return kAttributeHooks; }

bool dict_method_reads(std::string_view method) {
  static constexpr std::array<std::string_view, 9> kReading = {
      "__contains__", "__getitem__", "__iter__", "__len__", "copy",
      "get",          "items",       "keys",     "values"};
  return std::find(kReading.begin(), kReading.end(), method) != kReading.end();
}

bool dict_method_takes_out(std::string_view method) {
  return method == "pop" || method == "popitem" || method == "clear" || method == "__delitem__";
}

bool is_reading_builtin(std::string_view name) {
  // `next` advances what it is given; `map` and `filter` call what they are given.
  return name != "map" && name != "filter" && name != "next" && builtin(name) != nullptr;
}

void builtin_uses(std::string_view name, const Call& call, std::vector<Use>& out) {
  const Builtin* found = builtin(name);
  if (found == nullptr) return;
  // What a splat gives is taken as an argument the syntax does not give (its iteration is the
  // splat's own).
  std::vector<const Expr*> given;
  for (const Expr* argument : call.args)
    given.push_back(argument->kind == NodeKind::Starred ? nullptr : argument);
  if (found->uses[0].construct == Construct::Sorting) {
    const bool keyed = std::any_of(call.keywords.begin(), call.keywords.end(),
                                   [](const Keyword* k) { return k->arg == "key"; });
    if (!given.empty()) ordering_uses(given, keyed, out);
    return;
  }
  for (std::size_t u = 0; u < found->count; ++u) {
    const BuiltinUse& taken = found->uses[u];
    const auto take = [&](const Expr* argument) {
      add(out, taken.construct, argument);
      out.back().elements = taken.on == On::Elements;
      if (taken.construct == Construct::AttributeRead && call.args.size() > 1) {
        if (const auto* attribute = node_as<Constant>(call.args[1]);
            attribute != nullptr && attribute->value_kind == ConstantKind::Str)
          out.back().attribute = attribute->text;
      }
    };
    switch (taken.taken) {
      case Taken::First:
        if (!given.empty()) take(given.front());
        break;
      case Taken::Each:
        for (const Expr* argument : given) take(argument);
        break;
      case Taken::Rest:
        for (std::size_t i = 1; i < given.size(); ++i) take(given[i]);
        break;
    }
  }
}

}  // namespace vesk::python::implicit
