/*
 * Checks two text scans for TeX. tex_balance::scan takes the arguments of one call, a separator
 * and an optional wrapper environment, and returns at most one verdict, which carries the range of
 * the argument at fault. tex::escape_collisions reads a Python string literal as written in the
 * source and lists the TeX commands whose backslash and first letter Python turns into a control
 * character.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rules/rendering/tex.hpp"
#include "rules/rendering/tex_balance.hpp"

namespace vesk::rules::rendering {
namespace {

using tex_balance::TexArgument;
using tex_balance::TexBalanceError;
using Kind = TexBalanceError::Kind;

struct BalanceCase {
  std::vector<std::string> texts;
  std::string separator;
  std::optional<std::string> wrapper;
  // With nullopt no verdict is expected, and the environment and argument of the case are not
  // compared.
  std::optional<Kind> kind;
  std::string environment;    // the evidence name, when there is a verdict
  std::size_t argument = 0;  // which argument the verdict points at
};

// In `a}b{c` the depth runs 0, -1, 0: the counts agree, so there is nothing to repair, and the dip
// below zero is the verdict. `}a` ends at -1 and is repaired to `{}a`, so it passes. No verdict
// can also mean that the scan gave up: `a}b{ % c` has the same dip, but its comment sign puts it
// outside the judged subset.
TEST(TexBalance, VerdictsAndAbandons) {
  const std::optional<std::string> align = "align*";
  const std::vector<BalanceCase> cases = {
      {{"a}b{c"}, " ", align, Kind::NegativeBraceDepth, "", 0},
      {{"\\frac{1}{"}, " ", align, std::nullopt, "", 0},  // a pure count imbalance is repaired
      {{"}a"}, " ", align, std::nullopt, "", 0},          // the repair prepends the missing `{`
      {{"e^{i", "\\tau} = 1"}, " ", align, std::nullopt, "", 0},
      {{"\\begin{cases} x \\end{matrix}"}, " ", align, Kind::CrossedEnvironments, "cases", 0},
      {{"x \\end{cases}"}, " ", align, Kind::StrayEnd, "cases", 0},
      {{"\\begin{cases} x", "\\begin{matrix} y"}, " ", align, Kind::UnmatchedBegin, "cases", 0},
      {{"x", "\\begin{cases} y \\end{matrix}"}, " ", align, Kind::CrossedEnvironments, "cases", 1},
      {{"\\begin{cases} { \\end{cases} }"}, " ", align, std::nullopt, "", 0},
      {{"\\begin{align*} x \\end{align*}"}, " ", align, std::nullopt, "", 0},
      {{"\\begin{align*} x \\end{align*}"}, " ", std::nullopt, std::nullopt, "", 0},
      {{"\\begin{align*} x"}, " ", std::nullopt, Kind::UnmatchedBegin, "align*", 0},
      {{"\\begin{array}{c} x"}, " ", align, std::nullopt, "", 0},
      {{"\\begin{array}{c} x \\end{array} \\end{x}"}, " ", align, Kind::StrayEnd, "x", 0},
      {{"a}", "b"}, "", std::nullopt, std::nullopt, "", 0},
      {{"a", "}"}, "", std::nullopt, std::nullopt, "", 0},
      {{"\\{ } {"}, " ", align, Kind::NegativeBraceDepth, "", 0},  // `\{` is no group
      {{"\\\\{ x }"}, " ", align, std::nullopt, "", 0},
      {{"1"}, " ", align, std::nullopt, "", 0},
      // Outside the judged subset.
      {{"{{a}} }b{"}, " ", align, std::nullopt, "", 0},
      {{"a}b{ % c"}, " ", align, std::nullopt, "", 0},
      {{"a}b{ ^^M"}, " ", align, std::nullopt, "", 0},
      {{"\\def\\x{y} }a{"}, " ", align, std::nullopt, "", 0},
      {{"\\ifx a b }a{"}, " ", align, std::nullopt, "", 0},
      {{"\\left{ }a{"}, " ", align, std::nullopt, "", 0},
      {{"\\begin {x} \\end{y}"}, " ", align, std::nullopt, "", 0},
      {{"\\begin{my-env} \\end{y}"}, " ", align, std::nullopt, "", 0},
      {{"\frac{1}{2} }a{"}, " ", align, std::nullopt, "", 0},  // a form feed: Python ate `\f`
      {{"a}b{\\"}, " ", align, std::nullopt, "", 0},
  };
  for (const BalanceCase& c : cases) {
    std::vector<TexArgument> arguments;
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      // Made-up source ranges: argument 0 covers 0 to 5 and argument 1 covers 10 to 15, so the
      // range in a verdict shows which argument it points at.
      arguments.push_back({c.texts[i], static_cast<std::uint32_t>(10 * i),
                           static_cast<std::uint32_t>(10 * i + 5)});
    }
    // The optional string has to be turned into an optional view by hand; the view points into the
    // case, which outlives the scan.
    std::optional<std::string_view> wrapper;
    if (c.wrapper) wrapper = *c.wrapper;
    const auto verdict = tex_balance::scan(arguments, c.separator, wrapper);
    SCOPED_TRACE(c.texts.front());
    // An ASSERT, because *c.kind is read below and must hold a value whenever there is a verdict.
    // A mismatch ends the test, so later cases do not run.
    ASSERT_EQ(verdict.has_value(), c.kind.has_value());
    if (!verdict) continue;
    EXPECT_EQ(verdict->kind, *c.kind);
    EXPECT_EQ(verdict->environment().value_or(""), c.environment);
    EXPECT_EQ(verdict->start, 10 * c.argument);
    EXPECT_EQ(verdict->end, 10 * c.argument + 5);
  }
}

TEST(TexBalance, Messages) {
  const TexBalanceError depth{Kind::NegativeBraceDepth, "", "", 0, 0};
  // Only the length of this message is pinned, in bytes; a non-ASCII character counts as several.
  EXPECT_EQ(depth.message().size(), 85U);
  EXPECT_EQ(depth.code(), "negative-brace-depth");
  EXPECT_EQ((TexBalanceError{Kind::CrossedEnvironments, "cases", "matrix", 0, 0}.message()),
            "`\\begin{cases}` is closed by `\\end{matrix}` \u2014 TeX stops with an environment "
            "mismatch");
  EXPECT_EQ((TexBalanceError{Kind::StrayEnd, "cases", "", 0, 0}.message()),
            "`\\end{cases}` has no matching `\\begin{cases}`");
  EXPECT_EQ((TexBalanceError{Kind::UnmatchedBegin, "cases", "", 0, 0}.message()),
            "`\\begin{cases}` is never closed by `\\end{cases}`");
}

TEST(TexEscapes, Collisions) {
  struct Case {
    // The literal as it stands in the Python source, quotes included; raw C++ strings keep its
    // backslashes as they are.
    std::string source;
    std::vector<std::string> commands;
  };
  // A collision needs both an escape letter and a whole known command: `\to` counts, `\tomato`
  // does not, and `\Beta` has no escape letter. Backslashes pair off from the left, so `\\frac`
  // holds no collision, while `\\\frac` leaves one backslash over for `\f`.
  const std::vector<Case> cases = {
      {R"("\frac{1}{2}")", {"frac"}},
      {R"(r"\frac{1}{2}")", {"frac"}},  // the scan reads source text; raw literals are not given it
      {R"("\\frac{1}{2}")", {}},
      {R"("\tomato")", {}},
      {R"("\theta")", {"theta"}},
      {R"("\textbf{x}")", {"textbf"}},
      {R"("\varphi")", {"varphi"}},
      {R"("\arcsin x")", {"arcsin"}},
      {R"("\Beta")", {}},
      {R"("\rightarrow")", {"rightarrow"}},
      {R"("\right")", {"right"}},
      {R"("\to")", {"to"}},
      {R"("\t")", {}},
      {R"("\t x")", {}},
      {R"("a\nb")", {}},
      {R"("\big")", {"big"}},
      {R"("\var")", {}},
      {R"("\frac{\alpha}{2}")", {"frac", "alpha"}},
      {R"("\\\frac")", {"frac"}},
      {R"("x\")", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> commands;
    for (const auto& collision : tex::escape_collisions(c.source)) {
      commands.push_back(collision.command);
    }
    EXPECT_EQ(commands, c.commands) << c.source;
  }
  const auto found = tex::escape_collisions(R"("\vec{v} \beta")");
  // The size must be settled before found[0] and found[1] are read, as indexing past the end is
  // undefined.
  ASSERT_EQ(found.size(), 2U);
  EXPECT_EQ(found[0], (tex::EscapeCollision{"\\v", "vec", "vertical tab"}));
  EXPECT_EQ(found[1], (tex::EscapeCollision{"\\b", "beta", "backspace"}));
}

}  // namespace
}  // namespace vesk::rules::rendering
