// Width from COLUMNS, word wrapping, tab expansion, visual columns and the escapes.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "reporting/report.hpp"
#include "reporting/rich.hpp"

namespace vesk::reporting {
namespace {

using Strings = std::vector<std::string>;

TEST(ReportWidth, FromColumns) {
  const struct {
    std::optional<std::string> columns;
    std::size_t width;
  } cases[] = {
      {std::nullopt, 80},
      {"30", 80},
      {"39", 80},
      {"40", 40},
      {"99", 99},
      {"100", 100},
      {" 120 ", 100},
      {"+60", 60},
      {"-60", 80},
      {"abc", 80},
      {"", 80},
      {"+", 80},
      {"6 0", 80},
      {"60x", 80},
      {"\u00a060\u3000", 60},
      {"\t\n70\r", 70},
      {"++60", 80},
      {"0060", 60},
      {"18446744073709551615", 100},
      {"18446744073709551616", 80},
      {"\xff"
       "60",
       80},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rich::width_from_columns(c.columns), c.width) << (c.columns ? *c.columns : "unset");
  }
}

TEST(WrapText, Words) {
  EXPECT_EQ(rich::wrap_text("alpha beta gamma delta", 20), (Strings{"alpha beta gamma", "delta"}));
  // A width below 20 counts as 20.
  EXPECT_EQ(rich::wrap_text("alpha beta gamma delta", 10), (Strings{"alpha beta gamma", "delta"}));
  // A line of exactly the width is kept; one more character breaks.
  EXPECT_EQ(rich::wrap_text("aaaaaaaaa bbbbbbbbbb", 20), (Strings{"aaaaaaaaa bbbbbbbbbb"}));
  EXPECT_EQ(rich::wrap_text("aaaaaaaaa bbbbbbbbbbb", 20), (Strings{"aaaaaaaaa", "bbbbbbbbbbb"}));
  // A word longer than the width stands alone, unbroken.
  const std::string long_word(25, 'x');
  EXPECT_EQ(rich::wrap_text("a " + long_word + " b", 20), (Strings{"a", long_word, "b"}));
  // Characters are counted as scalar values, not bytes.
  EXPECT_EQ(rich::wrap_text("ééééééééé ééééééééé ab", 20), (Strings{"ééééééééé ééééééééé", "ab"}));
}

TEST(WrapText, WhiteSpaceAndParagraphs) {
  // Any Unicode white space separates words and never reaches the output.
  EXPECT_EQ(rich::wrap_text("  a\tb\r c\u00a0d\u2003e  ", 20), (Strings{"a b c d e"}));
  EXPECT_EQ(rich::wrap_text("first\n\nsecond", 20), (Strings{"first", "", "second"}));
  EXPECT_EQ(rich::wrap_text("one\n", 20), (Strings{"one"}));
  EXPECT_EQ(rich::wrap_text("one\n\n\n", 20), (Strings{"one"}));
  EXPECT_EQ(rich::wrap_text("\none", 20), (Strings{"", "one"}));
  EXPECT_EQ(rich::wrap_text("", 20), Strings{});
  EXPECT_EQ(rich::wrap_text(" \t\n \n", 20), Strings{});
}

TEST(Snippet, TabsAndColumns) {
  const rich::Lines lines{"\tx = 1", "ab\tc", "a\x1b[2Jb", "\x1b\tz", "plain"};
  EXPECT_EQ(rich::expand_tabs(lines, 1), "    x = 1");
  EXPECT_EQ(rich::expand_tabs(lines, 2), "ab  c");
  EXPECT_EQ(rich::expand_tabs(lines, 0), std::nullopt);
  EXPECT_EQ(rich::expand_tabs(lines, 6), std::nullopt);
  // Control characters are shown escaped; the tab after an escape counts from its end.
  EXPECT_EQ(rich::expand_tabs(lines, 3), "a\\u{1b}[2Jb");
  EXPECT_EQ(rich::expand_tabs(lines, 4), "\\u{1b}  z");

  EXPECT_EQ(rich::visual_column("\tx", 1), 4u);
  EXPECT_EQ(rich::visual_column("ab\tc", 3), 4u);
  EXPECT_EQ(rich::visual_column("abcd\te", 5), 8u);
  EXPECT_EQ(rich::visual_column("ab", 10), 2u);  // stops at the end of the line
  EXPECT_EQ(rich::visual_column("é\tx", 2), 4u);
  EXPECT_EQ(rich::visual_column("a\x1b"
                                "b",
                                2),
            7u);
  EXPECT_EQ(rich::visual_column("\x1b\tz", 2), 8u);

  const auto shown = rich::snippet_lines(lines, 4, 7);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].first, 4u);
  EXPECT_EQ(shown[1], (std::pair<std::uint64_t, std::string>{5, "plain"}));
  EXPECT_EQ(rich::snippet_lines(lines, 0, 1).size(), 1u);
}

TEST(GithubEscape, DataAndProperty) {
  EXPECT_EQ(escape_github_data("50% done\nnext"), "50%25 done%0Anext");
  EXPECT_EQ(escape_github_data("a\r\nb"), "a%0D%0Ab");
  // Percent signs inserted by later passes are not escaped again.
  EXPECT_EQ(escape_github_data("%0A"), "%250A");
  EXPECT_EQ(escape_github_data("a, b: c"), "a, b: c");
  EXPECT_EQ(escape_github_property("a,b:c.py"), "a%2Cb%3Ac.py");
  EXPECT_EQ(escape_github_property("%,\n"), "%25%2C%0A");
  // A tab is kept in data but never raw in a property; other controls get ours in both.
  EXPECT_EQ(escape_github_data("a\tb\x1b"), "a\tb\\u{1b}");
  EXPECT_EQ(escape_github_property("t\tb\r\x1b.py"), "t\\u{9}b%0D\\u{1b}.py");
}

}  // namespace
}  // namespace vesk::reporting
