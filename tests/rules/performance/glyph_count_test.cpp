#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "rules/performance/transform.hpp"

namespace vesk::rules::performance::transform {
namespace {

struct GlyphCase {
  std::string text;
  std::uint64_t tex;
  std::uint64_t plain;
  std::uint64_t markup;
};

TEST(GlyphCount, CountsRenderedScalarValues) {
  const GlyphCase cases[] = {
      {"", 0, 0, 0},
      {R"(\alpha + \beta)", 1, 12, 12},
      {R"(\int_0^1 x^2 \, dx)", 6, 15, 15},
      {"<b>bold</b> &amp; more", 19, 20, 9},
      // A comment runs to the line feed; a control word ends at its last letter.
      {"a % b c\nd", 2, 5, 5},
      {R"(\alpha2\\x)", 2, 10, 10},
      {"x\\", 1, 2, 2},  // a backslash at the end renders nothing
      // Non-ASCII characters count once; U+3000 and U+00A0 are white space.
      {"é漢\u3000\u00a0z", 3, 3, 3},
      // An unclosed tag or entity swallows the rest of the text.
      {"ab<i c", 5, 5, 2},
      {"a&b c", 3, 4, 3},
  };
  for (const GlyphCase& c : cases) {
    EXPECT_EQ(count_tex_glyphs(c.text), c.tex) << c.text;
    EXPECT_EQ(count_plain_glyphs(c.text), c.plain) << c.text;
    EXPECT_EQ(count_markup_glyphs(c.text), c.markup) << c.text;
  }
}

TEST(GlyphCount, TexArgumentsThatRenderNothing) {
  const std::pair<std::string, std::uint64_t> cases[] = {
      // Environment names and column specifications.
      {R"(\begin{pmatrix} a & b \\ c & d \end{pmatrix})", 4},
      {R"(\begin {array}[t]{c|c} x & y \end{array})", 2},
      {R"(\begin{tabular*}{5cm}{ll} p & q \end{tabular*})", 2},
      // Colours, spaces, labels and phantoms; the coloured text itself renders.
      {R"(\textcolor{red}{x} \color{blue} y \hspace*{1cm} z \label{eq:1} \phantom{www})", 3},
      {R"(\setlength{\arraycolsep}{2pt} \rule{1pt}{2cm} m)", 1},
      // Line spacing, kerns and empty delimiters.
      {R"(a \\[2pt] b \kern 2pt c \mkern-3mu \left. d \right))", 5},
      // An unclosed group swallows the rest.
      {R"(\begin{pmatrix a b)", 0},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(count_tex_glyphs(text), expected) << text;
}

}  // namespace
}  // namespace vesk::rules::performance::transform
