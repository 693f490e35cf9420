#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "python/ast.hpp"

// Control-flow graphs of statement lists (a function body or a module body). A graph borrows
// the syntax tree it was built from; build it on demand, use it and drop it.
namespace vesk::frontend::cfg {

using BlockId = std::uint32_t;

// A non-negative signed 64-bit count, or unknown.
using Count = std::optional<std::int64_t>;

struct CfgItem {
  enum class Kind : std::uint8_t {
    Statement,   // a statement executed as a whole
    Expression,  // a for loop's iterable, a match subject, a case guard
    WithItem,    // one item of a with statement
    LoopTarget,  // a for loop's target, bound at the start of each iteration
    Pattern,     // a case pattern
  };
  Kind kind = Kind::Statement;
  const python::Node* node = nullptr;
  // The node's byte range; for a with item, its context expression's.
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  // What the statement does with an expression item's value: iterates it (`for`, `async for`),
  // matches it against the cases, or tests its truth (a guard).
  enum class Use : std::uint8_t { Iterated, AsyncIterated, Matched, Tested };
  Use use = Use::Iterated;

  const python::Stmt* statement() const;      // Statement items, else null
  const python::Expr* expression() const;     // Expression and LoopTarget items, else null
  const python::WithItem* with_item() const;  // WithItem items, else null
  const python::Pattern* pattern() const;     // Pattern items, else null
};

struct Terminator {
  struct Goto {
    BlockId target = 0;
  };
  struct Branch {
    const python::Expr* condition = nullptr;  // absent for a for loop's header
    BlockId then = 0;
    BlockId otherwise = 0;
  };
  struct Switch {
    std::vector<BlockId> targets;
  };
  struct Return {
    const python::Expr* value = nullptr;  // absent for a bare return
  };
  struct Raise {};
  struct End {};

  std::variant<Goto, Branch, Switch, Return, Raise, End> value = End{};

  template <typename T>
  const T* as() const {
    return std::get_if<T>(&value);
  }
};

struct BasicBlock {
  BlockId id = 0;
  std::vector<CfgItem> items;
  Terminator terminator;
  Count trip_count;       // loop headers with a known iteration count
  Count repetitions = 1;  // runs per run of the body: product of the enclosing loops' trip counts
  std::uint32_t loop_depth = 0;
  std::uint32_t branch_depth = 0;  // if branches, loop bodies and else blocks, cases, try parts
  bool is_loop_header = false;
  bool in_repeating_loop = false;  // some enclosing loop runs a known two or more times
};

struct Cfg {
  std::vector<BasicBlock> blocks;
  BlockId entry = 0;

  // [target] for Goto, [then, otherwise] for Branch, the targets of Switch, none otherwise.
  std::vector<BlockId> successors(BlockId block) const;
  // Per block, the blocks that have it as a successor, in ascending order (repeated edges
  // repeated).
  std::vector<std::vector<BlockId>> predecessors() const;
  // Whether Python may take the edge from `block` to `successor`: not into an if branch whose
  // test is a constant of the other truth, nor into the body of a loop whose test is a false
  // constant or whose `range` runs no time.
  bool may_take(BlockId block, BlockId successor) const;
  // The blocks reachable from the entry in reverse postorder, successors taken last to first,
  // so a then block precedes its else block and a loop body the code after the loop.
  std::vector<BlockId> reverse_postorder() const;
};

// Lowers a statement list into its graph. Never fails.
Cfg build_cfg(const python::NodeList<python::Stmt>& statements);

// The iteration count of `for ... in range(...)` with one to three integer literal arguments
// and no keywords; unknown for every other iterable.
Count range_trip_count(const python::Expr& iterable);

// The truth of a test written as `True`, `False`, `None` or an integer literal; none for any
// other expression.
std::optional<bool> constant_truth(const python::Expr& test);

// Whether the pattern matches every subject: a capture or wildcard, an as-pattern around one,
// an or-pattern with one among its alternatives.
bool is_irrefutable_pattern(const python::Pattern& pattern);

}  // namespace vesk::frontend::cfg
