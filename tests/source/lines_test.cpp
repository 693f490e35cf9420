/*
 * Checks the table of line starts and the lookups built on it. The first test compares the table
 * itself; the others pass it to position_at and line_text together with the text it was built
 * from, since offsets taken from another text would point to the wrong places.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/lines.hpp"

namespace {

using vesk::source::build_line_starts;
using vesk::source::line_text;
using vesk::source::newline_style;
using vesk::source::position_at;
using vesk::source::slice;

TEST(LineTable, StartsAndStyle) {
  struct Case {
    std::string text;
    std::vector<std::uint32_t> starts;
    const char* style;
  };
  // CRLF is one break, but a CR before it is another: "\r\r\n\n" breaks at 1, 3 and 4. A text
  // without breaks counts as lf.
  const Case cases[] = {
      {"", {0}, "lf"},
      {"abc", {0}, "lf"},
      {"a\nb\n", {0, 2, 4}, "lf"},
      {"a\r\nb\rc\n", {0, 3, 5, 7}, "mixed"},
      {"a\r\nb\r\n", {0, 3, 6}, "crlf"},
      {"a\rb", {0, 2}, "cr"},
      {"\r\r\n\n", {0, 1, 3, 4}, "mixed"},
      {"x\r", {0, 2}, "cr"},
      {"\n\n", {0, 1, 2}, "lf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_line_starts(c.text), c.starts) << c.text;
    EXPECT_EQ(vesk::util::enum_name(newline_style(c.text)), c.style) << c.text;
  }
}

TEST(Positions, OffsetsToLineAndColumn) {
  struct Case {
    std::string text;
    std::size_t offset;
    std::uint64_t line, column;
  };
  const Case cases[] = {
      {"", 0, 1, 1},
      {"", 5, 1, 1},
      {"a\xC3\xA9"
       "b",
       3, 1, 3},
      {"x\r\ny", 0, 1, 1},
      {"x\r\ny", 1, 1, 2},
      {"x\r\ny", 2, 1, 3},
      {"x\r\ny", 3, 2, 1},
      {"ab\ncd", 99, 2, 3},  // past the end: the end of the text
      {"ab\n", 3, 2, 1},     // the end of a text ending in a line break
      {"a\rb", 2, 2, 1},
      // Inside a two-byte character: rounded down to its start.
      {"a\xC3\xA9", 2, 1, 2},
      // Long lines take the word-at-a-time path: 40 two-byte characters then "x".
      {std::string(40, ' ') + "\n" +
           [] {
             std::string s;
             for (int i = 0; i < 40; ++i) s += "\xC3\xA9";
             return s;
           }() +
           "x",
       41 + 80, 2, 41},
      {"\xF0\x9F\x98\x80z", 4, 1, 2},
  };
  for (const auto& c : cases) {
    const auto starts = build_line_starts(c.text);
    const auto pos = position_at(c.text, starts, c.offset);
    EXPECT_EQ(pos.line, c.line) << c.text << " @" << c.offset;
    EXPECT_EQ(pos.column, c.column) << c.text << " @" << c.offset;
  }
}

TEST(Positions, SliceAndLineText) {
  const std::string text = "abc\r\nde\n\nf\n";
  const auto starts = build_line_starts(text);
  EXPECT_EQ(line_text(text, starts, 0), "");
  EXPECT_EQ(line_text(text, starts, 1), "abc");
  EXPECT_EQ(line_text(text, starts, 2), "de");
  EXPECT_EQ(line_text(text, starts, 3), "");
  EXPECT_EQ(line_text(text, starts, 4), "f");
  EXPECT_EQ(line_text(text, starts, 5), "");  // after the final line break
  EXPECT_EQ(line_text(text, starts, 6), "");
  const std::string lone = "x\r\r\n";
  EXPECT_EQ(line_text(lone, build_line_starts(lone), 1), "x");

  EXPECT_EQ(slice(text, 1, 3), "bc");
  EXPECT_EQ(slice(text, 8, 100), "\nf\n");
  EXPECT_EQ(slice(text, 50, 60), "");
  EXPECT_EQ(slice(text, 3, 1), "");
}

}  // namespace
