/*
 * Lowers a list of Python statements into basic blocks joined by terminators, and answers
 * questions about the resulting graph. `build_cfg` runs a CfgBuilder whose pending work sits on a
 * stack of steps; the steps open, fill and end blocks, while the builder's context supplies the
 * depths and run counts stamped on new ones. Block ids are indexes into `blocks`, so blocks are
 * appended and not reordered. The constant helpers give the builder trip counts and pattern
 * coverage, and let `may_take` rule out edges that constants disprove; the traversal functions
 * ignore that and follow every edge.
 */
#include "frontend/cfg.hpp"

#include <limits>
#include <utility>

#include "util/invariant.hpp"

namespace vesk::frontend::cfg {

namespace py = vesk::python;

const py::Stmt* CfgItem::statement() const {
  return kind == Kind::Statement ? static_cast<const py::Stmt*>(node) : nullptr;
}
const py::Expr* CfgItem::expression() const {
  return kind == Kind::Expression || kind == Kind::LoopTarget ? static_cast<const py::Expr*>(node)
                                                              : nullptr;
}
const py::WithItem* CfgItem::with_item() const {
  return kind == Kind::WithItem ? static_cast<const py::WithItem*>(node) : nullptr;
}
const py::Pattern* CfgItem::pattern() const {
  return kind == Kind::Pattern ? static_cast<const py::Pattern*>(node) : nullptr;
}

std::vector<BlockId> Cfg::successors(BlockId block) const {
  VESK_ASSERT(block < blocks.size(), "control-flow block id outside the graph");
  const Terminator& t = blocks[block].terminator;
  if (const auto* g = t.as<Terminator::Goto>()) return {g->target};
  if (const auto* b = t.as<Terminator::Branch>()) return {b->then, b->otherwise};
  if (const auto* s = t.as<Terminator::Switch>()) return s->targets;
  return {};
}

// Says whether constants leave this edge possible, not whether it exists: without a Branch the
// answer is true whatever `successor` is. A `while` is judged by its condition, a `for` by its
// known trip count; with neither, both edges stay open. `while 0` loses its body edge, `while 1`
// keeps both.
bool Cfg::may_take(BlockId block, BlockId successor) const {
  VESK_ASSERT(block < blocks.size(), "control-flow block id outside the graph");
  const BasicBlock& from = blocks[block];
  const auto* branch = from.terminator.as<Terminator::Branch>();
  if (branch == nullptr) return true;
  std::optional<bool> truth;
  if (branch->condition != nullptr) {
    truth = constant_truth(*branch->condition);
  } else if (from.trip_count) {
    truth = *from.trip_count > 0;
  }
  if (!truth) return true;
  // A loop that runs its body leaves it when the test fails or the iterable ends, which its
  // truth says nothing of: only a body never run is cut off.
  if (from.is_loop_header) return *truth || successor != branch->then;
  // Outside loop headers a constant test keeps one arm: `if 0` allows only the otherwise block.
  return successor == (*truth ? branch->then : branch->otherwise);
}

std::vector<std::vector<BlockId>> Cfg::predecessors() const {
  std::vector<std::vector<BlockId>> out(blocks.size());
  for (const BasicBlock& b : blocks) {
    for (BlockId s : successors(b.id)) out[s].push_back(b.id);
  }
  return out;
}

// Blocks that cannot be reached from the entry are left out, and a block comes before its
// successors except along back edges. Exploring the last successor first puts a loop's body ahead
// of its exit once the order is reversed.
std::vector<BlockId> Cfg::reverse_postorder() const {
  std::vector<BlockId> order;
  if (blocks.empty()) return order;
  // Depth-first search with an explicit stack: each frame holds a block and its successors
  // still to visit, taken from the last to the first.
  struct Frame {
    BlockId block;
    std::vector<BlockId> pending;
  };
  std::vector<bool> visited(blocks.size(), false);
  std::vector<Frame> stack;
  visited[entry] = true;
  stack.push_back({entry, successors(entry)});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.pending.empty()) {
      order.push_back(top.block);
      stack.pop_back();
      continue;
    }
    // `next` is copied out before the push, which may move the frames and leave `top` dangling.
    const BlockId next = top.pending.back();
    top.pending.pop_back();
    if (visited[next]) continue;
    visited[next] = true;
    stack.push_back({next, successors(next)});
  }
  return {order.rbegin(), order.rend()};
}

namespace {

constexpr std::int64_t kMaxCount = std::numeric_limits<std::int64_t>::max();

// Unknown times anything is unknown, even times zero, and a product too large for 64 bits becomes
// unknown rather than wrapping.
Count multiply(Count a, Count b) {
  if (!a || !b) return std::nullopt;
  std::int64_t product = 0;
  if (__builtin_mul_overflow(*a, *b, &product)) return std::nullopt;
  return product;
}

// trip count + 1, the + 1 stopping at the largest count.
Count plus_one(Count c) {
  if (!c) return std::nullopt;
  return *c == kMaxCount ? kMaxCount : *c + 1;
}

// What new blocks take.
struct Context {
  Count repetitions = 1;
  std::uint32_t loop_depth = 0;
  std::uint32_t branch_depth = 0;
  // Only loops with a proven count of two or more add to this; unknown counts do not.
  std::uint32_t repeating_loops = 0;
};

// One pending piece of the lowering. Compound statements become a sequence of steps on an
// explicit stack instead of nested calls, so neither elif chains nor deep nesting use the
// call stack.
struct Step {
  enum class Kind : std::uint8_t {
    Lower,           // lower statements [next, end)
    SetContext,      // the builder's context becomes `context`
    Open,            // continue in `block`
    Terminate,       // CfgBuilder::terminate(Goto block)
    AddItem,         // add_statement(item_kind, node)
    RestoreAfterIf,  // closed = was_closed; when it was open, continue in `block`
    PopLoop,
  };
  Kind kind = Kind::Lower;
  py::Stmt* const* next = nullptr;
  py::Stmt* const* end = nullptr;
  BlockId block = 0;
  bool was_closed = false;
  CfgItem::Kind item_kind = CfgItem::Kind::Statement;
  CfgItem::Use item_use = CfgItem::Use::Iterated;
  const py::Node* node = nullptr;
  Context context;
};

// Builds one graph and is then spent, since `build` moves the blocks out. `current_` is the block
// being filled; `closed_` means it has its final terminator, so later `terminate` calls do nothing
// and the next item starts a new block. Branches and loops make their blocks before their bodies
// are lowered, so the ids of jump targets are known when a goto or break needs them.
class CfgBuilder {
 public:
  CfgBuilder() { blocks_.push_back(make_block()); }

  Cfg build(const py::NodeList<py::Stmt>& statements) {
    push_lower(statements);
    while (!steps_.empty()) {
      // Taken off the stack before it runs, because running it may push steps and move the
      // storage.
      Step step = std::move(steps_.back());
      steps_.pop_back();
      run(step);
    }
    terminate(Terminator{Terminator::End{}});
    VESK_ASSERT(loops_.empty(), "control-flow loop stack not empty after lowering");
    return Cfg{std::move(blocks_), 0};
  }

 private:
  BasicBlock make_block() const {
    BasicBlock b;
    b.id = static_cast<BlockId>(blocks_.size());
    b.repetitions = context_.repetitions;
    b.loop_depth = context_.loop_depth;
    b.branch_depth = context_.branch_depth;
    b.in_repeating_loop = context_.repeating_loops > 0;
    return b;
  }

  // Hold on to the id, not a reference: appending a later block may move the earlier ones.
  BlockId new_block() {
    blocks_.push_back(make_block());
    return blocks_.back().id;
  }

  void open(BlockId block) {
    current_ = block;
    closed_ = false;
  }

  void add_statement(CfgItem::Kind kind, const py::Node* node,
                     CfgItem::Use use = CfgItem::Use::Iterated) {
    // Code after a return or raise lands in a fresh block that no edge leads to, so it is kept but
    // unreachable.
    if (closed_) open(new_block());
    CfgItem item{kind, node, node->start, node->end, use};
    if (kind == CfgItem::Kind::WithItem) {
      const auto* w = static_cast<const py::WithItem*>(node);
      // The item's range is narrowed to its context expression, leaving out any `as` target.
      item.start = w->context_expr->start;
      item.end = w->context_expr->end;
    }
    blocks_[current_].items.push_back(item);
  }

  void terminate(Terminator t) {
    // A body that ended in a return keeps its Return although the steps still run a goto after it.
    if (!closed_) blocks_[current_].terminator = std::move(t);
  }

  void close() { closed_ = true; }

  // ---- the step stack (pushed in reverse, so the first pushed runs last) ----

  void push_lower(const py::NodeList<py::Stmt>& list) {
    if (list.empty()) return;
    Step s;
    s.kind = Step::Kind::Lower;
    s.next = list.begin();
    s.end = list.end();
    steps_.push_back(s);
  }
  void push_context(const Context& c) {
    Step s;
    s.kind = Step::Kind::SetContext;
    s.context = c;
    steps_.push_back(s);
  }
  void push_open(BlockId b) {
    Step s;
    s.kind = Step::Kind::Open;
    s.block = b;
    steps_.push_back(s);
  }
  void push_goto(BlockId b) {
    Step s;
    s.kind = Step::Kind::Terminate;
    s.block = b;
    steps_.push_back(s);
  }
  void push_item(CfgItem::Kind kind, const py::Node* node,
                 CfgItem::Use use = CfgItem::Use::Iterated) {
    Step s;
    s.kind = Step::Kind::AddItem;
    s.item_kind = kind;
    s.item_use = use;
    s.node = node;
    steps_.push_back(s);
  }

  void run(Step& step) {
    switch (step.kind) {
      case Step::Kind::Lower: {
        const py::Stmt* s = *step.next++;
        // The rest of the list runs after everything the statement pushes.
        if (step.next != step.end) steps_.push_back(step);
        lower_statement(*s);
        break;
      }
      case Step::Kind::SetContext: context_ = step.context; break;
      case Step::Kind::Open: open(step.block); break;
      case Step::Kind::Terminate: terminate(Terminator{Terminator::Goto{step.block}}); break;
      case Step::Kind::AddItem: add_statement(step.item_kind, step.node, step.item_use); break;
      case Step::Kind::RestoreAfterIf:
        closed_ = step.was_closed;
        // When the `if` itself stood in closed code, the statements after it stay cut off too
        // instead of being filled into `after`.
        if (!step.was_closed) open(step.block);
        break;
      case Step::Kind::PopLoop: loops_.pop_back(); break;
    }
  }

  void lower_statement(const py::Stmt& s) {
    switch (s.kind) {
      case py::NodeKind::Return:
        // A return adds no item; its value lives in the terminator. In closed code this does
        // nothing, so a second return in a row is dropped.
        terminate(Terminator{Terminator::Return{static_cast<const py::Return&>(s).value}});
        close();
        break;
      case py::NodeKind::Raise:
        add_statement(CfgItem::Kind::Statement, &s);
        terminate(Terminator{Terminator::Raise{}});
        close();
        break;
      case py::NodeKind::Break:
        // The target is the exit block, so a break skips the loop's else block. Outside a loop the
        // statement is ignored and lowering goes on in the same block.
        if (!loops_.empty()) {
          terminate(Terminator{Terminator::Goto{loops_.back().second}});
          close();
        }
        break;
      case py::NodeKind::Continue:
        if (!loops_.empty()) {
          terminate(Terminator{Terminator::Goto{loops_.back().first}});
          close();
        }
        break;
      case py::NodeKind::If: lower_if(static_cast<const py::If&>(s)); break;
      case py::NodeKind::For:
      case py::NodeKind::AsyncFor: {
        const auto& f = static_cast<const py::For&>(s);
        // The iterable is evaluated once, so it goes in the block before the header and not in the
        // header itself.
        add_statement(CfgItem::Kind::Expression, f.iter,
                      f.is_async() ? CfgItem::Use::AsyncIterated : CfgItem::Use::Iterated);
        const Count trips = f.is_async() ? std::nullopt : range_trip_count(*f.iter);
        lower_loop(f.target, nullptr, trips, f.body, f.orelse);
        break;
      }
      case py::NodeKind::While: {
        const auto& w = static_cast<const py::While&>(s);
        lower_loop(nullptr, w.test, std::nullopt, w.body, w.orelse);
        break;
      }
      case py::NodeKind::With:
      case py::NodeKind::AsyncWith: {
        const auto& w = static_cast<const py::With&>(s);
        for (const py::WithItem* item : w.items) add_statement(CfgItem::Kind::WithItem, item);
        push_lower(w.body);
        break;
      }
      case py::NodeKind::Match: lower_match(static_cast<const py::Match&>(s)); break;
      case py::NodeKind::Try:
      case py::NodeKind::TryStar: lower_try(static_cast<const py::Try&>(s)); break;
      default: add_statement(CfgItem::Kind::Statement, &s); break;
    }
  }

  void lower_if(const py::If& s) {
    const Context outer = context_;
    Context inner = outer;
    ++inner.branch_depth;
    context_ = inner;
    const BlockId then_block = new_block();
    const bool has_else = !s.orelse.empty();
    const BlockId else_block = has_else ? new_block() : 0;
    context_ = outer;
    const BlockId after = new_block();
    terminate(Terminator{Terminator::Branch{s.test, then_block, has_else ? else_block : after}});

    // The steps run from the last pushed to the first: inner context, then body, goto, else body,
    // goto, outer context, restore. `closed_` is saved now because lowering the arms will change
    // it.
    Step restore;
    restore.kind = Step::Kind::RestoreAfterIf;
    restore.was_closed = closed_;
    restore.block = after;
    steps_.push_back(restore);
    push_context(outer);
    if (has_else) {
      push_goto(after);
      push_lower(s.orelse);
      push_open(else_block);
    }
    push_goto(after);
    push_lower(s.body);
    push_open(then_block);
    push_context(inner);
  }

  // Shared by `for` and `while`. For range(3) in code that runs once, the header gets 3 + 1 = 4
  // repetitions, counting the final check, and the body 3; a range(2) loop nested in it gets 3 * 3
  // = 9 and 3 * 2 = 6. An unknown trip count makes both unknown.
  void lower_loop(const py::Expr* target, const py::Expr* condition, Count trips,
                  const py::NodeList<py::Stmt>& body, const py::NodeList<py::Stmt>& orelse) {
    const Context outer = context_;
    const BlockId header = new_block();
    blocks_[header].trip_count = trips;
    blocks_[header].is_loop_header = true;
    blocks_[header].repetitions = multiply(outer.repetitions, plus_one(trips));
    terminate(Terminator{Terminator::Goto{header}});

    Context inner = outer;
    ++inner.loop_depth;
    ++inner.branch_depth;
    inner.repetitions = multiply(outer.repetitions, trips);
    if (trips && *trips >= 2) ++inner.repeating_loops;
    context_ = inner;
    const BlockId body_block = new_block();

    // The else block counts as a conditional region but not as part of the loop.
    Context else_context = outer;
    ++else_context.branch_depth;
    const bool has_else = !orelse.empty();
    context_ = else_context;
    const BlockId else_block = has_else ? new_block() : 0;
    context_ = outer;
    const BlockId exit = new_block();

    blocks_[header].terminator =
        Terminator{Terminator::Branch{condition, body_block, has_else ? else_block : exit}};
    loops_.emplace_back(header, exit);

    push_open(exit);
    push_context(outer);
    if (has_else) {
      push_goto(exit);
      push_lower(orelse);
      push_open(else_block);
      push_context(else_context);
    }
    // The loop is popped after its body but before its else block, so a break in the else acts on
    // the next loop out.
    Step pop;
    pop.kind = Step::Kind::PopLoop;
    steps_.push_back(pop);
    push_context(outer);
    push_goto(header);
    push_lower(body);
    // The target is assigned on each pass, so it opens the body block.
    if (target != nullptr) push_item(CfgItem::Kind::LoopTarget, target);
    push_open(body_block);
    push_context(inner);
  }

  void lower_match(const py::Match& s) {
    add_statement(CfgItem::Kind::Expression, s.subject, CfgItem::Use::Matched);
    const Context outer = context_;
    Context inner = outer;
    ++inner.branch_depth;
    context_ = inner;
    std::vector<BlockId> targets;
    targets.reserve(s.cases.size() + 1);
    for (std::size_t i = 0; i < s.cases.size(); ++i) targets.push_back(new_block());
    context_ = outer;
    const BlockId after = new_block();
    // With `case _` or a bare name last and no guard, some case is certain to be chosen, so the
    // direct edge to `after` is left out. A guard on the last case, or no cases at all, keeps it.
    const bool exhaustive = !s.cases.empty() && s.cases.back()->guard == nullptr &&
                            is_irrefutable_pattern(*s.cases.back()->pattern);
    std::vector<BlockId> case_blocks = targets;
    if (!exhaustive) targets.push_back(after);
    terminate(Terminator{Terminator::Switch{std::move(targets)}});

    push_open(after);
    push_context(outer);
    // Pushed last case first so that the first is lowered first; counting down this way also copes
    // with zero cases.
    for (std::size_t i = s.cases.size(); i-- > 0;) {
      const py::MatchCase& c = *s.cases[i];
      push_goto(after);
      push_lower(c.body);
      if (c.guard != nullptr) push_item(CfgItem::Kind::Expression, c.guard, CfgItem::Use::Tested);
      push_item(CfgItem::Kind::Pattern, c.pattern);
      push_open(case_blocks[i]);
    }
    push_context(inner);
  }

  // The Switch leads from the block before the `try` to the try block and to each handler, so
  // handlers are entered from there and not from points inside the body. The else clause runs
  // straight on from the body, and the finally body is lowered once, starting in `after`.
  void lower_try(const py::Try& s) {
    const Context outer = context_;
    Context inner = outer;
    ++inner.branch_depth;
    context_ = inner;
    const BlockId try_block = new_block();
    std::vector<BlockId> targets{try_block};
    for (std::size_t i = 0; i < s.handlers.size(); ++i) targets.push_back(new_block());
    context_ = outer;
    const BlockId after = new_block();
    std::vector<BlockId> handler_blocks(targets.begin() + 1, targets.end());
    terminate(Terminator{Terminator::Switch{std::move(targets)}});

    push_lower(s.finalbody);
    push_open(after);
    push_context(outer);
    for (std::size_t i = s.handlers.size(); i-- > 0;) {
      push_goto(after);
      push_lower(s.handlers[i]->body);
      push_open(handler_blocks[i]);
    }
    push_goto(after);
    push_lower(s.orelse);
    push_lower(s.body);
    push_open(try_block);
    push_context(inner);
  }

  std::vector<BasicBlock> blocks_;
  std::vector<Step> steps_;
  std::vector<std::pair<BlockId, BlockId>> loops_;  // (header, exit) of the enclosing loops
  Context context_;
  BlockId current_ = 0;
  bool closed_ = false;
};

}  // namespace

Cfg build_cfg(const py::NodeList<py::Stmt>& statements) { return CfgBuilder().build(statements); }

// Counts only a plain `range` call with one to three constant arguments and no keywords; all else
// is unknown. range(2, 10, 3) has span 8, and 8 / 3 is 2 with a remainder, so it makes 3 trips: 2,
// 5 and 8.
Count range_trip_count(const py::Expr& iterable) {
  const auto* call = py::node_as<py::Call>(&iterable);
  if (call == nullptr || !call->keywords.empty() || call->args.empty() || call->args.size() > 3)
    return std::nullopt;
  const auto* callee = py::node_as<py::Name>(call->func);
  if (callee == nullptr || callee->id != "range") return std::nullopt;
  std::int64_t values[3] = {0, 0, 0};
  for (std::size_t i = 0; i < call->args.size(); ++i) {
    auto v = py::int_constant_value(*call->args[i]);
    if (!v) return std::nullopt;
    values[i] = *v;
  }
  switch (call->args.size()) {
    case 1: return values[0];
    case 2: return values[1] > values[0] ? values[1] - values[0] : 0;
    default: {
      const std::int64_t step = values[2];
      // A zero step raises in Python and a negative one is not counted here, so both are unknown.
      if (step <= 0) return std::nullopt;
      if (values[1] <= values[0]) return 0;
      const std::int64_t span = values[1] - values[0];  // both non-negative, so no overflow
      return span / step + (span % step != 0 ? 1 : 0);
    }
  }
}

// Decides only True, False, None and integers, where `big_int` alone is enough to mean true;
// strings, floats and non-constant tests give none.
std::optional<bool> constant_truth(const py::Expr& test) {
  const auto* constant = py::node_as<py::Constant>(&test);
  if (constant == nullptr) return std::nullopt;
  switch (constant->value_kind) {
    case py::ConstantKind::True: return true;
    case py::ConstantKind::False:
    case py::ConstantKind::None: return false;
    case py::ConstantKind::Int: return constant->big_int || constant->int_value != 0;
    default: return std::nullopt;
  }
}

// A MatchAs without an inner pattern is a wildcard or a bare name and matches anything. One such
// alternative in an or-pattern is enough, `p as y` hinges on its inner pattern, and other kinds
// drop out as refutable.
bool is_irrefutable_pattern(const py::Pattern& pattern) {
  // Alternatives of or-patterns are checked one after the other from a work list.
  std::vector<const py::Pattern*> pending{&pattern};
  while (!pending.empty()) {
    const py::Pattern* p = pending.back();
    pending.pop_back();
    if (const auto* as = py::node_as<py::MatchAs>(p)) {
      if (as->pattern == nullptr) return true;
      pending.push_back(as->pattern);
    } else if (const auto* alternatives = py::node_as<py::MatchOr>(p)) {
      for (const py::Pattern* alternative : alternatives->patterns) pending.push_back(alternative);
    }
  }
  return false;
}

}  // namespace vesk::frontend::cfg
