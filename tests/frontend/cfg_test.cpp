#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "frontend/cfg.hpp"
#include "support/syntax.hpp"
#include "support/synthetic.hpp"

namespace vesk {
namespace {

using frontend::cfg::BlockId;
using frontend::cfg::Cfg;
using frontend::cfg::CfgItem;
using frontend::cfg::Count;
using frontend::cfg::Terminator;
using testing::parse;
using testing::Parsed;

std::string count_text(const Count& c) { return c ? std::to_string(*c) : "?"; }

std::string source(const Parsed& p, const python::Node* n) {
  std::string text = p.text.substr(n->start, n->end - n->start);
  return text.substr(0, text.find('\n'));
}

// One line per block: id, items, terminator, repetitions, loop and branch depth, then "H" and
// its trip count for a loop header and "R" inside a repeating loop. Items are written
// S(statement) E(expression) W(with item) T(loop target) P(pattern).
std::vector<std::string> dump(const Parsed& p, const Cfg& cfg) {
  std::vector<std::string> out;
  for (const auto& b : cfg.blocks) {
    std::string line = std::to_string(b.id) + " [";
    for (std::size_t i = 0; i < b.items.size(); ++i) {
      const CfgItem& item = b.items[i];
      static constexpr char kKinds[] = {'S', 'E', 'W', 'T', 'P'};
      std::string text = p.text.substr(item.start, item.end - item.start);
      line += fmt::format("{}{}({})", i ? " " : "", kKinds[static_cast<int>(item.kind)],
                          text.substr(0, text.find('\n')));
    }
    line += "] ";
    const Terminator& t = b.terminator;
    if (const auto* g = t.as<Terminator::Goto>()) {
      line += fmt::format("goto {}", g->target);
    } else if (const auto* br = t.as<Terminator::Branch>()) {
      line += fmt::format("branch {} {} {}", br->condition ? source(p, br->condition) : "-",
                          br->then, br->otherwise);
    } else if (const auto* s = t.as<Terminator::Switch>()) {
      line += fmt::format("switch {}", fmt::join(s->targets, " "));
    } else if (const auto* r = t.as<Terminator::Return>()) {
      line += r->value ? "return " + source(p, r->value) : "return";
    } else if (t.as<Terminator::Raise>()) {
      line += "raise";
    } else {
      line += "end";
    }
    line += fmt::format(" r={} l={} b={}", count_text(b.repetitions), b.loop_depth, b.branch_depth);
    if (b.is_loop_header) line += " H t=" + count_text(b.trip_count);
    if (b.in_repeating_loop) line += " R";
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> dump_of(const std::string& text) {
  auto p = parse(text);
  return dump(p, frontend::cfg::build_cfg(p.body()));
}

using Lines = std::vector<std::string>;

TEST(Cfg, GraphShapes) {
  struct Case {
    std::string source;
    Lines blocks;
  };
  const std::vector<Case> cases = {
      {"", {"0 [] end r=1 l=0 b=0"}},
      // The numbering examples: if/else, while.
      {"x = 0\nif c:\n    a = 1\nelse:\n    b = 2\nd = 3\n",
       {"0 [S(x = 0)] branch c 1 2 r=1 l=0 b=0", "1 [S(a = 1)] goto 3 r=1 l=0 b=1",
        "2 [S(b = 2)] goto 3 r=1 l=0 b=1", "3 [S(d = 3)] end r=1 l=0 b=0"}},
      {"while c:\n    a = 1\n",
       {"0 [] goto 1 r=1 l=0 b=0", "1 [] branch c 2 3 r=? l=0 b=0 H t=?",
        "2 [S(a = 1)] goto 1 r=? l=1 b=1", "3 [] end r=1 l=0 b=0"}},
      {"if c:\n    a = 1\nb = 2\n",
       {"0 [] branch c 1 2 r=1 l=0 b=0", "1 [S(a = 1)] goto 2 r=1 l=0 b=1",
        "2 [S(b = 2)] end r=1 l=0 b=0"}},
      // elif: the nested if lowers inside the else block.
      {"if c:\n    a = 1\nelif d:\n    b = 2\nelse:\n    e = 3\n",
       {"0 [] branch c 1 2 r=1 l=0 b=0", "1 [S(a = 1)] goto 3 r=1 l=0 b=1",
        "2 [] branch d 4 5 r=1 l=0 b=1", "3 [] end r=1 l=0 b=0", "4 [S(b = 2)] goto 6 r=1 l=0 b=2",
        "5 [S(e = 3)] goto 6 r=1 l=0 b=2", "6 [] goto 3 r=1 l=0 b=1"}},
      {"for i in range(10):\n    a = i\nb = 1\n",
       {"0 [E(range(10))] goto 1 r=1 l=0 b=0", "1 [] branch - 2 3 r=11 l=0 b=0 H t=10",
        "2 [T(i) S(a = i)] goto 1 r=10 l=1 b=1 R", "3 [S(b = 1)] end r=1 l=0 b=0"}},
      {"for i in range(1):\n    a = i\n",
       {"0 [E(range(1))] goto 1 r=1 l=0 b=0", "1 [] branch - 2 3 r=2 l=0 b=0 H t=1",
        "2 [T(i) S(a = i)] goto 1 r=1 l=1 b=1", "3 [] end r=1 l=0 b=0"}},
      // for/else: break skips the else block; continue goes back to the header.
      {"for x in xs:\n    if x:\n        break\n    continue\nelse:\n    e = 1\nf = 2\n",
       {"0 [E(xs)] goto 1 r=1 l=0 b=0", "1 [] branch - 2 3 r=? l=0 b=0 H t=?",
        "2 [T(x)] branch x 5 6 r=? l=1 b=1", "3 [S(e = 1)] goto 4 r=1 l=0 b=1",
        "4 [S(f = 2)] end r=1 l=0 b=0", "5 [] goto 4 r=? l=1 b=2", "6 [] goto 1 r=? l=1 b=1"}},
      {"while c:\n    pass\nelse:\n    e = 1\n",
       {"0 [] goto 1 r=1 l=0 b=0", "1 [] branch c 2 3 r=? l=0 b=0 H t=?",
        "2 [S(pass)] goto 1 r=? l=1 b=1", "3 [S(e = 1)] goto 4 r=1 l=0 b=1",
        "4 [] end r=1 l=0 b=0"}},
      // try: body and else in one flow, handlers from the try's start, finally in the after block.
      {"try:\n    a = 1\nexcept E:\n    b = 2\nelse:\n    c = 3\nfinally:\n    d = 4\n",
       {"0 [] switch 1 2 r=1 l=0 b=0", "1 [S(a = 1) S(c = 3)] goto 3 r=1 l=0 b=1",
        "2 [S(b = 2)] goto 3 r=1 l=0 b=1", "3 [S(d = 4)] end r=1 l=0 b=0"}},
      {"try:\n    return f()\nexcept* E:\n    raise\nfinally:\n    d = 4\n",
       {"0 [] switch 1 2 r=1 l=0 b=0", "1 [] return f() r=1 l=0 b=1",
        "2 [S(raise)] raise r=1 l=0 b=1", "3 [S(d = 4)] end r=1 l=0 b=0"}},
      // match: an unguarded irrefutable last case leaves no edge to the after block.
      {"match s:\n    case 1:\n        a = 1\n    case _:\n        b = 2\n",
       {"0 [E(s)] switch 1 2 r=1 l=0 b=0", "1 [P(1) S(a = 1)] goto 3 r=1 l=0 b=1",
        "2 [P(_) S(b = 2)] goto 3 r=1 l=0 b=1", "3 [] end r=1 l=0 b=0"}},
      {"match s:\n    case 1:\n        a = 1\n    case _ if g:\n        b = 2\n",
       {"0 [E(s)] switch 1 2 3 r=1 l=0 b=0", "1 [P(1) S(a = 1)] goto 3 r=1 l=0 b=1",
        "2 [P(_) E(g) S(b = 2)] goto 3 r=1 l=0 b=1", "3 [] end r=1 l=0 b=0"}},
      {"match s:\n    case [x]:\n        pass\n    case (y as z) | [1]:\n        pass\n",
       {"0 [E(s)] switch 1 2 r=1 l=0 b=0", "1 [P([x]) S(pass)] goto 3 r=1 l=0 b=1",
        "2 [P((y as z) | [1]) S(pass)] goto 3 r=1 l=0 b=1", "3 [] end r=1 l=0 b=0"}},
      {"match s:\n    case [x]:\n        return x\n",
       {"0 [E(s)] switch 1 2 r=1 l=0 b=0", "1 [P([x])] return x r=1 l=0 b=1",
        "2 [] end r=1 l=0 b=0"}},
      // with items, then the body in the same flow.
      {"with a as b, c:\n    d = 1\n", {"0 [W(a) W(c) S(d = 1)] end r=1 l=0 b=0"}},
      // Statements after a return land in a fresh, unreachable block.
      {"return x\ny = 1\n", {"0 [] return x r=1 l=0 b=0", "1 [S(y = 1)] end r=1 l=0 b=0"}},
      {"raise E\n", {"0 [S(raise E)] raise r=1 l=0 b=0"}},
      // break and continue outside a loop add nothing.
      {"break\ncontinue\nx = 1\n", {"0 [S(x = 1)] end r=1 l=0 b=0"}},
      // An assert stays an item; a nested def or class is one item.
      {"for i in range(3):\n    assert i\n    def f():\n        for j in range(5):\n            "
       "pass\n    class C:\n"
       "        while 1:\n            pass\n",
       {"0 [E(range(3))] goto 1 r=1 l=0 b=0", "1 [] branch - 2 3 r=4 l=0 b=0 H t=3",
        "2 [T(i) S(assert i) S(def f():) S(class C:)] goto 1 r=3 l=1 b=1 R",
        "3 [] end r=1 l=0 b=0"}},
      // async for never has a known trip count.
      {"async for i in range(3):\n    pass\n",
       {"0 [E(range(3))] goto 1 r=1 l=0 b=0", "1 [] branch - 2 3 r=? l=0 b=0 H t=?",
        "2 [T(i) S(pass)] goto 1 r=? l=1 b=1", "3 [] end r=1 l=0 b=0"}},
      // An if after a return keeps the builder closed; the next statement opens a fresh block.
      {"return\nif c:\n    a = 1\nb = 2\n",
       {"0 [] return r=1 l=0 b=0", "1 [S(a = 1)] goto 2 r=1 l=0 b=1", "2 [] end r=1 l=0 b=0",
        "3 [S(b = 2)] end r=1 l=0 b=0"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dump_of(c.source), c.blocks) << c.source;
  }
}

TEST(Cfg, TryWithBreakLeavesWithoutFinally) {
  EXPECT_EQ(dump_of("while c:\n    try:\n        break\n    finally:\n        f = 1\n"),
            (Lines{"0 [] goto 1 r=1 l=0 b=0", "1 [] branch c 2 3 r=? l=0 b=0 H t=?",
                   "2 [] switch 4 r=? l=1 b=1", "3 [] end r=1 l=0 b=0", "4 [] goto 3 r=? l=1 b=2",
                   "5 [S(f = 1)] goto 1 r=? l=1 b=1"}));
}

TEST(Cfg, SuccessorsPredecessorsAndReversePostorder) {
  auto p = parse("if c:\n    a = 1\nelse:\n    b = 2\nwhile d:\n    e = 3\nreturn\nz = 1\n");
  const Cfg cfg = frontend::cfg::build_cfg(p.body());
  // 0 branch 1 2; 1,2 goto 3; 3 goto 4; 4 branch 5 6; 5 goto 4; 6 return; 7 unreachable.
  ASSERT_EQ(cfg.blocks.size(), 8u);
  EXPECT_EQ(cfg.successors(0), (std::vector<BlockId>{1, 2}));
  EXPECT_EQ(cfg.successors(4), (std::vector<BlockId>{5, 6}));
  EXPECT_EQ(cfg.successors(6), (std::vector<BlockId>{}));
  EXPECT_EQ(cfg.predecessors(),
            (std::vector<std::vector<BlockId>>{{}, {0}, {0}, {1, 2}, {3, 5}, {4}, {4}, {}}));
  EXPECT_EQ(cfg.reverse_postorder(), (std::vector<BlockId>{0, 1, 2, 3, 4, 5, 6}));

  // A repeated edge gives a repeated predecessor entry.
  auto twice = parse("if c:\n    pass\n");
  Cfg graph = frontend::cfg::build_cfg(twice.body());
  graph.blocks[0].terminator = Terminator{Terminator::Switch{{2, 2}}};
  EXPECT_EQ(graph.predecessors()[2], (std::vector<BlockId>{0, 0, 1}));
}

// The statements Python may run: those of the blocks reached from the entry through edges it may
// take, in block order.
std::vector<std::string> statements_run(const std::string& text) {
  auto p = parse(text);
  const Cfg cfg = frontend::cfg::build_cfg(p.body());
  std::vector<bool> reached(cfg.blocks.size(), false);
  std::vector<BlockId> pending{cfg.entry};
  reached[cfg.entry] = true;
  while (!pending.empty()) {
    const BlockId b = pending.back();
    pending.pop_back();
    for (const BlockId s : cfg.successors(b)) {
      if (reached[s] || !cfg.may_take(b, s)) continue;
      reached[s] = true;
      pending.push_back(s);
    }
  }
  std::vector<std::string> out;
  for (const auto& block : cfg.blocks) {
    if (!reached[block.id]) continue;
    for (const CfgItem& item : block.items) {
      if (item.kind == CfgItem::Kind::Statement) out.push_back(source(p, item.node));
    }
  }
  return out;
}

TEST(Cfg, EdgesPythonNeverTakes) {
  const struct {
    std::string text;
    Lines run;
  } cases[] = {
      {"if False:\n    a = 1\nelse:\n    b = 2\nc = 3\n", {"b = 2", "c = 3"}},
      {"if True:\n    a = 1\nelse:\n    b = 2\nc = 3\n", {"a = 1", "c = 3"}},
      {"if None:\n    a = 1\nc = 3\n", {"c = 3"}},
      {"if 0:\n    a = 1\nelif 2:\n    b = 2\nelse:\n    d = 4\n", {"b = 2"}},
      {"if x:\n    a = 1\nelse:\n    b = 2\n", {"a = 1", "b = 2"}},
      {"if \"\":\n    a = 1\n", {"a = 1"}},
      {"if not True:\n    a = 1\n", {"a = 1"}},
      {"for i in range(0):\n    a = 1\nelse:\n    b = 2\nc = 3\n", {"b = 2", "c = 3"}},
      {"for i in range(5, 1):\n    a = 1\nc = 3\n", {"c = 3"}},
      {"for i in range(1):\n    a = 1\nc = 3\n", {"a = 1", "c = 3"}},
      {"for i in range(n):\n    a = 1\nc = 3\n", {"a = 1", "c = 3"}},
      {"while False:\n    a = 1\nc = 3\n", {"c = 3"}},
      // A loop that runs its body may leave it: the code after it is not cut off.
      {"while True:\n    a = 1\nc = 3\n", {"a = 1", "c = 3"}},
      {"while 1:\n    if y:\n        break\nc = 3\n", {"c = 3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(statements_run(c.text), c.run) << c.text;
}

TEST(Cfg, TripCountsOfRangeForms) {
  const std::vector<std::pair<std::string, Count>> cases = {
      {"range(10)", 10},
      {"range(0)", 0},
      {"range(1)", 1},
      {"range(2, 5)", 3},
      {"range(10, 0)", 0},
      {"range(0, 10, 3)", 4},
      {"range(0, 9, 3)", 3},
      {"range(5, 1, 2)", 0},
      {"range(0, 9223372036854775807, 1)", std::numeric_limits<std::int64_t>::max()},
      {"range(0, 10, 0)", std::nullopt},
      {"range(10, 0, -1)", std::nullopt},
      {"range(-3)", std::nullopt},
      {"range(n)", std::nullopt},
      {"range(10, step=2)", std::nullopt},
      {"range()", std::nullopt},
      {"range(1, 2, 3, 4)", std::nullopt},
      {"range(9223372036854775808)", std::nullopt},
      {"range(1.0)", std::nullopt},
      {"range(True)", std::nullopt},
      {"range(*n)", std::nullopt},
      {"builtins.range(3)", std::nullopt},
      {"xrange(3)", std::nullopt},
      {"[1, 2]", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    auto p = parse("for i in " + text + ":\n    pass\n");
    const auto& f = static_cast<const python::For&>(p.stmt());
    EXPECT_EQ(frontend::cfg::range_trip_count(*f.iter), expected) << text;
  }
}

TEST(Cfg, RepetitionsMultiplyAndOverflowToUnknown) {
  auto nested = dump_of("for i in range(1000):\n    for j in range(1000):\n        a = 1\n");
  EXPECT_EQ(nested[4], "4 [] branch - 5 6 r=1001000 l=1 b=1 H t=1000 R");
  EXPECT_EQ(nested[5], "5 [T(j) S(a = 1)] goto 4 r=1000000 l=2 b=2 R");

  // 2^32 * 2^32 overflows: the inner body's repetitions become unknown; the header's too.
  auto big =
      dump_of("for i in range(4294967296):\n    for j in range(4294967296):\n        a = 1\n");
  EXPECT_EQ(big[2], "2 [T(i) E(range(4294967296))] goto 4 r=4294967296 l=1 b=1 R");
  EXPECT_EQ(big[4], "4 [] branch - 5 6 r=? l=1 b=1 H t=4294967296 R");
  EXPECT_EQ(big[5], "5 [T(j) S(a = 1)] goto 4 r=? l=2 b=2 R");

  // The header's + 1 saturates at the largest count instead of overflowing.
  auto max = dump_of("for i in range(9223372036854775807):\n    pass\n");
  EXPECT_EQ(max[1], "1 [] branch - 2 3 r=9223372036854775807 l=0 b=0 H t=9223372036854775807");

  // A while inside a counted loop: unknown from there in, and never a repeating loop itself.
  auto mixed = dump_of("for i in range(1):\n    while c:\n        a = 1\n");
  EXPECT_EQ(mixed[5], "5 [S(a = 1)] goto 4 r=? l=2 b=2");
}

TEST(Cfg, IrrefutablePatterns) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"_", true},     {"x", true},         {"(x as y)", true},     {"[x] as y", false},
      {"1 | _", true}, {"1 | 2", false},    {"(1 | x) as y", true}, {"None", false},
      {"[*_]", false}, {"{'k': _}", false}, {"C()", false},         {"a.b", false},
  };
  for (const auto& [pattern, expected] : cases) {
    auto p = parse("match s:\n    case " + pattern + ":\n        pass\n");
    const auto& m = static_cast<const python::Match&>(p.stmt());
    EXPECT_EQ(frontend::cfg::is_irrefutable_pattern(*m.cases[0]->pattern), expected) << pattern;
  }
}

TEST(Cfg, ItemRangesAndReferences) {
  auto p = parse("with open(a) as f:\n    pass\n");
  const Cfg cfg = frontend::cfg::build_cfg(p.body());
  const CfgItem& item = cfg.blocks[0].items[0];
  ASSERT_NE(item.with_item(), nullptr);
  EXPECT_EQ(p.text.substr(item.start, item.end - item.start), "open(a)");
  EXPECT_EQ(item.with_item()->optional_vars->kind, python::NodeKind::Name);
  EXPECT_EQ(item.statement(), nullptr);
  EXPECT_NE(cfg.blocks[0].items[1].statement(), nullptr);
}

// An elif chain far longer than any recursive lowering survives, and so do the graph queries.
TEST(Cfg, LongElifChainStaysOffTheCallStack) {
  testing::SyntheticTree tree;
  constexpr std::uint32_t kTests = 100000;
  const python::Module* chain = tree.elif_chain(kTests);
  const Cfg cfg = frontend::cfg::build_cfg(chain->body);
  // Per test: a then block, an else block (all but the last) and an after block.
  EXPECT_EQ(cfg.blocks.size(), 1u + 3u * kTests - 1u);
  EXPECT_EQ(cfg.blocks.back().branch_depth, kTests - 1);
  EXPECT_EQ(cfg.reverse_postorder().size(), cfg.blocks.size());
  EXPECT_EQ(cfg.predecessors().size(), cfg.blocks.size());
}

}  // namespace
}  // namespace vesk
