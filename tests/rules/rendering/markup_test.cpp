/*
 * Checks two readings of Pango markup. validate_pango_markup judges text as markup and has three
 * outcomes: valid, a definite error, or outside the subset it can judge. find_markup_tags looks in
 * plain text for a known tag that is opened and later closed, and gives its name or nothing.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rules/rendering/markup.hpp"

namespace vesk::rules::rendering {
namespace {

// The verdict as one text: "valid", "outside" or the error's display.
std::string verdict_text(std::string_view text) {
  // The verdict is a variant, and once the first two alternatives are ruled out only the error is
  // left for std::get.
  const MarkupVerdict verdict = validate_pango_markup(text);
  if (std::holds_alternative<MarkupValid>(verdict)) return "valid";
  if (std::holds_alternative<MarkupOutsideSubset>(verdict)) return "outside";
  return std::get<MarkupError>(verdict).display();
}

TEST(PangoMarkup, Validation) {
  // An unclosed tag is reported innermost first, so "<b><i>x" names i. Entity names are judged up
  // to 16 characters: the 16-letter one is an unknown entity, reported ahead of the unclosed tag
  // after it, while 17 letters fall outside the subset.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<b>bold</i>", "closing tag </i> does not match open tag <b>"},
      {"<u>never closed", "tag <u> is never closed"},
      {"<b><i>x", "tag <i> is never closed"},
      {"<b>x</b><i>y", "tag <i> is never closed"},
      {"x</b>", "closing tag </b> has no matching open tag"},
      {"a &nbsp; b",
       "unknown entity &nbsp; (Pango only accepts &amp; &lt; &gt; &quot; &apos; and numeric "
       "&#...;)"},
      {"a &#169; &#xA9; &#Xff; &lt; &gt; &amp; &quot; &apos; b", "valid"},
      {"<gradient from='RED' to='BLUE'>x</gradient>", "outside"},
      {"a < b", "outside"},
      {"<B>x</B>", "outside"},
      {"a & b", "outside"},
      {"&1abc;", "outside"},
      {"&;", "outside"},
      {"&#;", "outside"},
      {"&#x;", "outside"},
      {"&#12a;", "outside"},
      {"&abcdefghijklmnopq;", "outside"},  // 17 characters
      {"&abcdefghijklmnop; <b>", "unknown entity &abcdefghijklmnop; (Pango only accepts &amp; "
                                 "&lt; &gt; &quot; &apos; and numeric &#...;)"},
      {"x &", "outside"},
      {"<span foreground='red'>x</span>", "valid"},
      {"<span size=\"large\"  weight = 'bold' >x</span >", "valid"},
      {"<span font_desc='x'>y", "outside"},
      {"<span foreground='red>y", "outside"},
      {"<b foo='x'>y</b>", "outside"},
      {"<b/>x", "valid"},
      {"<b", "outside"},
      {"<small><big>\u00e9</big></small>", "valid"},
      {"<span\u00a0size='x'>y", "tag <span> is never closed"},  // NBSP is white space
      {"", "valid"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(verdict_text(text), expected) << text;
}

TEST(PangoMarkup, MatchedPairsInPlainText) {
  // Nesting is not required here: "<b><i>x</b></i>" still gives b, although the validator's rule
  // on matching tags would reject it. A closing tag counts only after its opening one, and a stray
  // "<" in front does not hide a tag.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"<b>bold</b> move", "b"},
      {"<b><i>x</b></i>", "b"},
      {"</i><i>x</i>", "i"},
      {"a < b and b > c", std::nullopt},
      {"<b>no close", std::nullopt},
      {"<html>x</html>", std::nullopt},
      {"<span color='x'>y</span>", "span"},
      {"<<b>x</b>", "b"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(find_markup_tags(text), expected) << text;
}

}  // namespace
}  // namespace vesk::rules::rendering
