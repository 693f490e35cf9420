/*
 * Traverses Python syntax trees iteratively: explicit stacks hold the pending work, and children
 * are pushed last-to-first so that they pop in walk order. Statement walks stack cursors over
 * whole lists, while expression walks stack single nodes; a flag picks the variant of each.
 * Statement walks never enter expressions, so a caller that needs both takes statement_expressions
 * of a statement and hands each result to walk_expression, as yields does. Each walk owns its
 * stack, and the nodes are borrowed from the tree, which must outlive the call and any pointers it
 * returns.
 */
#include "python/walkers.hpp"

#include <array>
#include <cstddef>

namespace vesk::util {

namespace py = vesk::python;

namespace {

// A stack that lives in the walker's frame up to N entries and spills to the heap beyond, so
// ordinary trees cost no allocation and deep ones no call-stack depth.
template <typename T, std::size_t N>
class SmallStack {
 public:
  bool empty() const { return size_ == 0; }
  void push(const T& value) {
    // The first N entries stay inline and later ones go to spill_, so spill_ is non-empty exactly
    // when size_ exceeds N. With N = 32 the 33rd push becomes spill_[0].
    if (size_ < N) {
      inline_[size_] = value;
    } else {
      spill_.push_back(value);
    }
    ++size_;
  }
  // Needs a non-empty stack, since size_ - 1 would wrap at zero. The reference is good only until
  // the next push or pop: a push may reallocate spill_, and a later push may overwrite a popped
  // inline slot.
  T& top() { return size_ <= N ? inline_[size_ - 1] : spill_.back(); }
  T pop() {
    --size_;
    // size_ is already decremented here, so it is the index of the entry being removed. With N =
    // 32, popping the 33rd entry leaves 32 and reads spill_; popping the 32nd leaves 31 and reads
    // inline_[31].
    if (size_ >= N) {
      T value = spill_.back();
      spill_.pop_back();
      return value;
    }
    return inline_[size_];
  }

 private:
  // Value-initialized up front, so T has to be default-constructible as well as copyable.
  std::array<T, N> inline_{};
  std::vector<T> spill_;
  std::size_t size_ = 0;
};

// ---- statements ----

struct StatementFrame {
  // A cursor over one statement list: `next` is the statement to visit next. While a frame is on
  // the stack, next != end holds, because empty lists are never pushed and a frame is popped once
  // its last statement is taken.
  py::Stmt* const* next = nullptr;
  py::Stmt* const* end = nullptr;
  std::uint32_t depth = 0;
};

using StatementStack = SmallStack<StatementFrame, 32>;

void push_list(StatementStack& stack, const py::NodeList<py::Stmt>& list, std::uint32_t depth) {
  // An empty list must stay off the stack: the walk loop dereferences `next` before it compares it
  // with `end`.
  if (!list.empty()) stack.push({list.begin(), list.end(), depth});
}

// Pushes the statement's nested lists so that they pop in walk order.
void push_nested(StatementStack& stack, const py::Stmt& s, std::uint32_t depth,
                 bool function_depth) {
  switch (s.kind) {
    case py::NodeKind::FunctionDef:
    case py::NodeKind::AsyncFunctionDef:
      // Only the def's body goes one level deeper; the def statement itself is reported at the
      // depth of the list it stands in.
      push_list(stack, static_cast<const py::FunctionDef&>(s).body,
                function_depth ? depth + 1 : depth);
      break;
    case py::NodeKind::ClassDef:
      // The depth-counting walk leaves class bodies out, so methods are not reported there; the
      // plain walk enters them.
      if (!function_depth) push_list(stack, static_cast<const py::ClassDef&>(s).body, depth);
      break;
    case py::NodeKind::For:
    case py::NodeKind::AsyncFor: {
      const auto& n = static_cast<const py::For&>(s);
      // The else list is pushed first so that it pops after the body.
      push_list(stack, n.orelse, depth);
      push_list(stack, n.body, depth);
      break;
    }
    case py::NodeKind::While: {
      const auto& n = static_cast<const py::While&>(s);
      push_list(stack, n.orelse, depth);
      push_list(stack, n.body, depth);
      break;
    }
    case py::NodeKind::If: {
      const auto& n = static_cast<const py::If&>(s);
      push_list(stack, n.orelse, depth);
      push_list(stack, n.body, depth);
      break;
    }
    case py::NodeKind::With:
    case py::NodeKind::AsyncWith:
      push_list(stack, static_cast<const py::With&>(s).body, depth);
      break;
    case py::NodeKind::Match: {
      const auto& cases = static_cast<const py::Match&>(s).cases;
      // Counts down without an unsigned underflow: three cases give i = 2, 1, 0, and an empty list
      // skips the loop.
      for (std::size_t i = cases.size(); i-- > 0;) push_list(stack, cases[i]->body, depth);
      break;
    }
    case py::NodeKind::Try:
    case py::NodeKind::TryStar: {
      const auto& n = static_cast<const py::Try&>(s);
      // Exact reverse of the walk order: body, handlers, else, finally. for_each_nested_list lists
      // the same parts forwards, so a change to one has to be mirrored in the other.
      push_list(stack, n.finalbody, depth);
      push_list(stack, n.orelse, depth);
      for (std::size_t i = n.handlers.size(); i-- > 0;)
        push_list(stack, n.handlers[i]->body, depth);
      push_list(stack, n.body, depth);
      break;
    }
    default: break;
  }
}

// Depth-first loop over list cursors. A partly read list stays on the stack with `next` advanced
// while the nested lists of its current statement lie above it, so those are finished before the
// remaining siblings.
template <typename Visit>
void walk_statement_lists(const py::NodeList<py::Stmt>& statements, std::uint32_t depth,
                          bool function_depth, Visit&& visit) {
  StatementStack stack;
  push_list(stack, statements, depth);
  while (!stack.empty()) {
    StatementFrame& frame = stack.top();
    const py::Stmt* s = *frame.next++;
    // Copied out because `frame` refers into the stack: the pop and the pushes below may
    // invalidate it.
    const std::uint32_t d = frame.depth;
    // A finished list leaves before the nested ones arrive, so an elif chain keeps the stack flat.
    if (frame.next == frame.end) stack.pop();
    // Visiting before the nested lists are pushed is what makes the order pre-order.
    visit(*s, d);
    push_nested(stack, *s, d, function_depth);
  }
}

// ---- expressions ----

using ExpressionStack = SmallStack<const py::Expr*, 64>;

void push(ExpressionStack& stack, const py::Expr* e) {
  // Optional children are null when absent; dropping them here lets the callers push every field
  // unchecked and the walk loop dereference whatever it pops.
  if (e != nullptr) stack.push(e);
}

void push_reversed(ExpressionStack& stack, const py::NodeList<py::Expr>& list) {
  for (std::size_t i = list.size(); i-- > 0;) push(stack, list[i]);
}

// Clauses go in last-to-first, and within a clause the conditions before the iterable before the
// target. For `for a in b if c for d in e` the pops are a, b, c, d, e.
void push_comprehension_clauses(ExpressionStack& stack,
                                const py::NodeList<py::Comprehension>& clauses) {
  for (std::size_t i = clauses.size(); i-- > 0;) {
    const py::Comprehension& c = *clauses[i];
    push_reversed(stack, c.ifs);
    push(stack, c.iter);
    push(stack, c.target);
  }
}

// Pushes the children of `e` so that they pop in walk order.
void push_children(ExpressionStack& stack, const py::Expr& e, bool same_scope) {
  switch (e.kind) {
    case py::NodeKind::BoolOp: {
      const auto& values = static_cast<const py::BoolOp&>(e).values;
      if (same_scope) {
        // Later operands may be short-circuited away: for `a and b and c` only `a` is pushed.
        if (!values.empty()) push(stack, values[0]);
      } else {
        push_reversed(stack, values);
      }
      break;
    }
    case py::NodeKind::NamedExpr: {
      const auto& n = static_cast<const py::NamedExpr&>(e);
      push(stack, n.value);
      push(stack, n.target);
      break;
    }
    case py::NodeKind::BinOp: {
      const auto& n = static_cast<const py::BinOp&>(e);
      push(stack, n.right);
      push(stack, n.left);
      break;
    }
    case py::NodeKind::UnaryOp: push(stack, static_cast<const py::UnaryOp&>(e).operand); break;
    case py::NodeKind::Lambda: {
      // The lambda node has already been visited by now; in this mode neither its defaults nor its
      // body follow.
      if (same_scope) break;
      const auto& n = static_cast<const py::Lambda&>(e);
      push(stack, n.body);
      if (n.args != nullptr) {
        push_reversed(stack, n.args->kw_defaults);  // null where a parameter has no default
        push_reversed(stack, n.args->defaults);
      }
      break;
    }
    case py::NodeKind::IfExp: {
      const auto& n = static_cast<const py::IfExp&>(e);
      // Just one of the two branches is evaluated, so the same-scope walk keeps only the test.
      if (!same_scope) {
        push(stack, n.orelse);
        push(stack, n.body);
      }
      push(stack, n.test);
      break;
    }
    case py::NodeKind::Dict: {
      const auto& n = static_cast<const py::Dict&>(e);
      // All keys come before all values: `{a: b, **m}` visits a, b, m. As the null key is skipped,
      // a visitor cannot pair keys with values by position.
      push_reversed(stack, n.values);
      push_reversed(stack, n.keys);  // a "**" entry has no key
      break;
    }
    case py::NodeKind::Set: push_reversed(stack, static_cast<const py::Set&>(e).elts); break;
    case py::NodeKind::List:
    case py::NodeKind::Tuple: push_reversed(stack, static_cast<const py::Sequence&>(e).elts); break;
    case py::NodeKind::ListComp:
    case py::NodeKind::SetComp:
    case py::NodeKind::GeneratorExp: {
      if (same_scope) break;
      const auto& n = static_cast<const py::Comp&>(e);
      // The element is pushed after the clauses and so is visited before them, as it is written,
      // although Python evaluates the clauses first.
      push_comprehension_clauses(stack, n.generators);
      push(stack, n.elt);
      break;
    }
    case py::NodeKind::DictComp: {
      if (same_scope) break;
      const auto& n = static_cast<const py::DictComp&>(e);
      push_comprehension_clauses(stack, n.generators);
      push(stack, n.value);
      push(stack, n.key);
      break;
    }
    case py::NodeKind::Await:
    case py::NodeKind::Yield:
    // The three kinds share one node layout, hence the single cast. A missing value, as in a bare
    // `yield`, is dropped by push.
    case py::NodeKind::YieldFrom: push(stack, static_cast<const py::Await&>(e).value); break;
    case py::NodeKind::Compare: {
      const auto& n = static_cast<const py::Compare&>(e);
      push_reversed(stack, n.comparators);
      push(stack, n.left);
      break;
    }
    case py::NodeKind::Call: {
      const auto& n = static_cast<const py::Call&>(e);
      // Keyword values go in first and the callee last, so `f(a, k=b)` visits f, a, b.
      for (std::size_t i = n.keywords.size(); i-- > 0;) push(stack, n.keywords[i]->value);
      push_reversed(stack, n.args);
      push(stack, n.func);
      break;
    }
    case py::NodeKind::FormattedValue: {
      const auto& n = static_cast<const py::FormattedValue&>(e);
      push(stack, n.format_spec);
      push(stack, n.value);
      break;
    }
    case py::NodeKind::JoinedStr:
      push_reversed(stack, static_cast<const py::JoinedStr&>(e).values);
      break;
    case py::NodeKind::Attribute: push(stack, static_cast<const py::Attribute&>(e).value); break;
    case py::NodeKind::Subscript: {
      const auto& n = static_cast<const py::Subscript&>(e);
      push(stack, n.slice);
      push(stack, n.value);
      break;
    }
    case py::NodeKind::Starred: push(stack, static_cast<const py::Starred&>(e).value); break;
    case py::NodeKind::Slice: {
      const auto& n = static_cast<const py::Slice&>(e);
      // Absent parts are skipped: `x[::2]` yields only the step.
      push(stack, n.step);
      push(stack, n.upper);
      push(stack, n.lower);
      break;
    }
    default:  // Constant, Name
      break;
  }
}

// Shared loop of both expression walks. The node is popped before its children are pushed, so the
// stack holds only unvisited nodes. The visitor returns nothing and therefore cannot prune a
// subtree.
void walk(const py::Expr& expression, ExpressionVisitor visitor, bool same_scope) {
  ExpressionStack stack;
  stack.push(&expression);
  while (!stack.empty()) {
    const py::Expr* e = stack.pop();
    visitor(*e);
    push_children(stack, *e, same_scope);
  }
}

void add(std::vector<const py::Expr*>& out, const py::Expr* e) {
  // Keeps nulls out of the result, so callers may dereference each element without a check.
  if (e != nullptr) out.push_back(e);
}

void add_all(std::vector<const py::Expr*>& out, const py::NodeList<py::Expr>& list) {
  for (const py::Expr* e : list) add(out, e);
}

}  // namespace

void walk_statements(const py::NodeList<py::Stmt>& statements, StatementVisitor visitor) {
  // The depth is of no interest here, so it starts at 0 and is discarded; the false flag also lets
  // the walk enter class bodies.
  walk_statement_lists(statements, 0, false, [&](const py::Stmt& s, std::uint32_t) { visitor(s); });
}

// Goes one level deep only; a caller that wants the deeper lists calls it again on the statements
// it is given. Empty lists are passed on too, such as the else list of an `if` without one.
void for_each_nested_list(const py::Stmt& s, StatementListVisitor visitor) {
  switch (s.kind) {
    case py::NodeKind::For:
    case py::NodeKind::AsyncFor: {
      const auto& n = static_cast<const py::For&>(s);
      visitor(n.body);
      visitor(n.orelse);
      break;
    }
    case py::NodeKind::While: {
      const auto& n = static_cast<const py::While&>(s);
      visitor(n.body);
      visitor(n.orelse);
      break;
    }
    case py::NodeKind::If: {
      const auto& n = static_cast<const py::If&>(s);
      visitor(n.body);
      visitor(n.orelse);
      break;
    }
    case py::NodeKind::With:
    case py::NodeKind::AsyncWith: visitor(static_cast<const py::With&>(s).body); break;
    case py::NodeKind::Match:
      for (const py::MatchCase* c : static_cast<const py::Match&>(s).cases) visitor(c->body);
      break;
    case py::NodeKind::Try:
    case py::NodeKind::TryStar: {
      const auto& n = static_cast<const py::Try&>(s);
      visitor(n.body);
      for (const py::ExceptHandler* h : n.handlers) visitor(h->body);
      visitor(n.orelse);
      visitor(n.finalbody);
      break;
    }
    // Defs and classes land here along with simple statements, which is what keeps yields inside
    // its own scope.
    default: break;
  }
}

void walk_statements_with_function_depth(const py::NodeList<py::Stmt>& statements,
                                         std::uint32_t depth, DepthStatementVisitor visitor) {
  // Starting at depth 0, a def is visited at 0, an `if` in its body at 1, a def inside that `if`
  // also at 1, and the inner def's body at 2.
  walk_statement_lists(statements, depth, true,
                       [&](const py::Stmt& s, std::uint32_t d) { visitor(s, d); });
}

// Returns the outermost expressions only, as non-owning pointers into the tree; descending into
// them is left to walk_expression.
std::vector<const py::Expr*> statement_expressions(const py::Stmt& s) {
  std::vector<const py::Expr*> out;
  switch (s.kind) {
    case py::NodeKind::FunctionDef:
    case py::NodeKind::AsyncFunctionDef: {
      const auto& n = static_cast<const py::FunctionDef&>(s);
      add_all(out, n.decorator_list);
      if (n.args != nullptr) {
        // `defaults` holds the positional-only ones first, then the ordinary ones.
        add_all(out, n.args->defaults);
        // Null entries for parameters without a default are dropped, so positions in the result do
        // not map back to parameters.
        add_all(out, n.args->kw_defaults);
      }
      break;
    }
    case py::NodeKind::ClassDef: {
      const auto& n = static_cast<const py::ClassDef&>(s);
      add_all(out, n.decorator_list);
      add_all(out, n.bases);
      for (const py::Keyword* k : n.keywords) add(out, k->value);
      break;
    }
    case py::NodeKind::Return: add(out, static_cast<const py::Return&>(s).value); break;
    case py::NodeKind::Delete: add_all(out, static_cast<const py::Delete&>(s).targets); break;
    case py::NodeKind::Assign: {
      const auto& n = static_cast<const py::Assign&>(s);
      // Written order, not evaluation order: Python evaluates the value before it binds the
      // targets.
      add_all(out, n.targets);
      add(out, n.value);
      break;
    }
    case py::NodeKind::AugAssign: {
      const auto& n = static_cast<const py::AugAssign&>(s);
      add(out, n.target);
      add(out, n.value);
      break;
    }
    case py::NodeKind::AnnAssign: {
      const auto& n = static_cast<const py::AnnAssign&>(s);
      add(out, n.target);
      add(out, n.value);
      break;
    }
    case py::NodeKind::For:
    case py::NodeKind::AsyncFor: {
      const auto& n = static_cast<const py::For&>(s);
      add(out, n.target);
      add(out, n.iter);
      break;
    }
    case py::NodeKind::While: add(out, static_cast<const py::While&>(s).test); break;
    case py::NodeKind::If: add(out, static_cast<const py::If&>(s).test); break;
    case py::NodeKind::With:
    case py::NodeKind::AsyncWith:
      for (const py::WithItem* item : static_cast<const py::With&>(s).items) {
        add(out, item->context_expr);
        // Null when the item has no `as` target, in which case only the context expression is
        // added.
        add(out, item->optional_vars);
      }
      break;
    case py::NodeKind::Match: {
      const auto& n = static_cast<const py::Match&>(s);
      add(out, n.subject);
      for (const py::MatchCase* c : n.cases) add(out, c->guard);
      break;
    }
    case py::NodeKind::Raise: {
      const auto& n = static_cast<const py::Raise&>(s);
      // A bare `raise` has neither part and contributes nothing.
      add(out, n.exc);
      add(out, n.cause);
      break;
    }
    case py::NodeKind::Assert: {
      const auto& n = static_cast<const py::Assert&>(s);
      add(out, n.test);
      add(out, n.msg);
      break;
    }
    case py::NodeKind::Expr: add(out, static_cast<const py::ExprStmt&>(s).value); break;
    default:  // type alias, try, imports, global, nonlocal, pass, break, continue
      break;
  }
  return out;
}

void walk_expression(const py::Expr& expression, ExpressionVisitor visitor) {
  walk(expression, visitor, false);
}

void walk_expression_same_scope(const py::Expr& expression, ExpressionVisitor visitor) {
  walk(expression, visitor, true);
}

bool yields(const py::NodeList<py::Stmt>& body) {
  // Only the body's own scope is read: the bodies of the defs and classes inside it are not
  // entered, and the search ends at the first statement that yields.
  std::vector<const py::NodeList<py::Stmt>*> pending{&body};
  // Lists are taken last-in first-out, not in source order, which is harmless because the answer
  // is only yes or no. The pointers refer to lists inside the tree, so growing `pending` does not
  // disturb `statements`.
  while (!pending.empty()) {
    const py::NodeList<py::Stmt>& statements = *pending.back();
    pending.pop_back();
    for (const py::Stmt* s : statements) {
      bool found = false;
      // For a nested def this gives its decorators and defaults, which are evaluated in the
      // enclosing scope, so a `yield` there counts for this body.
      for (const py::Expr* e : statement_expressions(*s)) {
        walk_expression(*e, [&](const py::Expr& x) {
          // Accumulates with |= because the walk goes on after a match, and a later node must not
          // reset the result.
          found |= x.kind == py::NodeKind::Yield || x.kind == py::NodeKind::YieldFrom;
        });
      }
      if (found) return true;
      for_each_nested_list(*s, [&](const py::NodeList<py::Stmt>& nested) {
        pending.push_back(&nested);
      });
    }
  }
  return false;
}

}  // namespace vesk::util
