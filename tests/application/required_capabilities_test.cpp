// Stage decisions of the check run and the scene line ranges.

#include "analysis/project_analysis.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "application/required_capabilities.hpp"
#include "application/scene_ranges.hpp"
#include "rules/registry.hpp"
#include "rules/rule.hpp"
#include "rules/selection.hpp"
#include "source/lines.hpp"

namespace {

using vesk::analysis::RequiredAnalyses;

// The first flag is set by "lifecycle" and by either cost capability, the second only by the cost
// ones. Cost work therefore always brings the first analysis with it, and unknown names are
// ignored without an error.
TEST(RequiredAnalyses, FromCapabilities) {
  struct Case {
    std::set<std::string> capabilities;
    RequiredAnalyses expected;
  };
  const Case cases[] = {
      {{}, {false, false}},
      {{"source", "qualified-calls", "local-fork-overlay"}, {false, false}},
      {{"lifecycle"}, {true, false}},
      {{"lifecycle", "source"}, {true, false}},
      {{"cost-facts"}, {true, true}},
      {{"cost-report"}, {true, true}},
      {{"cost-report", "lifecycle", "source"}, {true, true}},
      {{"Lifecycle", "cost_facts", "cost-report "}, {false, false}},  // exact names only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vesk::analysis::required_analyses(c.capabilities), c.expected)
        << testing::PrintToString(c.capabilities);
  }
}

TEST(RequiredAnalyses, OfTheEnabledRules) {
  using vesk::analysis::required_analyses;
  using vesk::application::required_capabilities_of;
  using vesk::rules::enabled_rules;
  // Serves as the empty ignore list and, in the last check, as an empty selection, which enables
  // no rule and so needs no capability.
  const std::vector<std::string> none;
  // MLP225 runs only when named exactly, and asks for the cost report.
  const auto mlp225 =
      required_capabilities_of(enabled_rules(std::vector<std::string>{"MLP225"}, none));
  EXPECT_TRUE(mlp225.contains("cost-report"));
  EXPECT_EQ(required_analyses(mlp225), (RequiredAnalyses{true, true}));
  const auto calls_only =
      required_capabilities_of(enabled_rules(std::vector<std::string>{"MLR101"}, none));
  EXPECT_EQ(calls_only, (std::set<std::string>{"qualified-calls"}));
  EXPECT_EQ(required_analyses(calls_only), (RequiredAnalyses{false, false}));
  // The capabilities of several rules are united into one set, so a single rule that needs
  // "lifecycle" turns that analysis on for the whole run.
  const auto lifecycle =
      required_capabilities_of(enabled_rules(std::vector<std::string>{"MLR109", "MLR101"}, none));
  EXPECT_EQ(lifecycle, (std::set<std::string>{"lifecycle", "qualified-calls"}));
  EXPECT_EQ(required_analyses(lifecycle), (RequiredAnalyses{true, false}));
  EXPECT_TRUE(required_capabilities_of(enabled_rules(none, none)).empty());
}

using vesk::reporting::baseline::SceneLineRange;
using vesk::reporting::baseline::SceneTable;

// Source text with its line table. The order of the members matters: starts is initialised from
// text, so text has to be declared first.
struct Text {
  std::string text;
  std::vector<std::uint32_t> starts = vesk::source::build_line_starts(text);
  SceneLineRange range(std::string name, std::string_view first, std::string_view last) const {
    // Offsets count bytes, and the end is one past the last byte of the second snippet. That
    // snippet is searched for only from the start of the first, so an earlier copy is not picked
    // up. Both snippets must occur in the text, as a failed search is not checked.
    const std::size_t start = text.find(first);
    const std::size_t end = text.find(last, start) + last.size();
    return vesk::application::scene_range(std::move(name), text, starts, start, end);
  }
};

using Row = std::tuple<std::uint64_t, std::uint64_t, std::string>;

Row row(const SceneLineRange& r) { return {r.first_line, r.last_line, r.name}; }

std::vector<Row> rows(const std::vector<SceneLineRange>& list) {
  std::vector<Row> out;
  for (const auto& r : list) out.push_back(row(r));
  return out;
}

TEST(SceneLineRanges, LinesOfTheClassStatement) {
  // The first line holds multi-byte characters and most lines end in CRLF. Line numbers come out
  // right only if offsets are bytes throughout and CRLF counts as one line end.
  const Text file{
      "# é ü — ✓ non-ASCII before the classes\r\n"
      "class Outer(Scene):\r\n"
      "    class Inner(Scene):\r\n"
      "        pass\r\n"
      "    def construct(self): pass\r\n"
      "class One(Scene): pass\n"};
  EXPECT_EQ(row(file.range("m.Outer", "class Outer", "construct(self): pass")),
            (Row{2, 5, "m.Outer"}));
  EXPECT_EQ(row(file.range("m.Outer.Inner", "class Inner", "        pass")),
            (Row{3, 4, "m.Outer.Inner"}));
  EXPECT_EQ(row(file.range("m.One", "class One", "class One(Scene): pass")), (Row{6, 6, "m.One"}));
}

// Ranges sort by first line, then last line, then name. In b.py the range 1 to 3 comes before both
// 1 to 8 ranges, and those two are ordered by name. Equal entries both stay.
TEST(SceneLineRanges, OrderWithinAFile) {
  SceneTable ranges;
  ranges["b.py"] = {{9, 12, "b.A"}, {1, 8, "b.Z"}, {1, 8, "b.Y"}, {1, 3, "b.X"}};
  ranges["a.py"] = {{5, 5, "a.S"}, {5, 5, "a.S"}, {2, 9, "a.Outer"}, {4, 6, "a.Outer.Inner"}};
  vesk::application::sort_scene_ranges(ranges);
  EXPECT_EQ(rows(ranges["b.py"]),
            (std::vector<Row>{{1, 3, "b.X"}, {1, 8, "b.Y"}, {1, 8, "b.Z"}, {9, 12, "b.A"}}));
  EXPECT_EQ(
      rows(ranges["a.py"]),
      (std::vector<Row>{{2, 9, "a.Outer"}, {4, 6, "a.Outer.Inner"}, {5, 5, "a.S"}, {5, 5, "a.S"}}));
  // The table iterates by path, although b.py was inserted first.
  EXPECT_EQ(ranges.begin()->first, "a.py");
}

}  // namespace
