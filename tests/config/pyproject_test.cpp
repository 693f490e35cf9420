/*
 * Checks how pyproject.toml text becomes typed, optional settings, and how faults in it are
 * reported. The helper fault turns a parse into one string, and description cuts that to its last
 * line, so the big table compares only the wording while a separate test covers position and
 * source excerpt. The remaining tests cover successful reads, unusual characters and deep nesting.
 * Nothing is resolved against defaults at this stage: a setting that was left out stays unset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "config/pyproject.hpp"

namespace vesk::config {
namespace {

using loader::deserialize_pyproject_file;

// The names appear in a fixed order that is not alphabetical, and the tests compare it literally.
// A key added to the section has to be added here at the same place.
const char* const kSectionList =
    "one of `manim-version`, `target-python`, `select`, `ignore`, `min-confidence`, "
    "`fail-level`, `default-profile`, `knowledge-profile`, `respect-manim-cfg`, `exclude`, "
    "`per-file-ignores`, `source-roots`, `stub-paths`, `profile`";
// The same kind of list for one profile table, where a key of the outer section, such as select,
// is unknown.
const char* const kProfileList =
    "one of `name`, `renderer`, `platform`, `working-directory`, `pixel-width`, `pixel-height`, "
    "`frame-rate`, `assets-dir`, `allowed-fonts`, `cairo-fork-workers`, `cairo-static-layers`, "
    "`video-encoder`, `transparent`, `antialias`, `opengl-readback`";

// The last line of a report: the reader's description of the fault.
std::string description(const std::string& report) { return report.substr(report.rfind('\n') + 1); }

// A successful parse gives a marker that no report would contain, so one comparison covers both
// outcomes.
std::string fault(const std::string& text) {
  auto result = deserialize_pyproject_file(text);
  if (result.ok()) return "<ok>";
  return result.error();
}

TEST(Pyproject, FaultsAndTheirReports) {
  // Keys are visited in sorted order, not as written. With exclude = "x" followed by zzz, the type
  // fault in exclude comes first; with aaa instead, the unknown key wins although it stands later
  // in the text. Likewise name = 1 is reported before zoom but after alpha. A missing name is
  // noticed only once the keys present have been checked, so a lone zoom is reported as unknown.
  const std::pair<std::string, std::string> cases[] = {
      {"[tool.vesk]\nmin_confidence = \"high\"\n",
       std::string("unknown field `min_confidence`, expected ") + kSectionList},
      {"[tool.vesk]\nSelect = []\n",
       std::string("unknown field `Select`, expected ") + kSectionList},
      {"[tool.vesk]\nexclude = \"x\"\nzzz = 1\n",
       "invalid type: string \"x\", expected a sequence"},
      {"[tool.vesk]\nexclude = \"x\"\naaa = 1\n",
       std::string("unknown field `aaa`, expected ") + kSectionList},
      {"[tool.vesk]\nrespect-manim-cfg = \"no\"\n",
       "invalid type: string \"no\", expected a boolean"},
      {"[tool.vesk]\nselect = [\"MLC\", 5]\n", "invalid type: integer `5`, expected a string"},
      {"[tool.vesk.profile]\nname = \"x\"\n", "invalid type: map, expected a sequence"},
      {"[tool]\nvesk = \"x\"\n", "invalid type: string \"x\", expected struct PyprojectSection"},
      {"tool = 5\n", "invalid type: integer `5`, expected struct ToolTable"},
      {"tool = [1]\n", "invalid type: sequence, expected struct ToolTable"},
      {"[tool.vesk]\nfail-level = \"Warning\"\n",
       "unknown variant `Warning`, expected one of `error`, `warning`, `info`"},
      {"[tool.vesk]\nmin-confidence = \"HIGH\"\n",
       "unknown variant `HIGH`, expected one of `certain`, `high`, `medium`, `low`"},
      {"[tool.vesk]\nfail-level = 3\n", "wanted string or table"},
      {"[tool.vesk]\nfail-level = {}\n", "wanted exactly 1 element, found 0 elements"},
      {"[tool.vesk]\nfail-level = {error = {}, info = {}}\n",
       "wanted exactly 1 element, more than 1 element"},
      {"[tool.vesk]\nper-file-ignores = { \"a\" = \"MLC\" }\n",
       "invalid type: string \"MLC\", expected a sequence"},
      {"[[tool.vesk.profile]]\n", "missing field `name`"},
      {"[[tool.vesk.profile]]\nname = \"a\"\nrenderer = \"OpenGL\"\n",
       "unknown variant `OpenGL`, expected `cairo` or `opengl`"},
      {"[[tool.vesk.profile]]\nname = \"a\"\nrenderer = \"Cairo\"\n",
       "unknown variant `Cairo`, expected `cairo` or `opengl`"},
      {"[[tool.vesk.profile]]\nname = \"a\"\nplatform = \"Windows\"\n",
       "unknown variant `Windows`, expected one of `linux`, `macos`, `windows`"},
      {"[[tool.vesk.profile]]\nname = \"a\"\nplatform = \"darwin\"\n",
       "unknown variant `darwin`, expected one of `linux`, `macos`, `windows`"},
      {"[[tool.vesk.profile]]\nname = \"a\"\npixel-width = -1\n",
       "invalid value: integer `-1`, expected u32"},
      {"[[tool.vesk.profile]]\nname = \"a\"\npixel-width = 4294967296\n",
       "invalid value: integer `4294967296`, expected u32"},
      {"[[tool.vesk.profile]]\nname = \"a\"\npixel-height = 1920.0\n",
       "invalid type: floating point `1920.0`, expected u32"},
      {"[[tool.vesk.profile]]\nname = \"a\"\ntransparent = \"yes\"\n",
       "invalid type: string \"yes\", expected a boolean"},
      {"[[tool.vesk.profile]]\nname = \"a\"\nallowed-fonts = [\"x\", 1]\n",
       "invalid type: integer `1`, expected a string"},
      {"[[tool.vesk.profile]]\nname = \"a\"\nframe-rate = \"30\"\n",
       "invalid type: string \"30\", expected f64"},
      {"[[tool.vesk.profile]]\nname = \"a\"\npixel_width = 1\n",
       std::string("unknown field `pixel_width`, expected ") + kProfileList},
      {"[[tool.vesk.profile]]\nname = 1\nzoom = 2\n",
       "invalid type: integer `1`, expected a string"},
      {"[[tool.vesk.profile]]\nname = 1\nalpha = 2\n",
       std::string("unknown field `alpha`, expected ") + kProfileList},
      {"[[tool.vesk.profile]]\nzoom = 2\n",
       std::string("unknown field `zoom`, expected ") + kProfileList},
      {"[tool.vesk]\nprofile = [\"x\"]\n",
       "invalid type: string \"x\", expected struct ProfileSection"},
      {"[[tool.vesk.profile]]\nname = \"a\"\n[[tool.vesk.profile]]\nname = \"b\"\nrenderer = 1\n"
       "[[tool.vesk.profile]]\nname = \"c\"\nplatform = 1\n",
       "wanted string or table"},
  };
  // The limits for pixel sizes are probed from both sides: -1 and 4294967296 lie just outside 0 to
  // 4294967295. A whole number written as 1920.0 is refused as well, because its type is floating
  // point.
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(description(fault(text)), expected) << text;
  }
}

TEST(Pyproject, ReportShowsPositionAndLine) {
  // Lines and columns count from 1. The two leading spaces put zoom at column 3, and the four
  // carets cover the key, since the key itself is at fault.
  EXPECT_EQ(fault("[project]\nname = \"x\"\n[tool.vesk]\n  zoom = 1\n"),
            std::string("TOML parse error at line 4, column 3\n  |\n4 |   zoom = 1\n  |   ^^^^\n"
                        "unknown field `zoom`, expected ") +
                kSectionList);
  // Here the value is at fault: nine characters come before it, giving column 10, and the five
  // carets cover MLC with both quotes.
  EXPECT_EQ(fault("[tool.vesk]\nselect = \"MLC\"\n"),
            "TOML parse error at line 2, column 10\n  |\n2 | select = \"MLC\"\n  |          ^^^^^\n"
            "invalid type: string \"MLC\", expected a sequence");
  const auto syntax = fault("[project]\nname = \n[tool.vesk]\n");
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // exact column is left open.
  EXPECT_EQ(syntax.rfind("TOML parse error at line 2, column ", 0), 0u) << syntax;
}

TEST(Pyproject, ReadsTheSection) {
  auto none = deserialize_pyproject_file("[project]\nname = \"x\"\n[tool.black]\nzoom = 1\n");
  ASSERT_TRUE(none.ok());
  // The table for black is enough to create tool, so the two levels must be tested separately
  // before the section is used. Its zoom key raises no fault, because other tools' tables are not
  // checked.
  ASSERT_TRUE(none->tool.has_value());
  EXPECT_FALSE(none->tool->vesk.has_value());

  auto file = deserialize_pyproject_file(R"(
[tool.vesk]
select = []
per-file-ignores = { "z/**" = ["MLC"], "a/**" = [] }
respect-manim-cfg = false
fail-level = { error = {} }

[[tool.vesk.profile]]
name = "fast"
frame-rate = 30
pixel-width = 0
allowed-fonts = []

[[tool.vesk.profile]]
name = "slow"
renderer = "opengl"
frame-rate = nan
)");
  ASSERT_TRUE(file.ok()) << file.error();
  // This refers into file, which has to stay alive for as long as section is used.
  const auto& section = *file->tool->vesk;
  // An empty list is present and empty, while the ignore key that was never written is absent.
  // Resolving relies on this difference to tell "no rules" from "use the default".
  ASSERT_TRUE(section.select.has_value());
  EXPECT_TRUE(section.select->empty());
  EXPECT_FALSE(section.ignore.has_value());
  ASSERT_TRUE(section.per_file_ignores.has_value());
  EXPECT_EQ(section.per_file_ignores->begin()->first, "a/**");
  EXPECT_EQ(section.respect_manim_cfg, false);
  // A level may also be written as a table with a single key, here error = {}, and gives the same
  // value as the plain string.
  EXPECT_EQ(section.fail_level, rules::Severity::Error);
  ASSERT_EQ(section.profile.size(), 2u);
  EXPECT_EQ(section.profile[0].name, "fast");
  // The integer 30 is accepted for a floating-point setting, although the reverse, 1920.0 for a
  // pixel size, is not.
  EXPECT_EQ(section.profile[0].frame_rate, 30.0);
  // Zero passes here because only type and range are checked; a zero dimension is refused later,
  // when the active profiles are resolved.
  EXPECT_EQ(section.profile[0].pixel_width, 0u);
  ASSERT_TRUE(section.profile[0].allowed_fonts.has_value());
  EXPECT_FALSE(section.profile[0].renderer.has_value());
  EXPECT_EQ(section.profile[1].renderer, Renderer::Opengl);
  // NaN is not equal to itself, so an equality check could never pass. It too is left for
  // resolving to refuse.
  EXPECT_TRUE(std::isnan(*section.profile[1].frame_rate));

  // The inline-array form gives the same profiles.
  auto inline_form = deserialize_pyproject_file(
      "tool.vesk.profile = [{ name = \"fast\", frame-rate = 30, pixel-width = 0, allowed-fonts = "
      "[] },"
      " { name = \"slow\", renderer = \"opengl\", frame-rate = nan }]\n");
  ASSERT_TRUE(inline_form.ok()) << inline_form.error();
  EXPECT_EQ(inline_form->tool->vesk->profile[0].name, "fast");
  EXPECT_EQ(inline_form->tool->vesk->profile[1].renderer, Renderer::Opengl);
}

TEST(Pyproject, CharactersOutsideTheReadersTables) {
  // Each of these once reached undefined behaviour inside the TOML reader.
  EXPECT_EQ(description(fault("x = 1 \u00a9\n")),
            "Error while parsing key-value pair: expected a comment or whitespace, saw '\u00a9'");
  EXPECT_EQ(description(fault("a\u00d7= 1\n")),
            "Error while parsing key-value pair: expected '=', saw '\u00d7'");
  // These keys hold characters beyond ASCII that are accepted in bare names, unlike the
  // multiplication sign above, which ends the key.
  EXPECT_EQ(fault("[a\u3001]\nab\ufebf= 1\n"), "<ok>");
}

TEST(Pyproject, NestingOutsideTheSectionIsReadOver) {
  // 200 levels stay below the cap of 256 named further down, so the value is read and then
  // ignored, being outside the tool's section.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  EXPECT_EQ(fault("[project]\nx = " + deep + "\n[tool.vesk]\n"), "<ok>");
  // Beyond the reader's nesting cap the document is refused cleanly.
  const std::string deeper = std::string(5000, '[') + std::string(5000, ']');
  // Only the part about the depth is looked for, which leaves the position and the rest of the
  // report free to change.
  EXPECT_NE(fault("x = " + deeper + "\n").find("exceeded maximum nested value depth of 256"),
            std::string::npos);
}

}  // namespace
}  // namespace vesk::config
