#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The syntax tree of Python 3.12 source, shaped like CPython's `ast` module: the same node kinds
// and fields. Every node carries the byte range [start, end) of its source text. Nodes live in
// the tree's arena and are read-only once parsing is done.
namespace vesk::python {

enum class NodeKind : std::uint8_t {
  // Roots.
  Module,
  Expression,
  // Statements.
  FunctionDef,
  AsyncFunctionDef,
  ClassDef,
  Return,
  Delete,
  Assign,
  TypeAlias,
  AugAssign,
  AnnAssign,
  For,
  AsyncFor,
  While,
  If,
  With,
  AsyncWith,
  Match,
  Raise,
  Try,
  TryStar,
  Assert,
  Import,
  ImportFrom,
  Global,
  Nonlocal,
  Expr,
  Pass,
  Break,
  Continue,
  // Expressions.
  BoolOp,
  NamedExpr,
  BinOp,
  UnaryOp,
  Lambda,
  IfExp,
  Dict,
  Set,
  ListComp,
  SetComp,
  DictComp,
  GeneratorExp,
  Await,
  Yield,
  YieldFrom,
  Compare,
  Call,
  FormattedValue,
  JoinedStr,
  Constant,
  Attribute,
  Subscript,
  Starred,
  Name,
  List,
  Tuple,
  Slice,
  // Patterns.
  MatchValue,
  MatchSingleton,
  MatchSequence,
  MatchMapping,
  MatchClass,
  MatchStar,
  MatchAs,
  MatchOr,
  // Other nodes.
  Comprehension,
  ExceptHandler,
  Arguments,
  Arg,
  Keyword,
  Alias,
  WithItem,
  MatchCase,
  TypeVar,
  ParamSpec,
  TypeVarTuple,
};

inline constexpr int kNodeKindCount = static_cast<int>(NodeKind::TypeVarTuple) + 1;

// CPython's class name of the kind ("FunctionDef", "Name", "MatchAs", "comprehension", ...).
std::string_view node_kind_name(NodeKind kind);

inline bool is_statement(NodeKind k) {
  return k >= NodeKind::FunctionDef && k <= NodeKind::Continue;
}
inline bool is_expression(NodeKind k) { return k >= NodeKind::BoolOp && k <= NodeKind::Slice; }

// Node types put their one-byte and four-byte fields first, into the four bytes that follow
// this header before the first pointer.
struct Node {
  NodeKind kind;
  std::uint32_t start;  // byte offset of the first byte
  std::uint32_t end;    // byte offset just after the last byte
};

// A read-only array in the arena.
template <typename T>
class Array {
 public:
  Array() = default;
  Array(const T* data, std::uint32_t size) : data_(data), size_(size) {}
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  const T& front() const { return data_[0]; }
  const T& back() const { return data_[size_ - 1]; }

 private:
  const T* data_ = nullptr;
  std::uint32_t size_ = 0;
};

template <typename T>
using NodeList = Array<T*>;

// An identifier, NFKC-normalized as CPython does; empty means absent where a field is optional.
using Identifier = std::string_view;

struct Stmt : Node {};
struct Expr : Node {};
struct Pattern : Node {};

enum class ExprContext : std::uint8_t { Load, Store, Del };
enum class BoolOperator : std::uint8_t { And, Or };
enum class Operator : std::uint8_t {
  Add,
  Sub,
  Mult,
  MatMult,
  Div,
  Mod,
  Pow,
  LShift,
  RShift,
  BitOr,
  BitXor,
  BitAnd,
  FloorDiv,
};
enum class UnaryOperator : std::uint8_t { Invert, Not, UAdd, USub };
enum class CmpOperator : std::uint8_t { Eq, NotEq, Lt, LtE, Gt, GtE, Is, IsNot, In, NotIn };

std::string_view operator_name(Operator op);       // "Add", ...
std::string_view operator_name(UnaryOperator op);  // "USub", ...
std::string_view operator_name(CmpOperator op);    // "NotEq", ...
std::string_view operator_name(BoolOperator op);   // "And", "Or"
std::string_view operator_name(ExprContext ctx);   // "Load", "Store", "Del"

struct Comprehension;
struct ExceptHandler;
struct Arguments;
struct Arg;
struct Keyword;
struct Alias;
struct WithItem;
struct MatchCase;
struct TypeParam;

// ---- roots ----

struct Module : Node {
  NodeList<Stmt> body;
};

struct Expression : Node {
  Expr* body;
};

// ---- statements ----

// FunctionDef and AsyncFunctionDef.
struct FunctionDef : Stmt {
  Identifier name;
  Arguments* args;
  NodeList<Stmt> body;
  NodeList<Expr> decorator_list;
  Expr* returns;  // optional
  NodeList<TypeParam> type_params;
  bool is_async() const { return kind == NodeKind::AsyncFunctionDef; }
};

struct ClassDef : Stmt {
  Identifier name;
  NodeList<Expr> bases;
  NodeList<Keyword> keywords;
  NodeList<Stmt> body;
  NodeList<Expr> decorator_list;
  NodeList<TypeParam> type_params;
};

struct Return : Stmt {
  Expr* value;  // optional
};

struct Delete : Stmt {
  NodeList<Expr> targets;
};

struct Assign : Stmt {
  NodeList<Expr> targets;
  Expr* value;
};

struct TypeAlias : Stmt {
  Expr* name;  // a Name in Store context
  NodeList<TypeParam> type_params;
  Expr* value;
};

struct AugAssign : Stmt {
  Operator op;
  Expr* target;
  Expr* value;
};

struct AnnAssign : Stmt {
  bool simple;  // a plain name, not parenthesized
  Expr* target;
  Expr* annotation;
  Expr* value;  // optional
};

// For and AsyncFor.
struct For : Stmt {
  Expr* target;
  Expr* iter;
  NodeList<Stmt> body;
  NodeList<Stmt> orelse;
  bool is_async() const { return kind == NodeKind::AsyncFor; }
};

struct While : Stmt {
  Expr* test;
  NodeList<Stmt> body;
  NodeList<Stmt> orelse;
};

struct If : Stmt {
  Expr* test;
  NodeList<Stmt> body;
  NodeList<Stmt> orelse;  // an elif is an If alone in here
};

// With and AsyncWith.
struct With : Stmt {
  NodeList<WithItem> items;
  NodeList<Stmt> body;
  bool is_async() const { return kind == NodeKind::AsyncWith; }
};

struct Match : Stmt {
  Expr* subject;
  NodeList<MatchCase> cases;
};

struct Raise : Stmt {
  Expr* exc;    // optional
  Expr* cause;  // optional
};

// Try and TryStar.
struct Try : Stmt {
  NodeList<Stmt> body;
  NodeList<ExceptHandler> handlers;
  NodeList<Stmt> orelse;
  NodeList<Stmt> finalbody;
  bool is_star() const { return kind == NodeKind::TryStar; }
};

struct Assert : Stmt {
  Expr* test;
  Expr* msg;  // optional
};

struct Import : Stmt {
  NodeList<Alias> names;
};

struct ImportFrom : Stmt {
  std::uint32_t level;
  Identifier module;  // empty for "from . import x"
  NodeList<Alias> names;
};

// Global and Nonlocal.
struct Global : Stmt {
  Array<Identifier> names;
};

struct ExprStmt : Stmt {
  Expr* value;
};

// Pass, Break and Continue have no fields.
struct SimpleStmt : Stmt {};

// ---- expressions ----

struct BoolOp : Expr {
  BoolOperator op;
  NodeList<Expr> values;
};

struct NamedExpr : Expr {
  Expr* target;
  Expr* value;
};

struct BinOp : Expr {
  Operator op;
  Expr* left;
  Expr* right;
};

struct UnaryOp : Expr {
  UnaryOperator op;
  Expr* operand;
};

struct Lambda : Expr {
  Arguments* args;
  Expr* body;
};

struct IfExp : Expr {
  Expr* test;
  Expr* body;
  Expr* orelse;
};

struct Dict : Expr {
  NodeList<Expr> keys;  // null for a "**" entry
  NodeList<Expr> values;
};

struct Set : Expr {
  NodeList<Expr> elts;
};

// ListComp, SetComp and GeneratorExp.
struct Comp : Expr {
  Expr* elt;
  NodeList<Comprehension> generators;
};

struct DictComp : Expr {
  Expr* key;
  Expr* value;
  NodeList<Comprehension> generators;
};

// Await, Yield (value optional) and YieldFrom.
struct Await : Expr {
  Expr* value;
};

struct Compare : Expr {
  Expr* left;
  Array<CmpOperator> ops;
  NodeList<Expr> comparators;
};

struct Call : Expr {
  Expr* func;
  NodeList<Expr> args;
  NodeList<Keyword> keywords;
};

struct FormattedValue : Expr {
  int conversion;  // -1, or 's', 'r', 'a'
  Expr* value;
  Expr* format_spec;  // optional JoinedStr
};

struct JoinedStr : Expr {
  NodeList<Expr> values;
};

enum class ConstantKind : std::uint8_t {
  None,
  True,
  False,
  Ellipsis,
  Int,
  Float,
  Complex,
  Str,
  Bytes
};

struct Constant : Expr {
  ConstantKind value_kind;
  bool u_prefix;  // CPython's kind='u'
  bool big_int;   // an Int beyond 64 bits: `text` holds the literal as written
  union {
    std::uint64_t int_value;  // Int (not big)
    double float_value;       // Float; the imaginary part of a Complex
  };
  // Str: the decoded value as UTF-8 (a lone surrogate from an escape as its three-byte form);
  // Bytes: the decoded bytes; a big Int: its literal.
  std::string_view text;
};

// The decimal digits of an Int constant, however large.
std::string constant_int_decimal(const Constant& c);

// The value of a Str or Bytes constant as text, always well-formed UTF-8, for everything that
// reads or shows it as text: a lone surrogate of a str, one character that no UTF-8 reader
// takes, becomes one U+FFFD; the ill-formed sequences of a bytes value become U+FFFD as
// util::lossy_utf8 replaces them. `text` itself when it is well-formed, else `storage` filled.
std::string_view constant_text(const Constant& c, std::string& storage);

// The value of an Int constant that fits a signed 64-bit integer; none for anything else, a
// negated constant included (True and False are constants of their own kinds, not Int).
std::optional<std::int64_t> int_constant_value(const Expr& expression);
// The same under any number of unary minus signs (a unary plus is not taken), the sign applied.
std::optional<std::int64_t> signed_int_constant_value(const Expr& expression);
// The value of a Float constant under any number of unary minus signs, the sign applied.
std::optional<double> signed_float_constant_value(const Expr& expression);
// A literal number as a call record keeps it (`frontend::names::LiteralValue`): a constant with
// at most one unary minus before it, the sign applied; an Int whose signed value fits 64 bits,
// the one magnitude beyond the positive range negated included.
std::optional<std::int64_t> literal_int_value(const Expr& expression);
std::optional<double> literal_float_value(const Expr& expression);
// The operand of a unary plus or minus; null for any other expression.
const Expr* sign_operand(const Expr& expression);
// An Int or Float constant under any number of unary plus and minus signs.
bool is_signed_number(const Expr& expression);

// The first positional parameter of a parameter list, a positional-only one first; null when it
// has none.
const Arg* first_positional(const Arguments& parameters);

struct Attribute : Expr {
  ExprContext ctx;
  Expr* value;
  Identifier attr;
};

struct Subscript : Expr {
  ExprContext ctx;
  Expr* value;
  Expr* slice;
};

struct Starred : Expr {
  ExprContext ctx;
  Expr* value;
};

struct Name : Expr {
  ExprContext ctx;
  Identifier id;
};

// List and Tuple.
struct Sequence : Expr {
  ExprContext ctx;
  NodeList<Expr> elts;
};

struct Slice : Expr {
  Expr* lower;  // optional
  Expr* upper;  // optional
  Expr* step;   // optional
};

// ---- patterns ----

struct MatchValue : Pattern {
  Expr* value;
};

struct MatchSingleton : Pattern {
  ConstantKind value;  // None, True or False
};

struct MatchSequence : Pattern {
  NodeList<Pattern> patterns;
};

struct MatchMapping : Pattern {
  NodeList<Expr> keys;
  NodeList<Pattern> patterns;
  Identifier rest;  // optional
};

struct MatchClass : Pattern {
  Expr* cls;
  NodeList<Pattern> patterns;
  Array<Identifier> kwd_attrs;
  NodeList<Pattern> kwd_patterns;
};

struct MatchStar : Pattern {
  Identifier name;  // optional
};

struct MatchAs : Pattern {
  Pattern* pattern;  // optional
  Identifier name;   // optional
};

struct MatchOr : Pattern {
  NodeList<Pattern> patterns;
};

// ---- other nodes (CPython gives some of these no positions; they still carry ranges here) ----

struct Comprehension : Node {
  bool is_async;
  Expr* target;
  Expr* iter;
  NodeList<Expr> ifs;
};

struct ExceptHandler : Node {
  Expr* type;       // optional
  Identifier name;  // optional
  NodeList<Stmt> body;
};

struct Arguments : Node {
  NodeList<Arg> posonlyargs;
  NodeList<Arg> args;
  Arg* vararg;  // optional
  NodeList<Arg> kwonlyargs;
  NodeList<Expr> kw_defaults;  // null where a keyword-only parameter has no default
  Arg* kwarg;                  // optional
  NodeList<Expr> defaults;
};

struct Arg : Node {
  Identifier arg;
  Expr* annotation;  // optional
};

struct Keyword : Node {
  Identifier arg;  // empty for "**value"
  Expr* value;
};

struct Alias : Node {
  Identifier name;
  Identifier asname;  // optional
};

struct WithItem : Node {
  Expr* context_expr;
  Expr* optional_vars;  // optional
};

struct MatchCase : Node {
  Pattern* pattern;
  Expr* guard;  // optional
  NodeList<Stmt> body;
};

// TypeVar (bound optional), ParamSpec and TypeVarTuple.
struct TypeParam : Node {
  Identifier name;
  Expr* bound;  // TypeVar only
};

// The node as T when its kind is one of T's kinds, else null.
template <typename T>
const T* node_as(const Node* node);

// Appends the node's children in source order (null optional children skipped).
void append_children(const Node* node, std::vector<const Node*>& out);

// Owns a parsed tree: the arena holding every node and, unless the parse borrowed the caller's
// text, a copy of the source text, which all identifiers and string values point into.
class Arena;
class SyntaxTree {
 public:
  SyntaxTree();
  SyntaxTree(std::unique_ptr<Arena> arena, const Node* root);
  SyntaxTree(SyntaxTree&&) noexcept;
  SyntaxTree& operator=(SyntaxTree&&) noexcept;
  ~SyntaxTree();

  const Node* root() const { return root_; }
  // The root of a module parse, or null for an expression parse.
  const Module* module() const;
  // The expression of an expression parse, or null for a module parse.
  const Expr* expression() const;
  // Bytes of arena memory in use.
  std::size_t memory_used() const;

 private:
  std::unique_ptr<Arena> arena_;
  const Node* root_ = nullptr;
};

// ---- kind tests behind node_as ----

namespace detail {
template <typename T>
struct KindRange;
#define VESK_PY_KINDS(T, FIRST, LAST)                                         \
  template <>                                                                 \
  struct KindRange<T> {                                                       \
    static constexpr NodeKind first = NodeKind::FIRST, last = NodeKind::LAST; \
  };
VESK_PY_KINDS(Module, Module, Module)
VESK_PY_KINDS(Expression, Expression, Expression)
VESK_PY_KINDS(Stmt, FunctionDef, Continue)
VESK_PY_KINDS(Expr, BoolOp, Slice)
VESK_PY_KINDS(Pattern, MatchValue, MatchOr)
VESK_PY_KINDS(FunctionDef, FunctionDef, AsyncFunctionDef)
VESK_PY_KINDS(ClassDef, ClassDef, ClassDef)
VESK_PY_KINDS(Return, Return, Return)
VESK_PY_KINDS(Delete, Delete, Delete)
VESK_PY_KINDS(Assign, Assign, Assign)
VESK_PY_KINDS(TypeAlias, TypeAlias, TypeAlias)
VESK_PY_KINDS(AugAssign, AugAssign, AugAssign)
VESK_PY_KINDS(AnnAssign, AnnAssign, AnnAssign)
VESK_PY_KINDS(For, For, AsyncFor)
VESK_PY_KINDS(While, While, While)
VESK_PY_KINDS(If, If, If)
VESK_PY_KINDS(With, With, AsyncWith)
VESK_PY_KINDS(Match, Match, Match)
VESK_PY_KINDS(Raise, Raise, Raise)
VESK_PY_KINDS(Try, Try, TryStar)
VESK_PY_KINDS(Assert, Assert, Assert)
VESK_PY_KINDS(Import, Import, Import)
VESK_PY_KINDS(ImportFrom, ImportFrom, ImportFrom)
VESK_PY_KINDS(Global, Global, Nonlocal)
VESK_PY_KINDS(ExprStmt, Expr, Expr)
VESK_PY_KINDS(SimpleStmt, Pass, Continue)
VESK_PY_KINDS(BoolOp, BoolOp, BoolOp)
VESK_PY_KINDS(NamedExpr, NamedExpr, NamedExpr)
VESK_PY_KINDS(BinOp, BinOp, BinOp)
VESK_PY_KINDS(UnaryOp, UnaryOp, UnaryOp)
VESK_PY_KINDS(Lambda, Lambda, Lambda)
VESK_PY_KINDS(IfExp, IfExp, IfExp)
VESK_PY_KINDS(Dict, Dict, Dict)
VESK_PY_KINDS(Set, Set, Set)
VESK_PY_KINDS(DictComp, DictComp, DictComp)
VESK_PY_KINDS(Compare, Compare, Compare)
VESK_PY_KINDS(Call, Call, Call)
VESK_PY_KINDS(FormattedValue, FormattedValue, FormattedValue)
VESK_PY_KINDS(JoinedStr, JoinedStr, JoinedStr)
VESK_PY_KINDS(Constant, Constant, Constant)
VESK_PY_KINDS(Attribute, Attribute, Attribute)
VESK_PY_KINDS(Subscript, Subscript, Subscript)
VESK_PY_KINDS(Starred, Starred, Starred)
VESK_PY_KINDS(Name, Name, Name)
VESK_PY_KINDS(Sequence, List, Tuple)
VESK_PY_KINDS(Slice, Slice, Slice)
VESK_PY_KINDS(MatchValue, MatchValue, MatchValue)
VESK_PY_KINDS(MatchSingleton, MatchSingleton, MatchSingleton)
VESK_PY_KINDS(MatchSequence, MatchSequence, MatchSequence)
VESK_PY_KINDS(MatchMapping, MatchMapping, MatchMapping)
VESK_PY_KINDS(MatchClass, MatchClass, MatchClass)
VESK_PY_KINDS(MatchStar, MatchStar, MatchStar)
VESK_PY_KINDS(MatchAs, MatchAs, MatchAs)
VESK_PY_KINDS(MatchOr, MatchOr, MatchOr)
VESK_PY_KINDS(Comprehension, Comprehension, Comprehension)
VESK_PY_KINDS(ExceptHandler, ExceptHandler, ExceptHandler)
VESK_PY_KINDS(Arguments, Arguments, Arguments)
VESK_PY_KINDS(Arg, Arg, Arg)
VESK_PY_KINDS(Keyword, Keyword, Keyword)
VESK_PY_KINDS(Alias, Alias, Alias)
VESK_PY_KINDS(WithItem, WithItem, WithItem)
VESK_PY_KINDS(MatchCase, MatchCase, MatchCase)
VESK_PY_KINDS(TypeParam, TypeVar, TypeVarTuple)
#undef VESK_PY_KINDS
// Comp covers ListComp, SetComp and GeneratorExp; Await covers Await, Yield and YieldFrom.
template <>
struct KindRange<Comp> {
  static constexpr NodeKind first = NodeKind::ListComp, last = NodeKind::GeneratorExp;
  static bool contains(NodeKind k) {
    return k == NodeKind::ListComp || k == NodeKind::SetComp || k == NodeKind::GeneratorExp;
  }
};
template <>
struct KindRange<Await> {
  static constexpr NodeKind first = NodeKind::Await, last = NodeKind::YieldFrom;
};
}  // namespace detail

template <typename T>
const T* node_as(const Node* node) {
  if (node == nullptr) return nullptr;
  if constexpr (std::is_same_v<T, Comp>) {
    return detail::KindRange<Comp>::contains(node->kind) ? static_cast<const T*>(node) : nullptr;
  } else {
    return node->kind >= detail::KindRange<T>::first && node->kind <= detail::KindRange<T>::last
               ? static_cast<const T*>(node)
               : nullptr;
  }
}

}  // namespace vesk::python
