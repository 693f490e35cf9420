// Stage decisions of the check run and the scene line ranges.

#include <gtest/gtest.h>

#include "application/analysis.hpp"
#include "application/scene_ranges.hpp"
#include "source/lines.hpp"

namespace {

using vesk::application::RequiredAnalyses;

// The second flag is set only by the cost capabilities, which set the first as well; `lifecycle`
// sets the first alone. Other names add nothing, and an empty set needs neither.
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
    EXPECT_EQ(vesk::application::required_analyses(c.capabilities), c.expected)
        << testing::PrintToString(c.capabilities);
  }
}

using vesk::application::SceneRange;
using vesk::application::SceneRangesByPath;

struct Text {
  std::string text;
  // Built from `text`, so it must stay declared after it: members are initialized in declaration
  // order.
  std::vector<std::size_t> starts = vesk::source::build_line_starts(text);
  // Finds the byte range from `first` to the end of `last`, searching for `last` only from `first`
  // onward. Both must occur in the text.
  SceneRange range(std::string name, std::string_view first, std::string_view last) const {
    const std::size_t start = text.find(first);
    const std::size_t end = text.find(last, start) + last.size();
    return vesk::application::scene_range(std::move(name), text, starts, start, end);
  }
};

TEST(SceneRanges, LinesOfTheClassStatement) {
  // Multi-byte characters and CRLF endings come before the classes, so byte offsets run ahead of
  // character counts while line numbers must stay right.
  const Text file{
      "# é ü — ✓ non-ASCII before the classes\r\n"
      "class Outer(Scene):\r\n"
      "    class Inner(Scene):\r\n"
      "        pass\r\n"
      "    def construct(self): pass\r\n"
      "class One(Scene): pass\n"};
  EXPECT_EQ(file.range("m.Outer", "class Outer", "construct(self): pass"),
            (SceneRange{2, 5, "m.Outer"}));
  EXPECT_EQ(file.range("m.Outer.Inner", "class Inner", "        pass"),
            (SceneRange{3, 4, "m.Outer.Inner"}));
  EXPECT_EQ(file.range("m.One", "class One", "class One(Scene): pass"), (SceneRange{6, 6, "m.One"}));
}

// Ranges sort by first line, then last line, then name: 1-3 precedes 1-8, and `b.Y` precedes `b.Z`
// on equal lines. Exact duplicates are kept.
TEST(SceneRanges, OrderWithinAFile) {
  SceneRangesByPath ranges;
  ranges["b.py"] = {{9, 12, "b.A"}, {1, 8, "b.Z"}, {1, 8, "b.Y"}, {1, 3, "b.X"}};
  ranges["a.py"] = {{5, 5, "a.S"}, {5, 5, "a.S"}, {2, 9, "a.Outer"}, {4, 6, "a.Outer.Inner"}};
  vesk::application::sort_scene_ranges(ranges);
  EXPECT_EQ(ranges["b.py"], (std::vector<SceneRange>{
                                {1, 3, "b.X"}, {1, 8, "b.Y"}, {1, 8, "b.Z"}, {9, 12, "b.A"}}));
  EXPECT_EQ(ranges["a.py"], (std::vector<SceneRange>{
                                {2, 9, "a.Outer"}, {4, 6, "a.Outer.Inner"}, {5, 5, "a.S"}, {5, 5, "a.S"}}));
  // Paths are ordered too, although "b.py" was inserted first.
  EXPECT_EQ(ranges.begin()->first, "a.py");
}

}  // namespace
