/*
 * Runs `vesk check` on tiny projects whose pyproject.toml sets target-python, and pins the MLC000
 * errors given for syntax newer than that target. Most tests pass a source text and a target to a
 * helper that builds a fresh project around a single `w.py`, then compare the output with lines
 * made by a second helper that uses the same file name. The tests share no state. The later ones
 * cover parse failures, a project of two files and sources large enough to strain the parser.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace vesk {
namespace {

using testing::run_vesk;
using testing::RunResult;
using testing::TempProject;

std::string pyproject(const std::string& target) {
  return "[tool.vesk]\ntarget-python = \"" + target + "\"\n";
}

// Each call builds its own project, so two calls with different targets cannot affect each other.
// `--no-cache` makes every result come from a full analysis.
RunResult check(const std::string& source, const std::string& target) {
  TempProject project;
  project.write("pyproject.toml", pyproject(target));
  project.write("w.py", source);
  return run_vesk({"check", "--format", "concise", "--no-cache", "."}, {.cwd = project.root()});
}

// The path is fixed to the `w.py` that `check` writes, so this fits only results from there. For
// example "1:8", "type parameter list", 12 and "3.11" give `w.py:1:8: MLC000 error type parameter
// list requires Python 3.12 but target-python is 3.11`.
std::string gated(const std::string& where, const std::string& feature, int minor,
                  const std::string& target) {
  return "w.py:" + where + ": MLC000 error " + feature + " requires Python 3." +
         std::to_string(minor) + " but target-python is " + target + "\n";
}

TEST(GateEndToEnd, AssignmentExpression) {
  const std::string source = "if (n := 10) > 5:\n    pass\n";
  auto below = check(source, "3.7");
  EXPECT_EQ(below.out,
            "w.py:1:5: MLC000 error assignment expression `:=` requires Python 3.8 but "
            "target-python is 3.7\n");
  EXPECT_EQ(below.exit_code, 1);
  // The bound is inclusive: a target equal to the introducing version is enough.
  auto at = check(source, "3.8");
  EXPECT_EQ(at.out, "");
  EXPECT_EQ(at.exit_code, 0) << at.err;
}

TEST(GateEndToEnd, TypeAliasWithParameters) {
  // One statement can carry two gated features, and each is reported, in column order. The second
  // position is the `T` at column 8, not the bracket before it.
  auto r = check("type X[T] = list[T]\n", "3.11");
  EXPECT_EQ(r.out, gated("1:1", "`type` alias statement", 12, "3.11") +
                       gated("1:8", "type parameter list", 12, "3.11"));
  EXPECT_EQ(r.exit_code, 1);
}

// Every feature just below its own version, and at it.
TEST(GateEndToEnd, EveryFeatureBelowAndAtItsVersion) {
  struct Case {
    std::string source;
    std::string below;
    std::string at;
    std::string where;
    std::string feature;
    // Minor version named in the message; it must agree with `at`, and `below` is the version just
    // before it.
    int minor;
  };
  // The position is not always the new token itself: for `def f(a, /)` it is the first parameter
  // at column 7, and for the f-strings it is the start of the string at column 5.
  const std::vector<Case> cases = {
      {"await x\n", "3.6", "3.7", "1:1", "`async`/`await` syntax outside `async def`", 7},
      {"if (n := 10) > 5:\n    pass\n", "3.7", "3.8", "1:5", "assignment expression `:=`", 8},
      {"def f(a, /): pass\n", "3.7", "3.8", "1:7", "positional-only parameter marker `/`", 8},
      {"s = f'{x=}'\n", "3.7", "3.8", "1:5", "f-string self-documenting `=` expression", 8},
      {"@buttons[0].clicked.connect\ndef f(): pass\n", "3.8", "3.9", "1:1",
       "decorator beyond a dotted name or call", 9},
      {"with (open(a) as f, open(b) as g):\n    pass\n", "3.8", "3.9", "1:6",
       "parenthesized context managers with `as`", 9},
      {"match p:\n    case 1:\n        pass\n", "3.9", "3.10", "1:1", "`match` statement", 10},
      {"try:\n    pass\nexcept* E:\n    pass\n", "3.10", "3.11", "3:1", "`except*` handler", 11},
      {"x[*a]\n", "3.10", "3.11", "1:3", "unpacking `*` in a subscript or annotation", 11},
      {"type X = int\n", "3.11", "3.12", "1:1", "`type` alias statement", 12},
      {"class C[T]: pass\n", "3.11", "3.12", "1:9", "type parameter list", 12},
      {"s = f'{\"\\n\".join(x)}'\n", "3.11", "3.12", "1:5",
       "f-string expression containing a backslash, newline, or `#`", 12},
  };
  // Fails if a row is dropped or added without updating the count, before any run starts.
  ASSERT_EQ(cases.size(), 12u);
  for (const auto& c : cases) {
    auto below = check(c.source, c.below);
    EXPECT_EQ(below.out, gated(c.where, c.feature, c.minor, c.below)) << c.source;
    EXPECT_EQ(below.exit_code, 1) << c.source;
    auto at = check(c.source, c.at);
    EXPECT_EQ(at.out, "") << c.source;
    EXPECT_EQ(at.exit_code, 0) << c.source << at.err;
  }
}

TEST(GateEndToEnd, AsyncKeywordNoteOnlyBelow37) {
  // Kept without a line feed because the note, when present, continues the same line. Column 7 is
  // the `=` after `async`.
  const std::string failure =
      "w.py:1:7: MLC000 error syntax error: invalid syntax. Got unexpected token '='";
  const std::string note =
      " (note: this may be valid Python 3.6 source; vesk parses with the 3.12 grammar, where "
      "`async`/`await` are "
      "reserved keywords)";
  auto old = check("async = 1\n", "3.6");
  EXPECT_EQ(old.out, failure + note + "\n");
  EXPECT_EQ(old.exit_code, 1);
  // The failure itself is the same at 3.7; only the note depends on the target.
  auto newer = check("async = 1\n", "3.7");
  EXPECT_EQ(newer.out, failure + "\n");
  EXPECT_EQ(newer.exit_code, 1);
}

// A gated file keeps its tree, and the other files are analyzed too.
TEST(GateEndToEnd, GatedFilesStayAnalyzed) {
  TempProject project;
  project.write("pyproject.toml", pyproject("3.9"));
  project.write("a.py", "match p:\n    case 1:\n        pass\n");
  // `:=` is allowed at 3.9, so this file must add nothing to the report.
  project.write("b.py", "x = (y := 1)\n");
  auto r = run_vesk({"check", "--format", "concise", "--no-cache", "."}, {.cwd = project.root()});
  EXPECT_EQ(
      r.out,
      "a.py:1:1: MLC000 error `match` statement requires Python 3.10 but target-python is 3.9\n");
  EXPECT_EQ(r.exit_code, 1);
}

// Long elif chains and lines near the token limit never crash the run: whatever the parser
// admits goes through the gate, and what it refuses is a finding.
TEST(GateEndToEnd, LongChainsAndLongLines) {
  std::string chain = "if a:\n    pass\n";
  for (int i = 0; i < 900; ++i) chain += "elif a:\n    pass\n";
  chain += "elif (b := 1):\n    pass\n";
  auto deep = check(chain, "3.7");
  EXPECT_EQ(deep.out, gated("1803:7", "assignment expression `:=`", 8, "3.7"));
  EXPECT_EQ(deep.exit_code, 1);

  std::string huge = "if a:\n    pass\n";
  for (int i = 0; i < 30000; ++i) huge += "elif a:\n    pass\n";
  auto refused = check(huge, "3.7");
  EXPECT_EQ(refused.exit_code, 1) << refused.err;
  // Searching backwards from index 0 can match only at the very start, so this checks that the
  // output begins with the file's path. The message is left open.
  EXPECT_EQ(refused.out.rfind("w.py:", 0), 0u) << refused.out;
  EXPECT_NE(refused.out.find(" MLC000 error "), std::string::npos);

  // About 8000 tokens on one line: flat, then as one long operator chain.
  std::string flat = "x = [(b := 1)";
  // Adds 2 tokens per round: 7980 here and 9 for the rest, below the 8192-token limit for a
  // logical line, so the file is analyzed and the walrus is found.
  for (int i = 0; i < 3990; ++i) flat += ", a";
  flat += "]\n";
  auto wide = check(flat, "3.7");
  EXPECT_EQ(wide.out, gated("1:7", "assignment expression `:=`", 8, "3.7"));
  std::string sum = "x = (b := 1)";
  for (int i = 0; i < 4000; ++i) sum += " + a";
  sum += "\n";
  auto long_sum = check(sum, "3.7");
  // Either outcome passes: if the chain is admitted, the walrus at its start is reported, and if
  // it is refused, the refusal is an MLC000 error too.
  EXPECT_EQ(long_sum.exit_code, 1) << long_sum.err;
  EXPECT_NE(long_sum.out.find(" MLC000 error "), std::string::npos) << long_sum.out;
}

}  // namespace
}  // namespace vesk
